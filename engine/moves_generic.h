#pragma once
// The move rule for any CPU: shift-and-mask floods, one direction at a time.
// Included through moves.h only.
#include "board.h"

namespace flipstone {
namespace {

constexpr Bitboard NOT_COL_0 = ~COLUMN_0;
constexpr Bitboard NOT_COL_7 = ~COLUMN_7;
constexpr Bitboard INNER_COLS = NOT_COL_0 & NOT_COL_7;

// One step in direction S: a positive shift goes towards higher cell indexes.
template <int S>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (S > 0) return b << S;
  else return b >> -S;
}

// Opponent discs a run may pass in direction S: a horizontal or diagonal run
// never passes column 0 or 7, so a shifted run can never wrap a row.
template <int S>
constexpr Bitboard run_mask() {
  return (S == 8 || S == -8) ? ~Bitboard{0} : INNER_COLS;
}

// Runs of opponent discs reached from the discs of `from` in direction S:
// grown one step, then two steps at a time through pairs of adjacent opponent
// discs, so 4 steps cover the 6 cells a run can span.
template <int S>
inline Bitboard runs_dir(Bitboard from, Bitboard opp) {
  const Bitboard o = opp & run_mask<S>();
  const Bitboard pairs = o & shift<S>(o);
  Bitboard t = o & shift<S>(from);
  t |= o & shift<S>(t);
  t |= pairs & shift<2 * S>(t);
  t |= pairs & shift<2 * S>(t);
  return t;
}

template <int S>
inline Bitboard moves_dir(Bitboard own, Bitboard opp) {
  return shift<S>(runs_dir<S>(own, opp));
}

template <int S>
inline Bitboard flips_dir(Bitboard own, Bitboard opp, Bitboard from) {
  const Bitboard run = runs_dir<S>(from, opp);
  // The run counts only when the next cell past it holds one of our discs.
  return (shift<S>(run) & own) ? run : 0;
}

// Every empty cell where the side with discs `own` has a legal move.
inline Bitboard legal_mask(Bitboard own, Bitboard opp) {
  const Bitboard m = moves_dir<1>(own, opp) | moves_dir<-1>(own, opp) | moves_dir<8>(own, opp) |
                     moves_dir<-8>(own, opp) | moves_dir<9>(own, opp) | moves_dir<-9>(own, opp) |
                     moves_dir<7>(own, opp) | moves_dir<-7>(own, opp);
  return m & ~(own | opp);
}

inline void legal_masks(Bitboard black, Bitboard white, Bitboard& black_moves, Bitboard& white_moves) {
  black_moves = legal_mask(black, white);
  white_moves = legal_mask(white, black);
}

// The discs a disc of `own` placed on the empty `cell` turns over (0: no legal move there).
inline Bitboard flip_mask(Bitboard own, Bitboard opp, int cell) {
  const Bitboard from = cell_bit(cell);
  return flips_dir<1>(own, opp, from) | flips_dir<-1>(own, opp, from) | flips_dir<8>(own, opp, from) |
         flips_dir<-8>(own, opp, from) | flips_dir<9>(own, opp, from) | flips_dir<-9>(own, opp, from) |
         flips_dir<7>(own, opp, from) | flips_dir<-7>(own, opp, from);
}

}  // namespace
}  // namespace flipstone
