#pragma once
// The move rule and the static evaluation as inline kernels. Each translation
// unit that includes this compiles its own copy for its own instruction set;
// the anonymous namespace keeps those copies apart, so a copy built for a
// wider instruction set can never stand in for the portable one at link time.
#include <array>
#include <cstdint>

#include "board.h"
#include "evaluate.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

constexpr Bitboard NOT_COL_0 = 0xfefefefefefefefeULL;  // no disc in column 0
constexpr Bitboard NOT_COL_7 = 0x7f7f7f7f7f7f7f7fULL;  // no disc in column 7
constexpr Bitboard INNER_COLS = NOT_COL_0 & NOT_COL_7;

inline int32_t popcount(Bitboard b) { return __builtin_popcountll(b); }

// One step in direction S: a positive shift goes towards higher cell indexes.
template <int S>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (S > 0) return b << S;
  else return b >> -S;
}

// Opponent discs a run may pass in direction S: a horizontal or diagonal run
// never passes column 0 or 7, so a shifted run can never wrap a row.
template <int S>
constexpr Bitboard run_mask() {
  return (S == 8 || S == -8) ? ~Bitboard{0} : INNER_COLS;
}

// Runs of opponent discs reached from the discs of `from` in direction S:
// grown one step, then two steps at a time through pairs of adjacent opponent
// discs, so 4 steps cover the 6 cells a run can span.
template <int S>
inline Bitboard runs_dir(Bitboard from, Bitboard opp) {
  const Bitboard o = opp & run_mask<S>();
  const Bitboard pairs = o & shift<S>(o);
  Bitboard t = o & shift<S>(from);
  t |= o & shift<S>(t);
  t |= pairs & shift<2 * S>(t);
  t |= pairs & shift<2 * S>(t);
  return t;
}

template <int S>
inline Bitboard moves_dir(Bitboard own, Bitboard opp) {
  return shift<S>(runs_dir<S>(own, opp));
}

template <int S>
inline Bitboard flips_dir(Bitboard own, Bitboard opp, Bitboard from) {
  const Bitboard run = runs_dir<S>(from, opp);
  // The run counts only when the next cell past it holds one of our discs.
  return (shift<S>(run) & own) ? run : 0;
}

#if defined(__AVX2__)
// The same floods, four directions at once: lanes hold shifts 1, 8, 9 and 7,
// taken towards higher cell indexes in one pass and towards lower in another.
inline __m256i lane_shifts() { return _mm256_set_epi64x(7, 9, 8, 1); }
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

inline Bitboard legal_moves_kernel(Bitboard own, Bitboard opp) {
  const __m256i s = lane_shifts();
  const __m256i s2 = _mm256_add_epi64(s, s);
  const __m256i p = bcast(own);
  const __m256i o = _mm256_and_si256(bcast(opp), lane_masks());
  const __m256i up = Up::step(runs_from<Up>(p, o, s, s2), s);
  const __m256i down = Down::step(runs_from<Down>(p, o, s, s2), s);
  return or_lanes(_mm256_or_si256(up, down)) & ~(own | opp);
}

