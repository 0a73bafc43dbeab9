/*
 * Plays one move through this file's own copy of step_after, which has internal linkage.
 */
#include "step.h"

namespace flipstone {

Step play_step_portable(Bitboard black, Bitboard white, int32_t turn, int cell) {
  return step_after(black, white, turn, cell);
}

}  // namespace flipstone
