// Compiled with the wide build's extensions (tests/cpp/CMakeLists.txt).
#include "moves_wide.h"

#include "moves.h"

namespace flipstone::wide_rule {

Bitboard legal(Bitboard own, Bitboard opp) { return legal_mask(own, opp); }
void legal_both(Bitboard black, Bitboard white, Bitboard& black_moves, Bitboard& white_moves) {
  legal_masks(black, white, black_moves, white_moves);
}
Bitboard flips(Bitboard own, Bitboard opp, int cell) { return flip_mask(own, opp, cell); }

}  // namespace flipstone::wide_rule
