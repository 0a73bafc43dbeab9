#include "search.h"

#include "search_node.h"

namespace flipstone {

SearchStats g_search_stats;
bool (*g_stop_check)() = nullptr;

// Unwinds through every open search_node before its tt_store, so no half-searched node enters the
// table.
void stop_search() { throw SearchStopped{}; }

SearchResult minimax_portable(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                              uint64_t key) {
  return search_node(board, player, depth, alpha, beta, key);
}

#if !FLIPSTONE_WIDE
// No wide build here: callers that ask for it get the portable one.
SearchResult minimax_wide(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                          uint64_t key) {
  return search_node(board, player, depth, alpha, beta, key);
}
#else
namespace {
// Every extension search_wide.cpp is compiled with (-m flags in CMakeLists.txt;
// a test holds the two lists equal): a CPU without one would fault on it.
bool wide_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("lzcnt");
}
const bool g_use_wide = wide_supported();
}  // namespace
#endif

bool wide_search_available() {
#if FLIPSTONE_WIDE
  return g_use_wide;
#else
  return false;
#endif
}

SearchResult minimax(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key) {
#if FLIPSTONE_WIDE
  if (g_use_wide) return minimax_wide(board, player, depth, alpha, beta, key);
#endif
  return search_node(board, player, depth, alpha, beta, key);
}

}  // namespace flipstone
