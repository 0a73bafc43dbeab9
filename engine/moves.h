#pragma once
// The move rule: which empty cells are legal moves, and which discs one move
// turns over. Inline kernels, so each translation unit compiles its own copy
// for its own instruction set; the anonymous namespaces in the variants keep
// those copies apart, so a copy built for a wider instruction set can never
// stand in for the portable one at link time.
#include "board.h"

#if defined(__AVX2__)
#include "moves_avx2.h"
#else
#include "moves_generic.h"
#endif

namespace flipstone {
namespace {

inline int32_t popcount(Bitboard b) { return __builtin_popcountll(b); }

// Index of the lowest set bit; `b` is not 0.
inline int lowest_cell(Bitboard b) { return __builtin_ctzll(b); }

}  // namespace
}  // namespace flipstone
