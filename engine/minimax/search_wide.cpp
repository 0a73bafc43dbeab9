// The search built for CPUs with AVX2 and the bit-manipulation extensions
// listed in CMakeLists.txt; search.cpp chooses it at run time.
#include "search_node.h"

namespace flipstone {

MinimaxResult minimax_wide(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                          uint64_t key) {
  return search_node(board, player, depth, alpha, beta, key);
}

}  // namespace flipstone
