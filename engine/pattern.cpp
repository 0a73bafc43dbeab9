/*
 * Loads weights after a length check and values lone positions through pattern_kernel, working out
 * both move masks first.
 */
#include "pattern.h"

namespace flipstone {

std::string pattern_weights_from(std::span<const int16_t> values, PatternWeights& out) {
  // phase_weights indexes unchecked, so a wrong length is refused before `out` changes.
  if (values.size() != static_cast<size_t>(PATTERN_WEIGHT_COUNT))
    return "pattern weights: expected " + std::to_string(PATTERN_WEIGHT_COUNT) + " values, got " +
           std::to_string(values.size());
  out.w.assign(values.begin(), values.end());
  return "";
}

double pattern_value(const PatternWeights& weights, Bitboard black, Bitboard white) {
  return pattern_kernel(weights, black, white, legal_mask(black, white), legal_mask(white, black));
}

}  // namespace flipstone
