#pragma once
// Discs that no sequence of moves can turn over, found from below: a disc is
// stable when on each of its four lines it cannot be part of a run, because
// the line is full, or the disc sits on the board's edge across it, or its
// neighbour on that line is a stable disc of the same side. Each round adds
// only discs proven by the last, so the set is sound at every round.
#include <array>

#include "board.h"

namespace flipstone {
namespace {

constexpr Bitboard EG_BORDER = COLUMN_0 | COLUMN_7 | ROW_0 | ROW_7;

// The 15 lines of each diagonal direction: step 9 (up-right) and step 7 (up-left).
constexpr std::array<Bitboard, 15> diagonal_lines(int step) {
  std::array<Bitboard, 15> lines{};
  for (int cell = 0; cell < 64; ++cell) {
    const int x = cell % 8, y = cell / 8;
    const int line = step == 9 ? x - y + 7 : x + y;
    lines[line] |= cell_bit(cell);
  }
  return lines;
}
constexpr std::array<Bitboard, 15> EG_DIAG_9 = diagonal_lines(9);
constexpr std::array<Bitboard, 15> EG_DIAG_7 = diagonal_lines(7);

inline Bitboard full_rows(Bitboard filled) {
  Bitboard h = filled & (filled >> 1);
  h &= h >> 2;
  h &= h >> 4;
  return (h & COLUMN_0) * 0xff;
}

inline Bitboard full_columns(Bitboard filled) {
  Bitboard v = filled & (filled >> 8);
  v &= v >> 16;
  v &= v >> 32;
  return (v & ROW_0) * COLUMN_0;
}

inline Bitboard full_diagonals(Bitboard filled, const std::array<Bitboard, 15>& lines) {
  Bitboard full = 0;
  for (const Bitboard line : lines)
    if ((filled & line) == line) full |= line;
  return full;
}

// The stable discs of `own`.
inline Bitboard stable_discs(Bitboard own, Bitboard opp) {
  const Bitboard filled = own | opp;
  const Bitboard row_safe = full_rows(filled) | COLUMN_0 | COLUMN_7;
  const Bitboard col_safe = full_columns(filled) | ROW_0 | ROW_7;
  const Bitboard d9_safe = full_diagonals(filled, EG_DIAG_9) | EG_BORDER;
  const Bitboard d7_safe = full_diagonals(filled, EG_DIAG_7) | EG_BORDER;
  constexpr Bitboard not_col_0 = ~COLUMN_0, not_col_7 = ~COLUMN_7;
  Bitboard stable = 0;
  for (;;) {
    const Bitboard next = own & (row_safe | ((stable << 1) & not_col_0) | ((stable >> 1) & not_col_7)) &
                          (col_safe | (stable << 8) | (stable >> 8)) &
                          (d9_safe | ((stable << 9) & not_col_0) | ((stable >> 9) & not_col_7)) &
                          (d7_safe | ((stable << 7) & not_col_7) | ((stable >> 7) & not_col_0));
    if (next == stable) return stable;
    stable = next;
  }
}

}  // namespace
}  // namespace flipstone
