#pragma once
// The eight symmetries of the square on masks and cells. A symmetry is a
// number 0 to 7 whose bits say what it does, in this order: 1 mirrors the
// columns (a <-> h), 2 flips the rows (1 <-> 8), 4 transposes (a2 <-> b1).
// 0 is the identity, 3 the half turn, 5 and 6 the quarter turns.
#include <array>

#include "board.h"

namespace flipstone {

constexpr int SYMMETRIES = 8;
constexpr int SYM_MIRROR = 1;
constexpr int SYM_FLIP = 2;
constexpr int SYM_TRANSPOSE = 4;

// Transposing conjugates a mirror into a flip, so the inverse of a symmetry
// with a transpose swaps its other two bits.
constexpr std::array<int, SYMMETRIES> SYMMETRY_INVERSE = {0, 1, 2, 3, 4, 6, 5, 7};

namespace {

inline Bitboard mirror_columns(Bitboard b) {
  b = ((b >> 1) & 0x5555555555555555ULL) | ((b & 0x5555555555555555ULL) << 1);
  b = ((b >> 2) & 0x3333333333333333ULL) | ((b & 0x3333333333333333ULL) << 2);
  return ((b >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((b & 0x0f0f0f0f0f0f0f0fULL) << 4);
}

inline Bitboard flip_rows(Bitboard b) { return __builtin_bswap64(b); }

// Three delta swaps: 4x4 blocks, then 2x2 blocks, then single cells.
inline Bitboard transpose(Bitboard b) {
  Bitboard t = 0x0f0f0f0f00000000ULL & (b ^ (b << 28));
  b ^= t ^ (t >> 28);
  t = 0x3333000033330000ULL & (b ^ (b << 14));
  b ^= t ^ (t >> 14);
  t = 0x5500550055005500ULL & (b ^ (b << 7));
  return b ^ t ^ (t >> 7);
}

inline Bitboard transform_mask(Bitboard b, int sym) {
  if (sym & SYM_MIRROR) b = mirror_columns(b);
  if (sym & SYM_FLIP) b = flip_rows(b);
  if (sym & SYM_TRANSPOSE) b = transpose(b);
  return b;
}

// A cell 0 to 63 under `sym`; anything else (the pass, 64) is left as it is.
constexpr int transform_cell(int cell, int sym) {
  if (cell < 0 || cell > 63) return cell;
  int x = cell % 8, y = cell / 8;
  if (sym & SYM_MIRROR) x = 7 - x;
  if (sym & SYM_FLIP) y = 7 - y;
  if (sym & SYM_TRANSPOSE) {
    const int t = x;
    x = y;
    y = t;
  }
  return cell_index(x, y);
}

}  // namespace
}  // namespace flipstone
