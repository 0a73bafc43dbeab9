#pragma once
// The move rule's kernels as the wide build compiles them (moves_wide.cpp),
// for the tests to hold against the portable ones; call them only where
// wide_search_available().
#include "board.h"

namespace flipstone::wide_rule {

Bitboard legal(Bitboard own, Bitboard opp);
void legal_both(Bitboard black, Bitboard white, Bitboard& black_moves, Bitboard& white_moves);
Bitboard flips(Bitboard own, Bitboard opp, int cell);

}  // namespace flipstone::wide_rule
