/*
 * Holds the counters and clock that the wide and portable builds share, and picks the build once
 * per minimax call, at the root.
 */
#include "search.h"

#include "search_node.h"

namespace flipstone {

SearchStats g_search_stats;
SearchClock g_minimax_clock;

void stop_search() { throw SearchStopped{}; }

MinimaxResult minimax_portable(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                              uint64_t key) {
  return search_node(board, player, depth, alpha, beta, key);
}

#if !FLIPSTONE_WIDE
// No wide build here: callers that ask for it get the portable one.
MinimaxResult minimax_wide(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                          uint64_t key) {
  return search_node(board, player, depth, alpha, beta, key);
}
#endif

MinimaxResult minimax(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key) {
#if FLIPSTONE_WIDE
  // search_node recurses into its own build's copy, so a search stays on the instruction set
  // chosen here down to its leaves.
  if (wide_search_available()) return minimax_wide(board, player, depth, alpha, beta, key);
#endif
  return search_node(board, player, depth, alpha, beta, key);
}

}  // namespace flipstone
