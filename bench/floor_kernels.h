#pragma once
// The loop behind floor.h, compiled once per instruction set.
#include "move_order.h"
#include "floor.h"

namespace flipstone {
namespace {

// The searches' move scoring, minus keys and bookkeeping.
inline double score_moves(const std::vector<ScoringNode>& nodes) {
  double sum = 0;
  for (const ScoringNode& n : nodes) {
    const Bitboard own = discs_of(n.board, n.player);
    const Bitboard opp = discs_of(n.board, opponent_of(n.player));
    const int32_t sign = n.player == BLACK ? 1 : -1;
    for (Bitboard moves = n.moves; moves; moves &= moves - 1)
      sum += score_move(n.board, n.player, own, opp, sign, n.squares, lowest_cell(moves)).score;
  }
  return sum;
}

}  // namespace
}  // namespace flipstone
