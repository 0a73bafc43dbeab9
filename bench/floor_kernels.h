#pragma once
// The loop behind floor.h, compiled once per instruction set.
#include "evaluate.h"
#include "floor.h"

namespace flipstone {
namespace {

// The same steps as the search's move scoring, minus keys and bookkeeping.
inline double score_moves(const std::vector<ScoringNode>& nodes) {
  double sum = 0;
  for (const ScoringNode& n : nodes) {
    const int32_t opponent = opponent_of(n.player);
    const Bitboard own = discs_of(n.board, n.player);
    const Bitboard opp = discs_of(n.board, opponent);
    const int32_t sign = n.player == BLACK ? 1 : -1;
    for (Bitboard moves = n.moves; moves; moves &= moves - 1) {
      const int cell = lowest_cell(moves);
      const Bitboard flips = flip_mask(own, opp, cell);
      const Board child = after_move(n.board, n.player, cell, flips);
      sum += evaluate_kernel(child.black, child.white, opponent, n.squares + sign * square_gain(cell, flips));
    }
  }
  return sum;
}

}  // namespace
}  // namespace flipstone
