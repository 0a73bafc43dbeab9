#pragma once
// The learned evaluation: a predicted final disc margin, black's point of
// view, summed from one weight per pattern instance and a mobility weight,
// each taken from the phase of the position (its number of empty cells).
// Weights are integers in 1/PATTERN_SCALE discs, so the sum is exact and both
// builds give the same value.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board.h"
#include "moves.h"
#include "pattern_features.h"

namespace flipstone {

constexpr int PATTERN_PHASES = 12;
constexpr int PATTERN_PHASE_EMPTIES = 5;  // empty-cell counts per phase
constexpr double PATTERN_SCALE = 64.0;
// A prediction never reaches past a whole board, so a finished game's value
// (game_final_value) outweighs any of them.
constexpr int32_t PATTERN_LIMIT = 64 * 64;

// One phase's weights in file order: every pattern's table, then the weight
// of the mobility difference, then the constant term.
constexpr int32_t PATTERN_MOBILITY = PATTERN_TABLE_SIZE;
constexpr int32_t PATTERN_BIAS = PATTERN_TABLE_SIZE + 1;
constexpr int32_t PATTERN_PHASE_SIZE = PATTERN_TABLE_SIZE + 2;
constexpr int32_t PATTERN_WEIGHT_COUNT = PATTERN_PHASE_SIZE * PATTERN_PHASES;

struct PatternWeights {
  std::vector<int16_t> w;  // PATTERN_WEIGHT_COUNT, phase by phase
};

// Weights from their file order; an empty string, or why they were refused.
std::string pattern_weights_from(std::span<const int16_t> values, PatternWeights& out);

// The learned value of a position for any caller that does not search.
double pattern_value(const PatternWeights& weights, Bitboard black, Bitboard white);

namespace {

constexpr int pattern_phase(int empties) {
  const int p = empties / PATTERN_PHASE_EMPTIES;
  return p < PATTERN_PHASES ? p : PATTERN_PHASES - 1;
}

inline double pattern_scaled(int32_t sum) {
  if (sum > PATTERN_LIMIT) sum = PATTERN_LIMIT;
  if (sum < -PATTERN_LIMIT) sum = -PATTERN_LIMIT;
  return static_cast<double>(sum) / PATTERN_SCALE;
}

inline const int16_t* phase_weights(const PatternWeights& weights, int empties) {
  return weights.w.data() + pattern_phase(empties) * PATTERN_PHASE_SIZE;
}

// `black_moves` and `white_moves` are each side's legal_mask, which a search
// has at hand already.
inline double pattern_kernel(const PatternWeights& weights, Bitboard black, Bitboard white, Bitboard black_moves,
                             Bitboard white_moves) {
  PatternIndexes idx;
  pattern_indexes(black, white, idx);
  const int16_t* w = phase_weights(weights, 64 - popcount(black | white));
  int32_t sum = w[PATTERN_BIAS] + w[PATTERN_MOBILITY] * (popcount(black_moves) - popcount(white_moves));
  for (int i = 0; i < PATTERN_INSTANCES; ++i) sum += w[idx[i]];
  return pattern_scaled(sum);
}

// A node's instances weighed in its children's phase, which all of them
// share (one empty cell fewer): a child then re-weighs only the instances its
// move changed, and its value is the same sum pattern_kernel makes. The
// node's digits come from its parent's by pattern_move.
struct PatternParent {
  const int16_t* w;
  int32_t sum;  // the constant term and every instance's weight
  alignas(32) std::array<int32_t, PATTERN_LANES> part;
};

inline void pattern_parent(const PatternWeights& weights, const PatternDigits& digits, int empties,
                           PatternParent& out) {
  out.w = phase_weights(weights, empties - 1);
  out.sum = out.w[PATTERN_BIAS];
#if defined(__AVX2__) && defined(__BMI2__)
  // Eight weights a gather: each 32-bit read's low half is the weight (the
  // tables are followed by the mobility weight, so no read runs past them),
  // and the lanes past the last instance are left out of the sum.
  __m256i total = _mm256_setzero_si256();
  for (int v = 0; v < PATTERN_LANES / 8; ++v) {
    const __m256i d = _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(digits.d.data() + 8 * v)));
    const __m256i at =
        _mm256_add_epi32(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(INSTANCE_OFFSETS.data() + 8 * v)));
    const __m256i raw = _mm256_i32gather_epi32(reinterpret_cast<const int*>(out.w), at, 2);
    const __m256i weight = _mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.part.data() + 8 * v), weight);
    const int first = 8 * v;
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(PATTERN_INSTANCES - first),
                                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    total = _mm256_add_epi32(total, _mm256_and_si256(weight, lanes));
  }
  const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
  out.sum += _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xb1)));
#else
  for (int i = 0; i < PATTERN_INSTANCES; ++i) {
    out.part[i] = out.w[INSTANCE_OFFSETS[i] + digits.d[i]];
    out.sum += out.part[i];
  }
#endif
}

// The child `player` makes by putting a disc on `cell` and turning `flips`
// in the node whose digits are `digits`.
inline double pattern_child(const PatternParent& parent, const PatternDigits& digits, int32_t player, int cell,
                            Bitboard flips, Bitboard black_moves, Bitboard white_moves) {
  PatternDigits child;
  pattern_move(digits, player, cell, flips, child);
  int32_t sum = parent.sum + parent.w[PATTERN_MOBILITY] * (popcount(black_moves) - popcount(white_moves));
  for (uint64_t read = changed_instances(digits, child, flips | cell_bit(cell)); read; read &= read - 1) {
    const int i = __builtin_ctzll(read);
    sum += parent.w[INSTANCE_OFFSETS[i] + child.d[i]] - parent.part[i];
  }
  return pattern_scaled(sum);
}

}  // namespace
}  // namespace flipstone
