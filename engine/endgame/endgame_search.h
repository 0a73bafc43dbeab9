#pragma once
// The solver's search above the last few cells, and its root. Compiled once
// per instruction set like the engine's (see moves.h): endgame.cpp builds the
// portable copy, endgame_wide.cpp the AVX2 one.
//
// Every search is a null-window test, fail-soft, for the side to move. A node
// 1. polls for a stop, passes or ends the game when it has no move;
// 2. gives up when the opponent's stable discs already hold its score to
//    alpha or below;
// 3. asks the table for bounds and a best move;
// 4. orders its moves: the table's first, then, far from the end, by a
//    shallow search of replies, else by the fewest replies left to the
//    opponent (corners counted twice), corners and parity;
// 5. looks its children up in the table before searching any: one above
//    alpha cuts off, one held to alpha or below needs no search;
// 6. searches them, handing the moves after the first to idle searchers
//    where several run (endgame_split.h), and stores what it found.
#include <algorithm>
#include <cstdint>

#include "endgame.h"
#include "endgame_last.h"
#include "endgame_split.h"
#include "endgame_stability.h"
#include "endgame_table.h"
#include "moves.h"

namespace flipstone {
namespace {

// At most this many empty cells: endgame_last.h.
constexpr int ENDGAME_SHALLOW_MAX = 6;
// From this many empty cells a node looks its children up first.
constexpr int ENDGAME_ETC_MIN = 10;
// From this many empty cells, with several searchers, a node may split.
constexpr int ENDGAME_SPLIT_MIN = 12;

constexpr Bitboard EG_CORNERS = 0x8100000000000081ULL;

// From EG_GUESS_FROM[d - 1] empty cells moves are ordered by a d-ply search
// of their replies: the further from the end, the more a deeper look pays
// (and the fewer nodes pay for it). A corner disc is worth
// EG_GUESS_CORNER_DISC replies there, and the search's value outweighs the
// order of a lone ply EG_ORDER_GUESS times.
constexpr int EG_GUESS_FROM[] = {16, 18, 20, 23};
constexpr int EG_GUESS_CORNER_DISC = 4;
constexpr int EG_GUESS_INF = 1 << 10;
constexpr int EG_ORDER_GUESS = 1 << 6;

// Move order weights: a reply left to the opponent costs MOBILITY, a corner
// reply MOBILITY more; a corner move and a move into an odd quadrant gain.
constexpr int EG_ORDER_TABLE_MOVE = 1 << 20;
constexpr int EG_ORDER_MOBILITY = 1 << 6;
constexpr int EG_ORDER_POTENTIAL = 1 << 3;
constexpr int EG_ORDER_CORNER = 1 << 5;
constexpr int EG_ORDER_PARITY = 1 << 4;

inline uint64_t eg_mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// The side to move's discs first: the same discs with the other side to move
// are another position.
inline uint64_t eg_key(Bitboard own, Bitboard opp) { return eg_mix(own ^ eg_mix(opp + 0x9e3779b97f4a7c15ULL)); }

struct EgMove {
  int32_t cell;
  int32_t order;
  Bitboard flips;
};

struct EgMoves {
  int32_t count = 0;
  EgMove list[32];
};

inline int eg_order(Bitboard own, Bitboard opp, int cell, Bitboard flips, Bitboard odd) {
  const Bitboard mine = own | flips | cell_bit(cell);
  const Bitboard theirs = opp & ~flips;
  const Bitboard empty = ~(mine | theirs);
  const Bitboard replies = legal_mask(theirs, mine);
  // Empty cells next to our discs: where the opponent may move later.
  const Bitboard sideways = ((mine << 1) & ~COLUMN_0) | ((mine >> 1) & ~COLUMN_7);
  const Bitboard row = mine | sideways;
  const Bitboard around = sideways | (row << 8) | (row >> 8);
  int order = -EG_ORDER_MOBILITY * (popcount(replies) + popcount(replies & EG_CORNERS));
  order -= EG_ORDER_POTENTIAL * popcount(around & empty);
  if (cell_bit(cell) & EG_CORNERS) order += EG_ORDER_CORNER;
  if (cell_bit(cell) & odd) order += EG_ORDER_PARITY;
  return order;
}

// What a shallow search expects for the side to move, in replies counted as
// eg_order counts them, with corner discs on top: far from the end the
// order of a lone ply misleads.
inline int eg_mobility_value(Bitboard own, Bitboard opp, Bitboard moves) {
  const Bitboard replies = legal_mask(opp, own);
  return (popcount(moves) + popcount(moves & EG_CORNERS)) - (popcount(replies) + popcount(replies & EG_CORNERS)) +
         EG_GUESS_CORNER_DISC * (popcount(own & EG_CORNERS) - popcount(opp & EG_CORNERS));
}

inline int eg_guess(EndgameSearcher& s, Bitboard own, Bitboard opp, int depth, int alpha, int beta) {
  ++s.nodes;
  const Bitboard moves = legal_mask(own, opp);
  if (depth == 0 || moves == 0) return eg_mobility_value(own, opp, moves);
  int best = -EG_GUESS_INF;
  for (Bitboard m = moves; m; m &= m - 1) {
    const int cell = lowest_cell(m);
    const Bitboard f = flip_mask(own, opp, cell);
    const int v = -eg_guess(s, opp & ~f, own | f | cell_bit(cell), depth - 1, -beta, -alpha);
    if (v > best) {
      best = v;
      if (v > alpha) alpha = v;
      if (alpha >= beta) break;
    }
  }
  return best;
}

inline int eg_guess_depth(int empties) {
  int depth = 0;
  for (const int from : EG_GUESS_FROM) depth += empties >= from ? 1 : 0;
  return depth;
}

inline void eg_generate(EndgameSearcher& s, Bitboard own, Bitboard opp, Bitboard moves, int table_move, int empties,
                        EgMoves& out) {
  const Bitboard odd = odd_quadrants(~(own | opp));
  const int depth = eg_guess_depth(empties);
  out.count = 0;
  for (; moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    EgMove& m = out.list[out.count++];
    m.cell = cell;
    m.flips = flip_mask(own, opp, cell);
    m.order = eg_order(own, opp, cell, m.flips, odd);
    if (cell == table_move) m.order = EG_ORDER_TABLE_MOVE;
    else if (depth > 0)
      m.order = -EG_ORDER_GUESS * eg_guess(s, opp & ~m.flips, own | m.flips | cell_bit(cell), depth, -EG_GUESS_INF,
                                           EG_GUESS_INF) +
                m.order / EG_ORDER_GUESS;
  }
  for (int32_t i = 1; i < out.count; ++i) {
    const EgMove cur = out.list[i];
    int32_t j = i;
    for (; j > 0 && cur.order > out.list[j - 1].order; --j) out.list[j] = out.list[j - 1];
    out.list[j] = cur;
  }
}

int eg_nws(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, int empties, bool passed);

inline int eg_child(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, int empties) {
  return empties <= ENDGAME_SHALLOW_MAX ? eg_shallow(s, own, opp, alpha, empties, false)
                                        : eg_nws(s, own, opp, alpha, empties, false);
}

// A member's work in a split: its moves one at a time until none is left or
// one cuts off.
void eg_split_work(EndgameSearcher& s, EndgameSplit& sp) {
  const EndgameSplit* const outer = s.split;
  s.split = &sp;
  EndgamePool& pool = *s.shared->pool;
  for (;;) {
    sp.lock.lock();
    if (sp.cut.load(std::memory_order_relaxed) || sp.next >= sp.count) {
      sp.lock.unlock();
      break;
    }
    const EndgameSplitMove m = sp.moves[sp.next++];
    const bool last = sp.next == sp.count;
    sp.lock.unlock();
    if (last) endgame_split_close(pool, sp);
    const int v = -eg_child(s, sp.opp & ~m.flips, sp.own | m.flips | cell_bit(m.cell), -sp.alpha - 1, sp.empties - 1);
    if (s.stopped) break;
    sp.lock.lock();
    const bool cut = v > sp.best && v > sp.alpha;
    if (v > sp.best) {
      sp.best = v;
      sp.best_move = m.cell;
    }
    sp.lock.unlock();
    if (cut) {
      endgame_split_cut(pool, sp);
      break;
    }
  }
  s.split = outer;
}

// The moves after the first of a node that did not cut off, shared with
// idle searchers; returns the node's best with `best` and `best_move` so far.
// Kept out of eg_nws, whose frame stays small.
[[gnu::noinline]] int eg_split(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, int empties,
                               const EgMove* moves, int32_t count, int best, int& best_move) {
  EndgamePool& pool = *s.shared->pool;
  EndgameSplit sp;
  sp.parent = s.split;
  sp.work = eg_split_work;
  sp.own = own;
  sp.opp = opp;
  sp.alpha = alpha;
  sp.empties = empties;
  sp.count = count;
  for (int32_t i = 0; i < count; ++i) sp.moves[i] = {moves[i].cell, moves[i].flips};
  sp.best = best;
  sp.best_move = best_move;
  endgame_split_open(pool, sp);
  eg_split_work(s, sp);
  // Stopped from above (or by the solve's stop) or by this split's cut-off:
  // either way the helpers go back.
  const bool unwinding = s.stopped;
  if (unwinding && !sp.cut.load()) endgame_split_cut(pool, sp);
  s.stopped = false;
  s.split = &sp;
  if (sp.inside.load(std::memory_order_acquire) > 1) {
    // Counted idle, so that the helpers split their moves for it.
    if (!unwinding) pool.idle.fetch_add(1);
    int spins = 0;
    while (sp.inside.load(std::memory_order_acquire) > 1) {
      if (unwinding || sp.open_below.load(std::memory_order_relaxed) == 0 || !endgame_split_join(pool, s, &sp))
        endgame_spin(spins);
      else spins = 0;
      // The hook's searcher keeps asking it while it waits; a stop the poll
      // finds is in the shared flag, read below, and in the splits above.
      if (s.calls_hook) {
        endgame_poll(s);
        s.stopped = false;
      }
    }
    if (!unwinding) pool.idle.fetch_sub(1);
  }
  s.split = sp.parent;
  endgame_split_close(pool, sp);
  // A helper stopped by the solve's stop left a move unsearched.
  s.stopped = s.shared->stop.load() || endgame_split_cut_above(sp.parent);
  best_move = sp.best_move;
  return sp.best;
}

int eg_nws(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, int empties, bool passed) {
  // 1.
  if (++s.nodes >= s.next_poll && endgame_poll(s)) return 0;
  EndgameShared& sh = *s.shared;
  const uint64_t key = eg_key(own, opp);
  endgame_prefetch(sh.table, key);
  const Bitboard moves = legal_mask(own, opp);
  if (moves == 0) {
    if (passed) return eg_final(own, opp);
    return -eg_nws(s, opp, own, -alpha - 1, empties, true);
  }
  // 2.
  if (alpha >= EG_MAX_SCORE - 2 * popcount(opp)) {
    const int upper = EG_MAX_SCORE - 2 * popcount(stable_discs(opp, own));
    if (upper <= alpha) return upper;
  }
  // 3.
  EndgameBounds bounds;
  if (endgame_probe(sh.table, key, bounds)) {
    if (bounds.upper <= alpha) return bounds.upper;
    if (bounds.lower > alpha) return bounds.lower;
  }
  // 4.
  EgMoves list;
  eg_generate(s, own, opp, moves, bounds.move, empties, list);
  // 5. A child already known to be at most alpha for us needs no search.
  int best = -EG_MAX_SCORE - 1;
  int best_move = PASS_CELL;
  if (empties >= ENDGAME_ETC_MIN) {
    uint64_t keys[32];
    for (int32_t i = 0; i < list.count; ++i) {
      const EgMove& m = list.list[i];
      keys[i] = eg_key(opp & ~m.flips, own | m.flips | cell_bit(m.cell));
      endgame_prefetch(sh.table, keys[i]);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
      const EgMove& m = list.list[i];
      EndgameBounds child;
      if (endgame_probe(sh.table, keys[i], child)) {
        if (-child.upper > alpha) {
          endgame_store(sh.table, key, empties, alpha, -child.upper, m.cell);
          return -child.upper;
        }
        if (-child.lower <= alpha) {
          if (-child.lower > best) best = -child.lower;
          continue;
        }
      }
      list.list[kept++] = m;
    }
    list.count = kept;
  }
  // 6.
  for (int32_t i = 0; i < list.count; ++i) {
    const EgMove& m = list.list[i];
    const int v = -eg_child(s, opp & ~m.flips, own | m.flips | cell_bit(m.cell), -alpha - 1, empties - 1);
    if (s.stopped) return 0;
    if (v > best) {
      best = v;
      best_move = m.cell;
      if (v > alpha) break;
    }
    if (i + 1 < list.count && empties >= ENDGAME_SPLIT_MIN && sh.pool != nullptr &&
        sh.pool->idle.load(std::memory_order_relaxed) > 0) {
      best = eg_split(s, own, opp, alpha, empties, list.list + i + 1, list.count - i - 1, best, best_move);
      if (s.stopped) return 0;
      break;
    }
  }
  endgame_store(sh.table, key, empties, alpha, best, best_move);
  return best;
}

// The move the root's table entry holds for a score of at least `score`,
// NO_CELL when it holds none (a root solved by endgame_last.h, or an entry
// another searcher has since rewritten).
inline int eg_root_move(const EndgameSearcher& s, Bitboard own, Bitboard opp, int score) {
  EndgameBounds bounds;
  if (!endgame_probe(s.shared->table, eg_key(own, opp), bounds) || bounds.lower < score || bounds.move >= 64)
    return NO_CELL;
  return bounds.move;
}

// The exact score of the side to move at the root (own, opp): null-window
// tests from 0 until the bounds meet, each bound recorded as proven. A test
// that moves the bounds the same way as the last one reaches twice as far,
// so a poor guess costs few tests; the first one or two decide the game's
// outcome (win, loss or draw). One that turns back (the reach went past the
// score) starts again next to the bound the reach started from, in the same
// direction: the score lies more often near that end, and tests near the
// score cost the most.
inline int eg_exact(EndgameSearcher& s, Bitboard own, Bitboard opp, int empties) {
  int lower = -EG_MAX_SCORE, upper = EG_MAX_SCORE;
  int alpha = -1;
  int reach = 0;  // > 0: rising, < 0: falling
  while (lower < upper) {
    alpha = std::clamp(alpha, lower, upper - 1);
    const int v = eg_child(s, own, opp, alpha, empties);
    if (s.stopped) return 0;
    const bool rose = v > alpha;
    (rose ? lower : upper) = v;
    if (reach == 0) reach = rose ? 1 : -1;
    else if ((reach > 0) == rose) reach *= 2;
    else reach = reach > 0 ? 1 : -1;
    alpha = reach > 0 ? lower + reach - 1 : upper + reach;
    endgame_proved(s, rose, v, rose ? eg_root_move(s, own, opp, v) : NO_CELL);
  }
  return lower;
}

// Whether move m of the root reaches `best`; nothing is worse than being
// wiped out.
inline bool eg_reaches(EndgameSearcher& s, const EndgameRoot& root, const EgMove& m, int empties, int best) {
  const Bitboard own = root.own, opp = root.opp;
  return best == -EG_MAX_SCORE ||
         -eg_child(s, opp & ~m.flips, own | m.flips | cell_bit(m.cell), -best, empties - 1) >= best;
}

// The root: the best score, then which moves reach it. The score comes from
// the null-window tests of any node, where a test ends at the first move
// that beats it, so a poor move is never solved exactly and a proven
// wipe-out ends the search; then each move is tested for reaching it.
inline bool endgame_root(EndgameSearcher& s, EndgameRoot& root) {
  const Bitboard own = root.own, opp = root.opp;
  const int empties = 64 - popcount(own | opp);
  Bitboard moves = 0;
  for (int32_t i = 0; i < root.count; ++i) moves |= cell_bit(root.cells[i]);
  // The root is never in the table (no position repeats), so every searcher
  // orders its moves alike.
  EgMoves list;
  eg_generate(s, own, opp, moves, PASS_CELL, empties, list);
  const int best = eg_exact(s, own, opp, empties);
  if (s.stopped) return false;
  bool reaches[32];
  for (int32_t i = 0; i < list.count; ++i) {
    reaches[i] = eg_reaches(s, root, list.list[i], empties, best);
    if (s.stopped) return false;
    // The score with the first move found to reach it, unless its last test told it with one.
    if (reaches[i]) endgame_proved(s, true, best, list.list[i].cell);
  }
  root.score = best;
  for (int32_t k = 0; k < root.count; ++k) {
    root.best[k] = false;
    for (int32_t i = 0; i < list.count; ++i)
      if (list.list[i].cell == root.cells[k]) root.best[k] = reaches[i];
  }
  return true;
}

}  // namespace
}  // namespace flipstone
