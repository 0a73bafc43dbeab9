#pragma once
// Move ordering, shared by every search: each legal move scored by the static
// value of the position it leads to, tried best first for the side to move,
// the first in row-major order among equals. Change the order here.
#include <cstdint>

#include "evaluate.h"
#include "keys.h"
#include "moves.h"

namespace flipstone {
namespace {

// One move and the position it leads to, with what the child's node needs.
struct ScoredMove {
  Board child;
  Bitboard flips;
  Bitboard black_moves;
  Bitboard white_moves;
  int32_t squares;  // square_diff of the child
  double score;     // evaluate_kernel of the child with the opponent named
};

// `squares` is square_diff of the board, `sign` +1 when black moves.
inline ScoredMove score_move(const Board& board, int32_t player, Bitboard own, Bitboard opp, int32_t sign,
                             int32_t squares, int cell) {
  ScoredMove m;
  m.flips = flip_mask(own, opp, cell);
  m.child = after_move(board, player, cell, m.flips);
  legal_masks(m.child.black, m.child.white, m.black_moves, m.white_moves);
  m.squares = squares + sign * square_gain(cell, m.flips);
  m.score = evaluate_kernel(m.child.black, m.child.white, opponent_of(player), m.squares, m.black_moves,
                            m.white_moves);
  return m;
}

struct MoveCandidate {
  double score;  // used only for ordering
  Key key;       // of the position after the move
  Bitboard flips;
  Bitboard replies;  // the opponent's legal moves after the move
  int32_t squares;   // square_diff after the move
  int32_t cell;
};

struct Candidates {
  int32_t count = 0;
  MoveCandidate list[64];  // one per empty cell at most, in row-major order
};

struct NoKeyHook {
  void operator()(Key) const {}
};

// The legal moves `legal` in row-major order, scored; keys from `keys`.
// `hook` sees each child's key as soon as it is known, so that a search can
// start fetching the child's table slot while the other moves are scored.
template <typename KeyHook = NoKeyHook>
inline void generate(const KeyTable& keys, const Board& board, int32_t player, Key key, Bitboard legal,
                     int32_t squares, Candidates& out, KeyHook hook = {}) {
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent_of(player));
  const int32_t sign = player == BLACK ? 1 : -1;
  for (Bitboard moves = legal; moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    const ScoredMove m = score_move(board, player, own, opp, sign, squares, cell);
    MoveCandidate& c = out.list[out.count];
    c.score = m.score;
    c.key = key_after(keys, key, player, cell, m.flips);
    hook(c.key);
    c.flips = m.flips;
    c.replies = player == BLACK ? m.white_moves : m.black_moves;
    c.squares = m.squares;
    c.cell = cell;
    ++out.count;
  }
}

inline uint64_t all_candidates(const Candidates& c) {
  return c.count == 64 ? ~uint64_t{0} : (uint64_t{1} << c.count) - 1;
}

// The next move in search order among those left (bits of `left`, indexes
// into the list). Picking one at a time gives the order a stable sort would,
// and a cut-off saves ordering the moves it skips.
inline int32_t pick(const Candidates& c, uint64_t left, bool maximising) {
  int32_t best = lowest_cell(left);
  double score = c.list[best].score;
  for (left &= left - 1; left; left &= left - 1) {
    const int32_t i = lowest_cell(left);
    const double s = c.list[i].score;
    if (maximising ? s > score : s < score) {
      best = i;
      score = s;
    }
  }
  return best;
}

// The whole list in search order, for a node that walks it more than once.
inline void sort_candidates(Candidates& c, bool maximising) {
  Candidates sorted;
  for (uint64_t left = all_candidates(c); left;) {
    const int32_t next = pick(c, left, maximising);
    left &= ~(uint64_t{1} << next);
    sorted.list[sorted.count++] = c.list[next];
  }
  c = sorted;
}

}  // namespace
}  // namespace flipstone
