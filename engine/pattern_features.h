#pragma once
// The board patterns of the learned evaluation and the index of each of their
// instances in a position. A pattern is a set of cells given once, on the
// top-left side of the board; its instances are its images under the eight
// symmetries of the square, the repeated images dropped. An instance's index
// reads its cells in base 3 (0 empty, 1 black, 2 white), lowest cell of the
// pattern first, after the board has been moved by the inverse of that
// instance's symmetry: so every instance of one pattern reads its cells in the
// same order and they share one weight table. Inline kernels, like the move rule's (see moves.h).
#include <array>
#include <cstdint>

#include "board.h"
#include "symmetry.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

namespace flipstone {

constexpr int PATTERN_COUNT = 11;
constexpr int PATTERN_INSTANCES = 46;
constexpr int PATTERN_MAX_CELLS = 10;

// Cells of each pattern as masks: the second, third and fourth rows; the
// anti-diagonals of 4 to 8 cells through the top-left corner's side; the top
// edge with both X-squares; the 2x5 block at the top-left corner; the 3x3
// block there.
constexpr std::array<Bitboard, PATTERN_COUNT> PATTERN_MASKS = {
    0x000000000000ff00ULL,  // row 2
    0x0000000000ff0000ULL,  // row 3
    0x00000000ff000000ULL,  // row 4
    0x0000000001020408ULL,  // diagonal of 4
    0x0000000102040810ULL,  // diagonal of 5
    0x0000010204081020ULL,  // diagonal of 6
    0x0001020408102040ULL,  // diagonal of 7
    0x0102040810204080ULL,  // diagonal of 8
    0x00000000000042ffULL,  // edge with its X-squares
    0x0000000000001f1fULL,  // 2x5 corner block
    0x0000000000070707ULL,  // 3x3 corner block
};

constexpr Bitboard symmetric_mask(int s, Bitboard mask) {
  Bitboard out = 0;
  for (int cell = 0; cell < 64; ++cell)
    if (mask & cell_bit(cell)) out |= cell_bit(transform_cell(cell, s));
  return out;
}

struct PatternInstance {
  int32_t pattern;
  int32_t symmetry;  // of engine/symmetry.h; the board is moved by its inverse before reading
};

// Every distinct image of every pattern, in pattern order, then symmetry.
constexpr std::array<PatternInstance, PATTERN_INSTANCES> pattern_instances() {
  std::array<PatternInstance, PATTERN_INSTANCES> out{};
  int n = 0;
  for (int p = 0; p < PATTERN_COUNT; ++p) {
    Bitboard seen[SYMMETRIES] = {};
    int distinct = 0;
    for (int s = 0; s < SYMMETRIES; ++s) {
      const Bitboard image = symmetric_mask(s, PATTERN_MASKS[p]);
      bool repeated = false;
      for (int k = 0; k < distinct; ++k) repeated |= seen[k] == image;
      if (repeated) continue;
      seen[distinct++] = image;
      out[n++] = {p, s};
    }
  }
  return out;
}
constexpr std::array<PatternInstance, PATTERN_INSTANCES> INSTANCES = pattern_instances();

constexpr int32_t power_of_3(int n) { return n == 0 ? 1 : 3 * power_of_3(n - 1); }

constexpr int pattern_cells(int p) { return __builtin_popcountll(PATTERN_MASKS[p]); }

// Size of each pattern's weight table, and where it starts among all of them.
constexpr std::array<int32_t, PATTERN_COUNT + 1> pattern_offsets() {
  std::array<int32_t, PATTERN_COUNT + 1> out{};
  for (int p = 0; p < PATTERN_COUNT; ++p) out[p + 1] = out[p] + power_of_3(pattern_cells(p));
  return out;
}
constexpr std::array<int32_t, PATTERN_COUNT + 1> PATTERN_OFFSETS = pattern_offsets();
constexpr int32_t PATTERN_TABLE_SIZE = PATTERN_OFFSETS[PATTERN_COUNT];

// The base-3 value of a binary number's digits: a pattern's black cells read
// as ones, its white cells then count twice.
constexpr std::array<uint16_t, 1 << PATTERN_MAX_CELLS> ternary_table() {
  std::array<uint16_t, 1 << PATTERN_MAX_CELLS> out{};
  for (int bits = 0; bits < (1 << PATTERN_MAX_CELLS); ++bits) {
    int32_t v = 0;
    for (int i = PATTERN_MAX_CELLS - 1; i >= 0; --i) v = v * 3 + ((bits >> i) & 1);
    out[bits] = static_cast<uint16_t>(v);
  }
  return out;
}
constexpr std::array<uint16_t, 1 << PATTERN_MAX_CELLS> TERNARY = ternary_table();

// Every instance's offset into the weight tables plus its index, for one
// position: what the evaluation sums and the training fits.
using PatternIndexes = std::array<int32_t, PATTERN_INSTANCES>;

namespace {

// The board under every symmetry, by symmetry number.
inline std::array<Bitboard, SYMMETRIES> symmetric_boards(Bitboard b) {
  std::array<Bitboard, SYMMETRIES> out;
  out[0] = b;
  out[SYM_MIRROR] = mirror_columns(b);
  out[SYM_FLIP] = flip_rows(b);
  out[SYM_MIRROR | SYM_FLIP] = flip_rows(out[SYM_MIRROR]);
  for (int k = 0; k < SYM_TRANSPOSE; ++k) out[SYM_TRANSPOSE | k] = transpose(out[k]);
  return out;
}

// The bits of `b` under `mask`, packed from the lowest.
inline uint32_t gather_bits(Bitboard b, Bitboard mask) {
#if defined(__BMI2__)
  return static_cast<uint32_t>(_pext_u64(b, mask));
#else
  uint32_t out = 0;
  for (uint32_t bit = 1; mask; mask &= mask - 1, bit <<= 1)
    if (b & mask & (~mask + 1)) out |= bit;
  return out;
#endif
}

inline void pattern_indexes(Bitboard black, Bitboard white, PatternIndexes& out) {
  const std::array<Bitboard, SYMMETRIES> bs = symmetric_boards(black);
  const std::array<Bitboard, SYMMETRIES> ws = symmetric_boards(white);
  for (int i = 0; i < PATTERN_INSTANCES; ++i) {
    const int p = INSTANCES[i].pattern;
    const int s = SYMMETRY_INVERSE[INSTANCES[i].symmetry];
    const Bitboard mask = PATTERN_MASKS[p];
    out[i] = PATTERN_OFFSETS[p] + TERNARY[gather_bits(bs[s], mask)] + 2 * TERNARY[gather_bits(ws[s], mask)];
  }
}

}  // namespace
}  // namespace flipstone
