// The batches' random playouts built for CPUs with AVX2 and the
// bit-manipulation extensions listed in CMakeLists.txt; builds.cpp names it.
// The moves drawn are the same in both builds.
#include "cpu.h"
#include "playout.h"

namespace flipstone {

void playout_rows_wide(const BoardRows& rows, uint64_t seed, const BoardsOut& out, uint8_t* plies, size_t begin,
                       size_t end) {
  if (bit_deposit_fast())
    playout_rows<true>(rows, seed, out, plies, begin, end);
  else
    playout_rows<false>(rows, seed, out, plies, begin, end);
}

}  // namespace flipstone
