#include "evaluate.h"

#include <array>

namespace {

constexpr double FINAL_OFFSET = 100000.0;

// SCORES takes seven distinct weights; a side's square sum is each weight
// times the number of its discs on that weight's cells.
constexpr std::array<int32_t, 7> WEIGHT_CLASSES = {100, -20, 10, 5, -50, -2, -1};

constexpr std::array<Bitboard, 7> class_masks() {
  std::array<Bitboard, 7> masks{};
  for (int k = 0; k < 7; ++k)
    for (int cell = 0; cell < 64; ++cell)
      if (SCORES[cell / 8][cell % 8] == WEIGHT_CLASSES[k]) masks[k] |= cell_bit(cell);
  return masks;
}
constexpr std::array<Bitboard, 7> CLASS_MASKS = class_masks();

struct PhaseWeights {
  double pos;
  double disc;
  double mob;
};

// The weights depend on the disc count only, so they are worked out once per
// count, with the same operations in the same order as a per-call formula.
std::array<PhaseWeights, 65> phase_table() {
  std::array<PhaseWeights, 65> table{};
  for (int discs = 0; discs <= 64; ++discs) {
    const double t = (static_cast<double>(discs) - 4.0) / 60.0;
    if (t < 0.0) {
      table[discs] = {10.0, -2.0, 15.0};
    } else {
      const double u = t > 1.0 ? 1.0 : t;
      table[discs] = {10.0 - 9.0 * u, ((17.0 * u) * u) - 2.0, 15.0 - 13.0 * u};
    }
  }
  return table;
}
const std::array<PhaseWeights, 65> PHASE = phase_table();

int32_t square_sum(Bitboard discs) {
  int32_t sum = 0;
  for (int k = 0; k < 7; ++k) sum += WEIGHT_CLASSES[k] * __builtin_popcountll(discs & CLASS_MASKS[k]);
  return sum;
}

}  // namespace

double evaluate(const Board& board, int32_t player) {
  const int32_t b = __builtin_popcountll(board.black);
  const int32_t w = __builtin_popcountll(board.white);
  const int32_t mb = __builtin_popcountll(legal_moves(board.black, board.white));
  const int32_t mw = __builtin_popcountll(legal_moves(board.white, board.black));

  if (player != 0 && (player == BLACK ? mb : mw) == 0) {
    const double d = static_cast<double>(b - w);
    if (b > w) return d + FINAL_OFFSET;
    if (b < w) return d - FINAL_OFFSET;
    return 0.0;
  }

  const PhaseWeights& pw = PHASE[b + w];
  const double pos = static_cast<double>(square_sum(board.black) - square_sum(board.white));
  return (pos * pw.pos + static_cast<double>(b - w) * pw.disc) + static_cast<double>(mb - mw) * pw.mob;
}
