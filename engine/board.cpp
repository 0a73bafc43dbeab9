/*
 * Converts a position between a grid of cell codes and two disc masks, visiting the 64 cells once
 * in either direction.
 */
#include "board.h"

namespace flipstone {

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
  // Starts as EMPTY throughout, so a cell in neither mask stays 0.
  Grid g{};
  for (int cell = 0; cell < 64; ++cell) {
    const Move m = cell_move(cell);
    if (board.black & cell_bit(cell)) g[m.y][m.x] = BLACK;
    else if (board.white & cell_bit(cell)) g[m.y][m.x] = WHITE;
  }
  return g;
}

}  // namespace flipstone
