#pragma once
// The static evaluation, from black's point of view: square weights, disc
// difference and mobility blended by phase weights that move with the disc
// count, or the final-position value when the side named has no move. The
// kernels are inline for the same reason as the move rule's (see moves.h).
#include <array>
#include <cstdint>

#include "board.h"
#include "moves.h"

namespace flipstone {

// Square weights, [row][column].
constexpr int32_t SCORES[8][8] = {
    {100, -20, 10, 5, 5, 10, -20, 100},
    {-20, -50, -2, -2, -2, -2, -50, -20},
    {10, -2, -1, -1, -1, -1, -2, 10},
    {5, -2, -1, -1, -1, -1, -2, 5},
    {5, -2, -1, -1, -1, -1, -2, 5},
    {10, -2, -1, -1, -1, -1, -2, 10},
    {-20, -50, -2, -2, -2, -2, -50, -20},
    {100, -20, 10, 5, 5, 10, -20, 100},
};

// Added to the disc difference of a final position, so that any win outweighs
// any static value.
constexpr double FINAL_OFFSET = 100000.0;

// Phase weights at game phase u (0 at the start position's 4 discs, 1 at 64):
// square weight POS_START - POS_FALL * u, disc weight DISC_RISE * u * u +
// DISC_START, mobility weight MOB_START - MOB_FALL * u.
constexpr double PHASE_FIRST_DISCS = 4.0;
constexpr double PHASE_SPAN_DISCS = 60.0;
constexpr double POS_START = 10.0;
constexpr double POS_FALL = 9.0;
constexpr double DISC_START = -2.0;
constexpr double DISC_RISE = 17.0;
constexpr double MOB_START = 15.0;
constexpr double MOB_FALL = 13.0;

// Static value from black's point of view. `player` names the side whose lack
// of moves makes the position final (0: never final). Change the evaluation
// here.
double evaluate(const Board& board, int32_t player);

namespace {

// The table takes seven distinct weights; a side's square sum is each weight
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
// count. Compile-time double arithmetic is IEEE round-to-nearest, operation by
// operation, like the run-time formula (the tests compare both bit for bit).
constexpr std::array<PhaseWeights, 65> phase_table() {
  std::array<PhaseWeights, 65> table{};
  for (int discs = 0; discs <= 64; ++discs) {
    const double t = (static_cast<double>(discs) - PHASE_FIRST_DISCS) / PHASE_SPAN_DISCS;
    if (t < 0.0) {
      table[discs] = {POS_START, DISC_START, MOB_START};
    } else {
      const double u = t > 1.0 ? 1.0 : t;
      table[discs] = {POS_START - POS_FALL * u, ((DISC_RISE * u) * u) + DISC_START, MOB_START - MOB_FALL * u};
    }
  }
  return table;
}
constexpr std::array<PhaseWeights, 65> PHASE = phase_table();

inline int32_t square_sum(Bitboard discs) {
  int32_t sum = 0;
  for (int k = 0; k < 7; ++k) sum += WEIGHT_CLASSES[k] * popcount(discs & CLASS_MASKS[k]);
  return sum;
}

// Black's square sum minus white's.
inline int32_t square_diff(Bitboard black, Bitboard white) { return square_sum(black) - square_sum(white); }

// What a move adds to the mover's square sum minus the other side's: the new
// disc, and every flipped disc once gained and once lost. The search carries
// square_diff across a move with this instead of recounting the board.
inline int32_t square_gain(int cell, Bitboard flips) {
  int32_t gain = SCORES[cell / 8][cell % 8];
#if defined(__POPCNT__)
  // A count per weight class, where a loop over the flips mispredicts its
  // exit for nearly every move; without the instruction each count is a call.
  gain += 2 * square_sum(flips);
#else
  for (; flips; flips &= flips - 1) {
    const int f = lowest_cell(flips);
    gain += 2 * SCORES[f / 8][f % 8];
  }
#endif
  return gain;
}

// A finished game's value from black's margin: beyond FINAL_OFFSET for the
// winner, 0 for a draw.
inline double margin_value(int32_t margin) {
  const double d = static_cast<double>(margin);
  if (margin > 0) return d + FINAL_OFFSET;
  if (margin < 0) return d - FINAL_OFFSET;
  return 0.0;
}

// The minimax's final-position value: the disc difference alone, empty cells
// counted for nobody.
inline double final_value(int32_t black_discs, int32_t white_discs) {
  return margin_value(black_discs - white_discs);
}

// Black's margin of a finished game under the game's rule: the empty cells
// go to the winner (none to either side in a draw).
inline int32_t game_margin(int32_t black_discs, int32_t white_discs) {
  const int32_t d = black_discs - white_discs;
  const int32_t empty = 64 - black_discs - white_discs;
  return d > 0 ? d + empty : d < 0 ? d - empty : 0;
}

// The game search's and the solver's final value: game_margin's.
inline double game_final_value(int32_t black_discs, int32_t white_discs) {
  return margin_value(game_margin(black_discs, white_discs));
}

// The blend of a position that is not final: disc counts, square_diff and
// each side's number of legal moves.
inline double phase_blend(int32_t b, int32_t w, int32_t squares, int32_t mb, int32_t mw) {
  const PhaseWeights& pw = PHASE[b + w];
  return (static_cast<double>(squares) * pw.pos + static_cast<double>(b - w) * pw.disc) +
         static_cast<double>(mb - mw) * pw.mob;
}

// `squares` is square_diff(black, white), `black_moves` and `white_moves`
// each side's legal_mask: the search keeps them for the child it searches.
inline double evaluate_kernel(Bitboard black, Bitboard white, int32_t player, int32_t squares, Bitboard black_moves,
                              Bitboard white_moves) {
  const int32_t b = popcount(black);
  const int32_t w = popcount(white);
  const int32_t mb = popcount(black_moves);
  const int32_t mw = popcount(white_moves);

  if (player != 0 && (player == BLACK ? mb : mw) == 0) return final_value(b, w);
  return phase_blend(b, w, squares, mb, mw);
}

inline double evaluate_kernel(Bitboard black, Bitboard white, int32_t player, int32_t squares) {
  return evaluate_kernel(black, white, player, squares, legal_mask(black, white), legal_mask(white, black));
}

inline double evaluate_kernel(Bitboard black, Bitboard white, int32_t player) {
  return evaluate_kernel(black, white, player, square_diff(black, white));
}

// A leaf under the game's rules, where a side without a move passes: final
// only when neither side can move, and scored by the game's rule.
inline double game_leaf_value(Bitboard black, Bitboard white, int32_t squares, Bitboard black_moves,
                              Bitboard white_moves) {
  const int32_t b = popcount(black);
  const int32_t w = popcount(white);
  if (black_moves == 0 && white_moves == 0) return game_final_value(b, w);
  return phase_blend(b, w, squares, popcount(black_moves), popcount(white_moves));
}

}  // namespace
}  // namespace flipstone
