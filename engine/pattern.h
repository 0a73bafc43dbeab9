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
// (final_value) outweighs any of them.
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
  std::array<int32_t, PATTERN_INSTANCES> part;
};

inline void pattern_parent(const PatternWeights& weights, const PatternDigits& digits, int empties,
                           PatternParent& out) {
  out.w = phase_weights(weights, empties - 1);
  out.sum = out.w[PATTERN_BIAS];
  for (int i = 0; i < PATTERN_INSTANCES; ++i) {
    out.part[i] = out.w[INSTANCE_OFFSETS[i] + digits.d[i]];
    out.sum += out.part[i];
  }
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
