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

// A run of opponent discs is grown one step from our discs, then two steps at
// a time through pairs of adjacent opponent discs: 4 steps cover the 6 cells
// a run can span.
template <int S>
inline Bitboard moves_dir(Bitboard own, Bitboard opp) {
  const Bitboard o = opp & run_mask<S>();
  const Bitboard pairs = o & shift<S>(o);
  Bitboard t = o & shift<S>(own);
  t |= o & shift<S>(t);
  t |= pairs & shift<2 * S>(t);
  t |= pairs & shift<2 * S>(t);
  return shift<S>(t);
}

template <int S>
inline Bitboard flips_dir(Bitboard own, Bitboard opp, Bitboard from) {
  const Bitboard o = opp & run_mask<S>();
  const Bitboard pairs = o & shift<S>(o);
  Bitboard run = o & shift<S>(from);
  run |= o & shift<S>(run);
  run |= pairs & shift<2 * S>(run);
  run |= pairs & shift<2 * S>(run);
  // The run counts only when the next cell past it holds one of our discs.
  return (shift<S>(run) & own) ? run : 0;
}

#if defined(__AVX2__)
// The same flood, four directions per 256-bit lane set: shifts 1, 8, 9, 7
// towards higher indexes in one pass and towards lower ones in another.
inline Bitboard legal_moves_kernel(Bitboard own, Bitboard opp) {
  const __m256i shifts = _mm256_set_epi64x(7, 9, 8, 1);
  const __m256i shifts2 = _mm256_add_epi64(shifts, shifts);
  const __m256i masks = _mm256_set_epi64x(INNER_COLS, INNER_COLS, ~0LL, INNER_COLS);
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(own));
  const __m256i o = _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(opp)), masks);

  const __m256i pairs_l = _mm256_and_si256(o, _mm256_sllv_epi64(o, shifts));
  __m256i l = _mm256_and_si256(o, _mm256_sllv_epi64(p, shifts));
  l = _mm256_or_si256(l, _mm256_and_si256(o, _mm256_sllv_epi64(l, shifts)));
  l = _mm256_or_si256(l, _mm256_and_si256(pairs_l, _mm256_sllv_epi64(l, shifts2)));
  l = _mm256_or_si256(l, _mm256_and_si256(pairs_l, _mm256_sllv_epi64(l, shifts2)));
  l = _mm256_sllv_epi64(l, shifts);

  const __m256i pairs_r = _mm256_and_si256(o, _mm256_srlv_epi64(o, shifts));
  __m256i r = _mm256_and_si256(o, _mm256_srlv_epi64(p, shifts));
  r = _mm256_or_si256(r, _mm256_and_si256(o, _mm256_srlv_epi64(r, shifts)));
  r = _mm256_or_si256(r, _mm256_and_si256(pairs_r, _mm256_srlv_epi64(r, shifts2)));
  r = _mm256_or_si256(r, _mm256_and_si256(pairs_r, _mm256_srlv_epi64(r, shifts2)));
  r = _mm256_srlv_epi64(r, shifts);

  const __m256i m = _mm256_or_si256(l, r);
  const __m128i m2 = _mm_or_si128(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
  const Bitboard all = static_cast<Bitboard>(_mm_cvtsi128_si64(m2)) |
                       static_cast<Bitboard>(_mm_extract_epi64(m2, 1));
  return all & ~(own | opp);
}
#else
inline Bitboard legal_moves_kernel(Bitboard own, Bitboard opp) {
  const Bitboard m = moves_dir<1>(own, opp) | moves_dir<-1>(own, opp) | moves_dir<8>(own, opp) |
                     moves_dir<-8>(own, opp) | moves_dir<9>(own, opp) | moves_dir<-9>(own, opp) |
                     moves_dir<7>(own, opp) | moves_dir<-7>(own, opp);
  return m & ~(own | opp);
}
#endif

inline Bitboard flips_kernel(Bitboard own, Bitboard opp, int cell) {
  const Bitboard from = cell_bit(cell);
  return flips_dir<1>(own, opp, from) | flips_dir<-1>(own, opp, from) | flips_dir<8>(own, opp, from) |
         flips_dir<-8>(own, opp, from) | flips_dir<9>(own, opp, from) | flips_dir<-9>(own, opp, from) |
         flips_dir<7>(own, opp, from) | flips_dir<-7>(own, opp, from);
}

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

inline double evaluate_kernel(Bitboard black, Bitboard white, int32_t player) {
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
  const double pos = static_cast<double>(square_sum(black) - square_sum(white));
  return (pos * pw.pos + static_cast<double>(b - w) * pw.disc) + static_cast<double>(mb - mw) * pw.mob;
}

}  // namespace
