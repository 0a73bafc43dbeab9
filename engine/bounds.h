#pragma once
// What a table entry's value means against the window it was searched with,
// and where a key's entry lives: one rule for every search's table.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace flipstone {

constexpr double INF = std::numeric_limits<double>::infinity();

// Entry flags as the tables store them (0 marks an empty slot).
constexpr uint8_t BITS_EXACT = 1;
constexpr uint8_t BITS_LOWER = 2;  // failed high
constexpr uint8_t BITS_UPPER = 3;  // failed low

namespace {

inline uint8_t bound_of(double best, double alpha_in, double beta_in) {
  return best <= alpha_in ? BITS_UPPER : best >= beta_in ? BITS_LOWER : BITS_EXACT;
}

// Narrows [alpha, beta] by an entry deep enough to use; true when the entry
// answers the node. NaN on either side keeps the node searched.
inline bool bound_answers(uint8_t flag, double val, double& alpha, double& beta) {
  if (flag == BITS_EXACT) return true;
  if (flag == BITS_UPPER) {
    if (val < beta) beta = val;
  } else if (val > alpha) {
    alpha = val;
  }
  return alpha >= beta;
}

// A child's value `v` moves the side to move's bound of the window; true
// when the window is then closed and the remaining moves can be cut off.
inline bool narrow_window(double v, bool maximising, double& alpha, double& beta) {
  if (maximising) {
    if (v > alpha) alpha = v;
  } else if (v < beta) {
    beta = v;
  }
  return alpha >= beta;
}

// The key's high bits pick the home, so any number of homes works, and a
// key's home never moves down as homes are added.
inline size_t home_of(uint64_t key, size_t homes) {
  return static_cast<size_t>((static_cast<unsigned __int128>(key) * homes) >> 64);
}

}  // namespace
}  // namespace flipstone
