#pragma once
// The move rule for CPUs with AVX2: the floods of moves_generic.h, four
// directions at once. Lanes hold shifts 1, 8, 9 and 7, taken towards higher
// cell indexes in one pass and towards lower in another. Included through
// moves.h only, in translation units compiled with AVX2.
#include <immintrin.h>

#include "board.h"

namespace flipstone {
namespace {

constexpr Bitboard INNER_COLS = ~(COLUMN_0 | COLUMN_7);

inline __m256i lane_shifts() { return _mm256_set_epi64x(7, 9, 8, 1); }
// Opponent discs a run may pass: only vertical runs may touch columns 0 and 7.
inline __m256i lane_masks() {
  return _mm256_set_epi64x(static_cast<long long>(INNER_COLS), static_cast<long long>(INNER_COLS), -1LL,
                           static_cast<long long>(INNER_COLS));
}
inline __m256i bcast(Bitboard b) { return _mm256_set1_epi64x(static_cast<long long>(b)); }

inline Bitboard or_lanes(__m256i v) {
  const __m128i h = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<Bitboard>(_mm_cvtsi128_si64(h)) | static_cast<Bitboard>(_mm_extract_epi64(h, 1));
}

struct Up {
  static __m256i step(__m256i v, __m256i n) { return _mm256_sllv_epi64(v, n); }
};
struct Down {
  static __m256i step(__m256i v, __m256i n) { return _mm256_srlv_epi64(v, n); }
};

// Runs of opponent discs reached from `from`, one direction per lane.
template <typename Dir>
inline __m256i runs_from(__m256i from, __m256i o, __m256i s, __m256i s2) {
  const __m256i pairs = _mm256_and_si256(o, Dir::step(o, s));
  __m256i t = _mm256_and_si256(o, Dir::step(from, s));
  t = _mm256_or_si256(t, _mm256_and_si256(o, Dir::step(t, s)));
  t = _mm256_or_si256(t, _mm256_and_si256(pairs, Dir::step(t, s2)));
  t = _mm256_or_si256(t, _mm256_and_si256(pairs, Dir::step(t, s2)));
  return t;
}

// Every empty cell where the side with discs `own` has a legal move.
inline Bitboard legal_mask(Bitboard own, Bitboard opp) {
  const __m256i s = lane_shifts();
  const __m256i s2 = _mm256_add_epi64(s, s);
  const __m256i p = bcast(own);
  const __m256i o = _mm256_and_si256(bcast(opp), lane_masks());
  const __m256i up = Up::step(runs_from<Up>(p, o, s, s2), s);
  const __m256i down = Down::step(runs_from<Down>(p, o, s, s2), s);
  return or_lanes(_mm256_or_si256(up, down)) & ~(own | opp);
}

// The discs a disc of `own` placed on the empty `cell` turns over (0: no legal move there).
inline Bitboard flip_mask(Bitboard own, Bitboard opp, int cell) {
  const __m256i s = lane_shifts();
  const __m256i s2 = _mm256_add_epi64(s, s);
  const __m256i p = bcast(own);
  const __m256i o = _mm256_and_si256(bcast(opp), lane_masks());
  const __m256i from = bcast(cell_bit(cell));
  const __m256i zero = _mm256_setzero_si256();
  __m256i up = runs_from<Up>(from, o, s, s2);
  __m256i down = runs_from<Down>(from, o, s, s2);
  // A run counts only where the next cell past it holds one of our discs.
  up = _mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_and_si256(Up::step(up, s), p), zero), up);
  down = _mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_and_si256(Down::step(down, s), p), zero), down);
  return or_lanes(_mm256_or_si256(up, down));
}

}  // namespace
}  // namespace flipstone
