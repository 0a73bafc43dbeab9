#pragma once
// Random games to their end: each ply a legal move drawn uniformly, or the
// forced pass. A board's generator is seeded from the caller's seed and the
// board's row, so a batch plays the same games however it is split.
#include <cstdint>

#if defined(__BMI2__)
#include <immintrin.h>
#endif

#include "board.h"
#include "boards.h"
#include "moves.h"
#include "random.h"

namespace flipstone {

// Moves fill empty cells, at most 62 of them; a forced pass is always followed
// by a move, so there are no more passes than moves.
constexpr int MAX_PLIES = 128;

// playout_rows in each build (boards.cpp, boards_wide.cpp); builds.h picks one.
void playout_rows_portable(const BoardRows& rows, uint64_t seed, const BoardsOut& out, uint8_t* plies, size_t begin,
                           size_t end);
void playout_rows_wide(const BoardRows& rows, uint64_t seed, const BoardsOut& out, uint8_t* plies, size_t begin,
                       size_t end);

namespace {

inline uint64_t row_random_state(uint64_t seed, uint64_t row) {
  uint64_t state = seed ^ (row * 0xd1b54a32d192ed03ULL);
  return splitmix64(state);
}

// The k-th set bit of `b` counted from the lowest; `b` has more than k. With
// `Deposit`, by one bit deposit: only in builds with BMI2, and worth it only
// where the CPU does it in hardware (bit_deposit_fast, cpu.h).
template <bool Deposit = false>
inline int nth_cell(Bitboard b, uint32_t k) {
#if defined(__BMI2__)
  if constexpr (Deposit) return lowest_cell(_pdep_u64(Bitboard{1} << k, b));
#endif
  for (; k > 0; --k) b &= b - 1;
  return lowest_cell(b);
}

// One of the moves of `moves` (not 0), uniformly.
template <bool Deposit = false>
inline int random_cell(Bitboard moves, uint64_t& state) {
  const uint64_t n = static_cast<uint64_t>(popcount(moves));
  const uint32_t k = static_cast<uint32_t>(((splitmix64(state) >> 32) * n) >> 32);
  return nth_cell<Deposit>(moves, k);
}

// Plays `board` with `player` to move to the end of its game. With `plies`
// (room for MAX_PLIES), writes each ply's cell or PASS_CELL, then NO_CELL.
template <bool Deposit = false>
inline void random_playout(Board& board, int32_t& player, uint64_t& state, uint8_t* plies) {
  Bitboard own = discs_of(board, player), opp = discs_of(board, opponent_of(player));
  int ply = 0;
  for (;;) {
    const Bitboard moves = legal_mask(own, opp);
    uint8_t code;
    if (moves == 0) {
      if (legal_mask(opp, own) == 0) break;
      code = PASS_CELL;
    } else {
      const int cell = random_cell<Deposit>(moves, state);
      const Bitboard flips = flip_mask(own, opp, cell);
      own |= flips | cell_bit(cell);
      opp &= ~flips;
      code = static_cast<uint8_t>(cell);
    }
    const Bitboard t = own;
    own = opp;
    opp = t;
    player = opponent_of(player);
    if (plies != nullptr && ply < MAX_PLIES) plies[ply] = code;
    ++ply;
  }
  if (plies != nullptr)
    for (; ply < MAX_PLIES; ++ply) plies[ply] = NO_CELL;
  board = player == BLACK ? Board{own, opp} : Board{opp, own};
}

// Rows begin to end of random_playouts, each from its own generator.
template <bool Deposit = false>
inline void playout_rows(const BoardRows& rows, uint64_t seed, const BoardsOut& out, uint8_t* plies, size_t begin,
                         size_t end) {
  for (size_t i = begin; i < end; ++i) {
    Board board{rows.black[i], rows.white[i]};
    int32_t player = rows.turn[i];
    uint64_t state = row_random_state(seed, i);
    random_playout<Deposit>(board, player, state, plies != nullptr ? plies + i * MAX_PLIES : nullptr);
    out.black[i] = board.black;
    out.white[i] = board.white;
    out.turn[i] = static_cast<uint8_t>(player);
  }
}

}  // namespace
}  // namespace flipstone
