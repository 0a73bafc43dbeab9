#pragma once
// Move helpers that only the tests need: a move by (column, row) on a Board
// that is changed in place and restored, where the engine builds each child
// position afresh with after_move.
#include "board.h"
#include "moves.h"

namespace flipstone {

inline Bitboard& discs_of(Board& b, int32_t side) { return side == BLACK ? b.black : b.white; }

inline Bitboard legal_moves(Bitboard own, Bitboard opp) { return legal_mask(own, opp); }

inline Bitboard find_flips(const Board& board, int32_t x, int32_t y, int32_t player) {
  return flip_mask(discs_of(board, player), discs_of(board, opponent_of(player)), cell_index(x, y));
}

inline int32_t count_moves(const Board& board, int32_t side) {
  return popcount(legal_mask(discs_of(board, side), discs_of(board, opponent_of(side))));
}

inline void apply_move(Board& board, Move move, Bitboard flips, int32_t player) {
  discs_of(board, player) |= cell_bit(cell_index(move.x, move.y)) | flips;
  discs_of(board, opponent_of(player)) &= ~flips;
}

inline void undo_move(Board& board, Move move, Bitboard flips, int32_t player) {
  discs_of(board, player) &= ~(cell_bit(cell_index(move.x, move.y)) | flips);
  discs_of(board, opponent_of(player)) |= flips;
}

// Plays a random legal move of `side`, or of the other side when `side` has
// none, and leaves `side` as the side to move next; false when neither side
// can move (the board is then unchanged).
template <typename Rng>
bool random_step(Board& board, int32_t& side, Rng& rng) {
  Bitboard moves = legal_moves(discs_of(board, side), discs_of(board, opponent_of(side)));
  if (!moves) {
    side = opponent_of(side);
    moves = legal_moves(discs_of(board, side), discs_of(board, opponent_of(side)));
    if (!moves) return false;
  }
  for (int skip = static_cast<int>(rng() % popcount(moves)); skip > 0; --skip) moves &= moves - 1;
  const int cell = lowest_cell(moves);
  apply_move(board, cell_move(cell), flip_mask(discs_of(board, side), discs_of(board, opponent_of(side)), cell), side);
  side = opponent_of(side);
  return true;
}

}  // namespace flipstone
