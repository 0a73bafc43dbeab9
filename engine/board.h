#pragma once
// A position as two bitboards. Bit row * 8 + column is a cell, so walking the
// set bits of a mask from the lowest visits cells in row-major order.
#include <array>
#include <cstdint>

namespace flipstone {

using Bitboard = uint64_t;

constexpr int32_t EMPTY = 0;
constexpr int32_t BLACK = 1;
constexpr int32_t WHITE = 2;

// Move codes past the cells, one meaning in every search and batch: a pass
// (in the solver's table, where a pass is never stored, no best move), and no
// move at all (the game is over, or none is known).
constexpr uint8_t PASS_CELL = 64;
constexpr uint8_t NO_CELL = 255;

// The board's edges; bit row * 8 + column.
constexpr Bitboard COLUMN_0 = 0x0101010101010101ULL;
constexpr Bitboard COLUMN_7 = 0x8080808080808080ULL;
constexpr Bitboard ROW_0 = 0x00000000000000ffULL;
constexpr Bitboard ROW_7 = 0xff00000000000000ULL;

// Cell codes as the caller gives them, [row][column].
using Grid = std::array<std::array<int32_t, 8>, 8>;

struct Board {
  Bitboard black = 0;
  Bitboard white = 0;
};

// A move as (column, row), column first.
struct Move {
  int32_t x;
  int32_t y;
};

// An ordered list of cell indexes: tie lists of the search and the table.
struct CellList {
  int32_t count = 0;
  std::array<uint8_t, 64> cells;
};

constexpr int cell_index(int x, int y) { return y * 8 + x; }
constexpr Bitboard cell_bit(int cell) { return Bitboard{1} << cell; }
constexpr Move cell_move(int cell) { return Move{cell % 8, cell / 8}; }

inline void push_cell(CellList& list, int cell) { list.cells[list.count++] = static_cast<uint8_t>(cell); }
inline bool operator==(const CellList& a, const CellList& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i)
    if (a.cells[i] != b.cells[i]) return false;
  return true;
}

constexpr int32_t opponent_of(int32_t side) { return side == BLACK ? WHITE : BLACK; }

inline Bitboard discs_of(const Board& b, int32_t side) { return side == BLACK ? b.black : b.white; }

// The position after `player` places a disc on `cell` and turns `flips` over.
constexpr Board after_move(const Board& board, int32_t player, int cell, Bitboard flips) {
  const Bitboard placed = cell_bit(cell) | flips;
  if (player == BLACK) return Board{board.black | placed, board.white & ~flips};
  return Board{board.black & ~flips, board.white | placed};
}

// Cells 0, 1 and 2 only; anything else is refused before it gets here.
Board board_from_grid(const Grid& grid);
Grid grid_from_board(const Board& board);

}  // namespace flipstone