inline Bitboard flips_kernel(Bitboard own, Bitboard opp, int cell) {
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
#else
inline Bitboard legal_moves_kernel(Bitboard own, Bitboard opp) {
  const Bitboard m = moves_dir<1>(own, opp) | moves_dir<-1>(own, opp) | moves_dir<8>(own, opp) |
                     moves_dir<-8>(own, opp) | moves_dir<9>(own, opp) | moves_dir<-9>(own, opp) |
                     moves_dir<7>(own, opp) | moves_dir<-7>(own, opp);
  return m & ~(own | opp);
}

inline Bitboard flips_kernel(Bitboard own, Bitboard opp, int cell) {
  const Bitboard from = cell_bit(cell);
  return flips_dir<1>(own, opp, from) | flips_dir<-1>(own, opp, from) | flips_dir<8>(own, opp, from) |
         flips_dir<-8>(own, opp, from) | flips_dir<9>(own, opp, from) | flips_dir<-9>(own, opp, from) |
         flips_dir<7>(own, opp, from) | flips_dir<-7>(own, opp, from);
}
#endif

constexpr double FINAL_OFFSET = 100000.0;

// The table takes seven distinct weights; a side's square sum is each weight
// times the number of its discs on that weight's cells.
constexpr std::array<int32_t, 7> WEIGHT_CLASSES = {100, -20, 10, 5, -50, -2, -1};

constexpr std::array<Bitboard, 7> class_masks() {
  std::array<Bitboard, 7> masks{};
  for (int k = 0; k < 7; ++k)
    for (int cell = 0; cell < 64; ++cell)
      if (SCORES[cell / 8][cell % 8] == WEIGHT_CLASSES[k]) masks[k] |= cell_bit(cell);
  return masks;
}
constexpr std::array<Bitboard, 7> CLASS_MASKS = class_masks();

struct PhaseWeights {
  double pos;
  double disc;
  double mob;
};

// The weights depend on the disc count only, so they are worked out once per
// count. Compile-time double arithmetic is IEEE round-to-nearest, operation by
// operation, like the run-time formula (the tests compare both bit for bit).
constexpr std::array<PhaseWeights, 65> phase_table() {
  std::array<PhaseWeights, 65> table{};
  for (int discs = 0; discs <= 64; ++discs) {
    const double t = (static_cast<double>(discs) - 4.0) / 60.0;
    if (t < 0.0) {
      table[discs] = {10.0, -2.0, 15.0};
    } else {
      const double u = t > 1.0 ? 1.0 : t;
      table[discs] = {10.0 - 9.0 * u, ((17.0 * u) * u) - 2.0, 15.0 - 13.0 * u};
    }
  }
  return table;
}
constexpr std::array<PhaseWeights, 65> PHASE = phase_table();

inline int32_t square_sum(Bitboard discs) {
  int32_t sum = 0;
  for (int k = 0; k < 7; ++k) sum += WEIGHT_CLASSES[k] * popcount(discs & CLASS_MASKS[k]);
  return sum;
}

// Black's square sum minus white's.
inline int32_t square_diff(Bitboard black, Bitboard white) { return square_sum(black) - square_sum(white); }

// What a move adds to the mover's square sum minus the other side's: the new
// disc, and every flipped disc once gained and once lost. The search carries
// square_diff across a move with this instead of recounting the board.
inline int32_t square_gain(int cell, Bitboard flips) {
  int32_t gain = SCORES[cell / 8][cell % 8];
  for (; flips; flips &= flips - 1) {
    const int f = __builtin_ctzll(flips);
    gain += 2 * SCORES[f / 8][f % 8];
  }
  return gain;
}

// `squares` is square_diff(black, white).
inline double evaluate_kernel(Bitboard black, Bitboard white, int32_t player, int32_t squares) {
  const int32_t b = popcount(black);
  const int32_t w = popcount(white);
  const int32_t mb = popcount(legal_moves_kernel(black, white));
  const int32_t mw = popcount(legal_moves_kernel(white, black));

  if (player != 0 && (player == BLACK ? mb : mw) == 0) {
    const double d = static_cast<double>(b - w);
    if (b > w) return d + FINAL_OFFSET;
    if (b < w) return d - FINAL_OFFSET;
    return 0.0;
  }

  const PhaseWeights& pw = PHASE[b + w];
  return (static_cast<double>(squares) * pw.pos + static_cast<double>(b - w) * pw.disc) +
         static_cast<double>(mb - mw) * pw.mob;
}

inline double evaluate_kernel(Bitboard black, Bitboard white, int32_t player) {
  return evaluate_kernel(black, white, player, square_diff(black, white));
}

}  // namespace
