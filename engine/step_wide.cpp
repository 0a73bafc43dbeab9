// A position's move built for CPUs with AVX2 and the bit-manipulation
// extensions listed in CMakeLists.txt; builds.cpp names it.
#include "step.h"

namespace flipstone {

Step play_step_wide(Bitboard black, Bitboard white, int32_t turn, int cell) {
  return step_after(black, white, turn, cell);
}

}  // namespace flipstone
