#pragma once
// The move rule for CPUs with AVX2, four directions at once. Lanes hold
// shifts 1, 8, 9 and 7, taken towards higher cell indexes in one pass and
// towards lower in another. Included through moves.h only, in translation
// units compiled with AVX2.
#include <immintrin.h>

#include <array>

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

// The cells each side could move to, one direction per lane: one step past
// the runs of `opp` discs reached from `own` (grown one step, then two at a
// time through pairs of adjacent opponent discs, so 4 steps cover the 6
// cells a run can span).
template <typename Dir>
inline __m256i reach(__m256i own, __m256i opp, __m256i s, __m256i s2) {
  const __m256i pairs = _mm256_and_si256(opp, Dir::step(opp, s));
  __m256i t = _mm256_and_si256(opp, Dir::step(own, s));
  t = _mm256_or_si256(t, _mm256_and_si256(opp, Dir::step(t, s)));
  t = _mm256_or_si256(t, _mm256_and_si256(pairs, Dir::step(t, s2)));
  t = _mm256_or_si256(t, _mm256_and_si256(pairs, Dir::step(t, s2)));
  return Dir::step(t, s);
}

inline __m256i reach_both(__m256i own, __m256i opp, __m256i s, __m256i s2) {
  return _mm256_or_si256(reach<Up>(own, opp, s, s2), reach<Down>(own, opp, s, s2));
}

// Every empty cell where the side with discs `own` has a legal move.
inline Bitboard legal_mask(Bitboard own, Bitboard opp) {
  const __m256i s = lane_shifts();
  const __m256i o = _mm256_and_si256(bcast(opp), lane_masks());
  return or_lanes(reach_both(bcast(own), o, s, _mm256_add_epi64(s, s))) & ~(own | opp);
}

// Both sides' legal moves, the two floods side by side and their lanes
// folded together.
inline void legal_masks(Bitboard black, Bitboard white, Bitboard& black_moves, Bitboard& white_moves) {
  const __m256i s = lane_shifts();
  const __m256i s2 = _mm256_add_epi64(s, s);
  const __m256i b = bcast(black), w = bcast(white), inner = lane_masks();
  const __m256i bm = reach_both(b, _mm256_and_si256(w, inner), s, s2);
  const __m256i wm = reach_both(w, _mm256_and_si256(b, inner), s, s2);
  const __m256i pairs = _mm256_or_si256(_mm256_unpacklo_epi64(bm, wm), _mm256_unpackhi_epi64(bm, wm));
  const __m128i h = _mm_or_si128(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  const Bitboard empty = ~(black | white);
  black_moves = static_cast<Bitboard>(_mm_cvtsi128_si64(h)) & empty;
  white_moves = static_cast<Bitboard>(_mm_extract_epi64(h, 1)) & empty;
}

// The cells of each lane's ray from a cell to the board's edge.
struct alignas(32) LaneRays {
  Bitboard lane[4];
};
constexpr std::array<LaneRays, 64> lane_rays(int sign) {
  constexpr int dx[4] = {1, 0, 1, -1}, dy[4] = {0, 1, 1, 1};
  std::array<LaneRays, 64> out{};
  for (int cell = 0; cell < 64; ++cell)
    for (int l = 0; l < 4; ++l)
      for (int x = cell % 8 + sign * dx[l], y = cell / 8 + sign * dy[l]; x >= 0 && x < 8 && y >= 0 && y < 8;
           x += sign * dx[l], y += sign * dy[l])
        out[cell].lane[l] |= cell_bit(y * 8 + x);
  return out;
}
constexpr std::array<LaneRays, 64> RAYS_UP = lane_rays(1);
constexpr std::array<LaneRays, 64> RAYS_DOWN = lane_rays(-1);

inline __m256i load_rays(const LaneRays& r) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(r.lane)); }

// The discs a disc of `own` placed on the empty `cell` turns over (0: no
// legal move there). On each ray the run ends at its first cell without an
// opponent disc and counts when that cell holds one of ours. Towards higher
// indexes that cell is the ray's lowest such bit (x & -x), one carry, where a
// flood takes four steps; towards lower, those cells are smeared along the
// ray (three steps) and the run is the part of the ray before them.
inline Bitboard flip_mask(Bitboard own, Bitboard opp, int cell) {
  const __m256i p = bcast(own), o = bcast(opp), zero = _mm256_setzero_si256();
  const __m256i up = load_rays(RAYS_UP[cell]);
  const __m256i up_free = _mm256_andnot_si256(o, up);
  const __m256i up_end = _mm256_and_si256(_mm256_and_si256(up_free, _mm256_sub_epi64(zero, up_free)), p);
  const __m256i up_run = _mm256_and_si256(_mm256_add_epi64(up_end, _mm256_cmpeq_epi64(zero, zero)),
                                          _mm256_andnot_si256(_mm256_cmpeq_epi64(up_end, zero), up));
  const __m256i s = lane_shifts();
  const __m256i down = load_rays(RAYS_DOWN[cell]);
  const __m256i down_free = _mm256_andnot_si256(o, down);
  __m256i beyond = _mm256_or_si256(down_free, _mm256_srlv_epi64(down_free, s));
  beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(beyond, _mm256_add_epi64(s, s)));
  beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(beyond, _mm256_slli_epi64(s, 2)));
  const __m256i down_run = _mm256_andnot_si256(beyond, down);
  // The smear's first cell: the one whose neighbour towards `cell` it lacks.
  const __m256i down_end = _mm256_and_si256(_mm256_andnot_si256(_mm256_srlv_epi64(beyond, s), beyond),
                                            _mm256_and_si256(p, down));
  const __m256i down_flips = _mm256_andnot_si256(_mm256_cmpeq_epi64(down_end, zero), down_run);
  return or_lanes(_mm256_or_si256(up_run, down_flips));
}

}  // namespace
}  // namespace flipstone
