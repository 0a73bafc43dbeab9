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

// Every instance's offset into the weight tables plus its index, for one
// position: what the evaluation sums and the training fits.
using PatternIndexes = std::array<int32_t, PATTERN_INSTANCES>;

// Each instance's cells on the board as it stands, so that one gather per
// side reads them; and, per instance, the base-3 value of every such reading
// with the digits put back in the pattern's own cell order. The board is
// never moved, and the index is two gathers and two look-ups.
constexpr std::array<Bitboard, PATTERN_INSTANCES> instance_masks() {
  std::array<Bitboard, PATTERN_INSTANCES> out{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i)
    out[i] = symmetric_mask(INSTANCES[i].symmetry, PATTERN_MASKS[INSTANCES[i].pattern]);
  return out;
}
constexpr std::array<Bitboard, PATTERN_INSTANCES> INSTANCE_MASKS = instance_masks();

// Where each instance's readings start in READINGS: 2^cells of them each.
constexpr std::array<int32_t, PATTERN_INSTANCES + 1> reading_offsets() {
  std::array<int32_t, PATTERN_INSTANCES + 1> out{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i) out[i + 1] = out[i] + (1 << pattern_cells(INSTANCES[i].pattern));
  return out;
}
constexpr std::array<int32_t, PATTERN_INSTANCES + 1> READING_OFFSETS = reading_offsets();

constexpr std::array<uint16_t, READING_OFFSETS[PATTERN_INSTANCES]> readings() {
  std::array<uint16_t, READING_OFFSETS[PATTERN_INSTANCES]> out{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i) {
    // The place value of each gathered bit: pattern cell c, the j-th lowest
    // of its mask, stands on board cell transform_cell(c, symmetry) and
    // counts 3^j.
    int32_t place[PATTERN_MAX_CELLS] = {};
    const Bitboard image = INSTANCE_MASKS[i];
    int32_t digit = 1;
    for (int c = 0; c < 64; ++c) {
      if (!(PATTERN_MASKS[INSTANCES[i].pattern] & cell_bit(c))) continue;
      const Bitboard below = image & (cell_bit(transform_cell(c, INSTANCES[i].symmetry)) - 1);
      place[__builtin_popcountll(below)] = digit;
      digit *= 3;
    }
    const int cells = pattern_cells(INSTANCES[i].pattern);
    for (int bits = 0; bits < (1 << cells); ++bits) {
      int32_t v = 0;
      for (int k = 0; k < cells; ++k)
        if (bits & (1 << k)) v += place[k];
      out[READING_OFFSETS[i] + bits] = static_cast<uint16_t>(v);
    }
  }
  return out;
}
constexpr std::array<uint16_t, READING_OFFSETS[PATTERN_INSTANCES]> READINGS = readings();

// For each cell, the instances that read it, one bit per instance.
constexpr std::array<uint64_t, 64> cell_instances() {
  std::array<uint64_t, 64> out{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i)
    for (int c = 0; c < 64; ++c)
      if (INSTANCE_MASKS[i] & cell_bit(c)) out[c] |= uint64_t{1} << i;
  return out;
}
constexpr std::array<uint64_t, 64> CELL_INSTANCES = cell_instances();
static_assert(PATTERN_INSTANCES <= 64);

// The search's form of the indexes: each instance's index within its own
// pattern's table (below 3^10, so 16 bits), all of them side by side, so
// that a move changes every one in a few vector additions.
constexpr int PATTERN_LANES = 48;  // PATTERN_INSTANCES rounded up to whole vectors
static_assert(PATTERN_LANES >= PATTERN_INSTANCES && PATTERN_LANES % 16 == 0);
struct alignas(32) PatternDigits {
  std::array<uint16_t, PATTERN_LANES> d;
  bool operator==(const PatternDigits&) const = default;
};

// Where each instance's table starts among all of them (0 in the lanes past
// the last instance).
constexpr std::array<int32_t, PATTERN_LANES> instance_offsets() {
  std::array<int32_t, PATTERN_LANES> out{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i) out[i] = PATTERN_OFFSETS[INSTANCES[i].pattern];
  return out;
}
alignas(32) constexpr std::array<int32_t, PATTERN_LANES> INSTANCE_OFFSETS = instance_offsets();

