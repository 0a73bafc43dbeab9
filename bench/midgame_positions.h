#pragma once
// The midgame benchmarks' positions: seeded random legal play from the start.
#include <cstdint>
#include <random>

#include "board.h"
#include "moves.h"

namespace flipstone {

constexpr uint64_t MIDGAME_SEED = 20261219;

// Seeded random play (the generator's output is fixed by the C++ standard)
// for `plies` moves; a game with a pass or an end on the way is dropped, so
// every position is a plain midgame one.
inline bool random_midgame(std::mt19937_64& rng, int plies, Board& board, int32_t& player) {
  board = Board{0x0000000810000000ull, 0x0000001008000000ull};
  player = BLACK;
  for (int i = 0; i < plies; ++i) {
    Bitboard m = legal_mask(discs_of(board, player), discs_of(board, opponent_of(player)));
    if (m == 0) return false;
    for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
    const int cell = lowest_cell(m);
    board = after_move(board, player, cell,
                       flip_mask(discs_of(board, player), discs_of(board, opponent_of(player)), cell));
    player = opponent_of(player);
  }
  return legal_mask(discs_of(board, player), discs_of(board, opponent_of(player))) != 0;
}

}  // namespace flipstone
