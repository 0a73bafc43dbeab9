#include "board.h"

#include "kernels.h"

Bitboard legal_moves(Bitboard own, Bitboard opp) { return legal_moves_kernel(own, opp); }

Bitboard flips_mask(Bitboard own, Bitboard opp, int cell) { return flips_kernel(own, opp, cell); }

Board board_from_grid(const Grid& grid) {
  Board b;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (grid[y][x] == BLACK) b.black |= cell_bit(cell_index(x, y));
      else if (grid[y][x] == WHITE) b.white |= cell_bit(cell_index(x, y));
    }
  return b;
}

Grid grid_from_board(const Board& board) {
  Grid g{};
  for (int cell = 0; cell < 64; ++cell) {
    const Move m = cell_move(cell);
    if (board.black & cell_bit(cell)) g[m.y][m.x] = BLACK;
    else if (board.white & cell_bit(cell)) g[m.y][m.x] = WHITE;
  }
  return g;
}

Bitboard find_flips(const Board& board, int32_t x, int32_t y, int32_t mover) {
  return flips_kernel(discs_of(board, mover), discs_of(board, opponent_of(mover)), cell_index(x, y));
}

int32_t count_moves(const Board& board, int32_t side) {
  return popcount(legal_moves_kernel(discs_of(board, side), discs_of(board, opponent_of(side))));
}

void apply_move(Board& board, Move move, Bitboard flips, int32_t mover) {
  discs_of(board, mover) |= cell_bit(cell_index(move.x, move.y)) | flips;
  discs_of(board, opponent_of(mover)) &= ~flips;
}

void undo_move(Board& board, Move move, Bitboard flips, int32_t mover) {
  discs_of(board, mover) &= ~(cell_bit(cell_index(move.x, move.y)) | flips);
  discs_of(board, opponent_of(mover)) |= flips;
}
