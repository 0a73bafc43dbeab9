#pragma once
// One move of a game for the package's positions: the discs after it and the
// legal moves of the side then to move, which the position keeps. Built
// twice, like the searches: callers take the build's entry from builds.h.
#include <cstdint>

#include "board.h"
#include "moves.h"

namespace flipstone {

struct Step {
  Bitboard black;
  Bitboard white;
  Bitboard legal;  // of the side to move after the step
};

// After `turn` plays `cell`, which must be one of its legal moves.
Step play_step_portable(Bitboard black, Bitboard white, int32_t turn, int cell);
Step play_step_wide(Bitboard black, Bitboard white, int32_t turn, int cell);  // step_wide.cpp

namespace {

inline Step step_after(Bitboard black, Bitboard white, int32_t turn, int cell) {
  const Board board{black, white};
  const Bitboard own = discs_of(board, turn), opp = discs_of(board, opponent_of(turn));
  const Board after = after_move(board, turn, cell, flip_mask(own, opp, cell));
  return Step{after.black, after.white, legal_mask(discs_of(after, opponent_of(turn)), discs_of(after, turn))};
}

}  // namespace
}  // namespace flipstone
