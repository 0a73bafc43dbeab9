// The search built for CPUs with AVX2, BMI2 and POPCNT; chosen at run time.
#include "search_impl.h"

SearchResult minimax_wide(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                          uint64_t key) {
  return search_node(board, player, depth, alpha, beta, key);
}
