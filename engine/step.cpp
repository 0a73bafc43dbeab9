#include "step.h"

#include "cpu.h"

namespace flipstone {

#if !FLIPSTONE_WIDE
// No wide build here: callers that ask for it get the portable one.
Step play_step_wide(Bitboard black, Bitboard white, int32_t turn, int cell) {
  return step_after(black, white, turn, cell);
}
#endif

Step play_step(Bitboard black, Bitboard white, int32_t turn, int cell) {
#if FLIPSTONE_WIDE
  if (wide_search_available()) return play_step_wide(black, white, turn, cell);
#endif
  return step_after(black, white, turn, cell);
}

}  // namespace flipstone