// For each cell, the place value of its digit in every instance that reads
// it (0 in the others).
constexpr std::array<PatternDigits, 64> cell_digits() {
  std::array<PatternDigits, 64> out{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i)
    for (int c = 0; c < 64; ++c)
      if (INSTANCE_MASKS[i] & cell_bit(c))
        out[c].d[i] = READINGS[READING_OFFSETS[i] + (1 << __builtin_popcountll(INSTANCE_MASKS[i] & (cell_bit(c) - 1)))];
  return out;
}
constexpr std::array<PatternDigits, 64> CELL_DIGITS = cell_digits();

namespace {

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

inline int32_t pattern_index(Bitboard black, Bitboard white, int i) {
  const uint16_t* reading = READINGS.data() + READING_OFFSETS[i];
  return PATTERN_OFFSETS[INSTANCES[i].pattern] + reading[gather_bits(black, INSTANCE_MASKS[i])] +
         2 * reading[gather_bits(white, INSTANCE_MASKS[i])];
}

// The instances that read any cell of `cells`.
inline uint64_t instances_reading(Bitboard cells) {
  uint64_t out = 0;
  for (; cells; cells &= cells - 1) out |= CELL_INSTANCES[__builtin_ctzll(cells)];
  return out;
}

inline void pattern_indexes(Bitboard black, Bitboard white, PatternIndexes& out) {
#pragma GCC unroll 46
  for (int i = 0; i < PATTERN_INSTANCES; ++i) out[i] = pattern_index(black, white, i);
}

inline void pattern_digits(Bitboard black, Bitboard white, PatternDigits& out) {
  out = PatternDigits{};
  for (int i = 0; i < PATTERN_INSTANCES; ++i) {
    const uint16_t* reading = READINGS.data() + READING_OFFSETS[i];
    out.d[i] = static_cast<uint16_t>(reading[gather_bits(black, INSTANCE_MASKS[i])] +
                                     2 * reading[gather_bits(white, INSTANCE_MASKS[i])]);
  }
}

// The digits after `player` puts a disc on `cell` and turns `flips`: the
// placed digit goes from empty to the mover's, each turned one from the
// opponent's to the mover's. Sums wrap in 16 bits, but every result is a
// reading of the board and fits.
inline void pattern_move(const PatternDigits& from, int32_t player, int cell, Bitboard flips, PatternDigits& to) {
  const PatternDigits& placed = CELL_DIGITS[cell];
  const bool black = player == BLACK;
  for (int k = 0; k < PATTERN_LANES; ++k)
    to.d[k] = static_cast<uint16_t>(from.d[k] + (black ? placed.d[k] : 2 * placed.d[k]));
  for (; flips; flips &= flips - 1) {
    const PatternDigits& turned = CELL_DIGITS[__builtin_ctzll(flips)];
    for (int k = 0; k < PATTERN_LANES; ++k)
      to.d[k] = static_cast<uint16_t>(black ? to.d[k] - turned.d[k] : to.d[k] + turned.d[k]);
  }
}

// The instances whose digits `cells` changed from `from` to `to`: with
// AVX2, one comparison of all the lanes instead of a walk over the cells.
inline uint64_t changed_instances(const PatternDigits& from, const PatternDigits& to, Bitboard cells) {
#if defined(__AVX2__) && defined(__BMI2__)
  (void)cells;
  uint64_t out = 0;
  for (int v = 0; v < PATTERN_LANES / 16; ++v) {
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(from.d.data() + 16 * v));
    const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(to.d.data() + 16 * v));
    const uint32_t same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, b)));
    out |= uint64_t{_pext_u32(~same, 0x55555555u)} << (16 * v);
  }
  return out;
#else
  (void)from;
  (void)to;
  return instances_reading(cells);
#endif
}

}  // namespace
}  // namespace flipstone
