// The game search built for CPUs with AVX2 and the bit-manipulation
// extensions listed in CMakeLists.txt; builds.cpp names it.
#include "game_search_node.h"

namespace flipstone {

void game_iterate_wide(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result) {
  if (state.ordered) {
    game_iterate<true>(state, board, player, max_depth, result);
  } else {
    game_iterate<false>(state, board, player, max_depth, result);
  }
}

}  // namespace flipstone
