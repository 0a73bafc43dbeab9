#pragma once
// The game search's node procedure and deepening loop, compiled once per
// instruction set like the engine's (see moves.h): game_search.cpp builds the
// portable copy, game_search_wide.cpp the AVX2 one.
#include <cmath>
#include <limits>

#include "evaluate.h"
#include "game_keys.h"
#include "game_search.h"
#include "game_table.h"
#include "moves.h"

namespace flipstone {
namespace {

constexpr double GAME_INF = std::numeric_limits<double>::infinity();

// A node's value, and whether a depth limit cut any line it rests on (if
// not, the value holds at every depth and is stored as such).
struct NodeValue {
  double val;
  bool horizon;
};

// The static evaluation under the game's rules: final only when neither side
// can move. `squares` is square_diff(black, white).
inline NodeValue game_leaf(Bitboard black, Bitboard white, int32_t squares) {
  const int32_t b = popcount(black);
  const int32_t w = popcount(white);
  const int32_t mb = popcount(legal_mask(black, white));
  const int32_t mw = popcount(legal_mask(white, black));
  if (mb == 0 && mw == 0) return {final_value(b, w), false};
  const PhaseWeights& pw = PHASE[b + w];
  return {(static_cast<double>(squares) * pw.pos + static_cast<double>(b - w) * pw.disc) +
              static_cast<double>(mb - mw) * pw.mob,
          true};
}

struct GameCandidate {
  double score;  // the engine's ordering score: static value after the move
  int32_t cell;
  uint64_t key;
  Bitboard flips;
};

struct GameCandidates {
  int32_t count = 0;
  GameCandidate list[64];
};

// The engine's generation and order: row-major, scored by evaluate_kernel
// with the opponent named, then a stable sort best-first for black.
inline void game_generate(const Board& board, int32_t player, Bitboard moves, uint64_t key, GameCandidates& out) {
  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const int32_t squares = square_diff(board.black, board.white);
  const int32_t sign = player == BLACK ? 1 : -1;
  for (; moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    const Bitboard flips = flip_mask(own, opp, cell);
    const Board child = after_move(board, player, cell, flips);
    GameCandidate& c = out.list[out.count++];
    c.score = evaluate_kernel(child.black, child.white, opponent, squares + sign * square_gain(cell, flips));
    c.cell = cell;
    c.key = game_child_key(key, player, cell, flips);
    c.flips = flips;
  }
  for (int32_t i = 1; i < out.count; ++i) {
    const GameCandidate cur = out.list[i];
    int32_t j = i;
    if (player == BLACK)
      for (; j > 0 && cur.score > out.list[j - 1].score; --j) out.list[j] = out.list[j - 1];
    else
      for (; j > 0 && cur.score < out.list[j - 1].score; --j) out.list[j] = out.list[j - 1];
    out.list[j] = cur;
  }
}

inline int32_t stored_depth(int32_t depth, bool horizon) { return horizon ? depth : GT_ANY_DEPTH; }

// A node one ply above the leaves: its value is the best leaf, so no order.
inline NodeValue game_frontier(GameState& s, const Board& board, int32_t player, Bitboard moves, double alpha,
                               double beta, uint64_t key, bool horizon) {
  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const bool maximising = player == BLACK;
  const int32_t squares = square_diff(board.black, board.white);
  const int32_t sign = maximising ? 1 : -1;
  NodeValue r{maximising ? -GAME_INF : GAME_INF, horizon};
  int32_t scored = 0;
  for (; moves; moves &= moves - 1, ++scored) {
    const int cell = lowest_cell(moves);
    const Bitboard flips = flip_mask(own, opp, cell);
    const Board child = after_move(board, player, cell, flips);
    const NodeValue v = game_leaf(child.black, child.white, squares + sign * square_gain(cell, flips));
    r.horizon |= v.horizon;
    if (maximising ? v.val > r.val : v.val < r.val) r.val = v.val;
  }
  s.control.scored += scored;
  gt_store(s.table, key, stored_depth(1, r.horizon), alpha, beta, r.val);
  return r;
}

// The engine's node (probe, generate, order, recurse with cut-offs, store)
// with a pass where the side to move has no move. A stopped search returns
// at once from every node and stores nothing more.
NodeValue game_node(GameState& s, const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                    uint64_t key) {
  if (depth == 0) return game_leaf(board.black, board.white, square_diff(board.black, board.white));
  GameControl& control = s.control;
  if (++control.nodes >= control.next_check && game_node_check(control)) return {0, true};

  NodeValue r;
  double a = alpha;
  double b = beta;
  // A window narrowed by an entry that rests on a depth limit makes this
  // node rest on it too.
  int32_t entry_depth = GT_ANY_DEPTH;
  const bool answered = gt_probe(s.table, key, depth, a, b, r.val, entry_depth);
  r.horizon = entry_depth != GT_ANY_DEPTH;
  if (answered) return r;

  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const Bitboard moves = legal_mask(own, opp);
  if (moves == 0) {
    if (legal_mask(opp, own) == 0) return {final_value(popcount(board.black), popcount(board.white)), false};
    NodeValue v = game_node(s, board, opponent, depth - 1, a, b, game_pass_key(key));
    v.horizon |= r.horizon;
    return v;
  }
  if (depth == 1) return game_frontier(s, board, player, moves, alpha, beta, key, r.horizon);

  GameCandidates cands;
  game_generate(board, player, moves, key, cands);
  control.scored += cands.count;

  const bool maximising = player == BLACK;
  r.val = maximising ? -GAME_INF : GAME_INF;
  for (int32_t i = 0; i < cands.count; ++i) {
    const GameCandidate& c = cands.list[i];
    const NodeValue v = game_node(s, after_move(board, player, c.cell, c.flips), opponent, depth - 1, a, b, c.key);
    if (control.stopped) return {0, true};
    r.horizon |= v.horizon;
    if (maximising) {
      if (v.val > r.val) r.val = v.val;
      if (v.val > a) a = v.val;
    } else {
      if (v.val < r.val) r.val = v.val;
      if (v.val < b) b = v.val;
    }
    if (a >= b) break;
  }
  gt_store(s.table, key, stored_depth(depth, r.horizon), alpha, beta, r.val);
  return r;
}

struct RootIteration {
  double value;
  CellList moves;
  bool horizon;
};

// One iteration at the root. The first move gets the full window, so its
// value is exact; every later one a window around the best value so far that
// holds that value alone, so a result inside it proves a tie and one above
// it (below, for white) is searched again for its exact value. The ties are
// therefore exact, never bounds that happen to equal the best.
inline bool game_root(GameState& s, const Board& board, int32_t player, const GameCandidates& cands, int32_t depth,
                      RootIteration& out) {
  const int32_t opponent = opponent_of(player);
  const bool maximising = player == BLACK;
  out.moves.count = 0;
  out.horizon = false;
  for (int32_t i = 0; i < cands.count; ++i) {
    const GameCandidate& c = cands.list[i];
    const Board child = after_move(board, player, c.cell, c.flips);
    if (i == 0) {
      const NodeValue v = game_node(s, child, opponent, depth - 1, -GAME_INF, GAME_INF, c.key);
      if (s.control.stopped) return false;
      out.value = v.val;
      out.horizon = v.horizon;
      push_cell(out.moves, c.cell);
      continue;
    }
    const double lo = std::nextafter(out.value, -GAME_INF);
    const double hi = std::nextafter(out.value, GAME_INF);
    NodeValue v = game_node(s, child, opponent, depth - 1, lo, hi, c.key);
    if (s.control.stopped) return false;
    out.horizon |= v.horizon;
    if (v.val > lo && v.val < hi) {
      push_cell(out.moves, c.cell);
      continue;
    }
    if (maximising ? v.val <= lo : v.val >= hi) continue;
    // Better: its exact value, from the window beyond the old best, or from
    // the full window should the table's bounds disagree with that window.
    v = game_node(s, child, opponent, depth - 1, maximising ? out.value : -GAME_INF,
                  maximising ? GAME_INF : out.value, c.key);
    if (s.control.stopped) return false;
    out.horizon |= v.horizon;
    if (maximising ? v.val <= out.value : v.val >= out.value) {
      v = game_node(s, child, opponent, depth - 1, -GAME_INF, GAME_INF, c.key);
      if (s.control.stopped) return false;
      out.horizon |= v.horizon;
    }
    if (v.val == out.value) {
      push_cell(out.moves, c.cell);
    } else if (maximising ? v.val > out.value : v.val < out.value) {
      out.value = v.val;
      out.moves.count = 0;
      push_cell(out.moves, c.cell);
    }
  }
  return true;
}

// Deepening from 1 to max_depth; stops early once an iteration's result
// rests on no depth limit, as every deeper one would return the same.
inline void game_iterate(GameState& s, const Board& board, int32_t player, int32_t max_depth, GameResult& result) {
  const uint64_t key = game_position_key(board, player);
  GameCandidates cands;
  if (!result.passes) {
    game_generate(board, player, legal_mask(discs_of(board, player), discs_of(board, opponent_of(player))), key,
                  cands);
  }
  for (int32_t depth = 1; depth <= max_depth; ++depth) {
    if (depth == 2) game_control_arm(s.control);
    s.table.iteration = static_cast<uint16_t>(depth);
    ++s.control.nodes;
    RootIteration it{};
    if (result.passes) {
      const NodeValue v =
          game_node(s, board, opponent_of(player), depth - 1, -GAME_INF, GAME_INF, game_pass_key(key));
      if (s.control.stopped) break;
      it.value = v.val;
      it.moves.count = 0;
      it.horizon = v.horizon;
    } else {
      s.control.scored += cands.count;
      if (!game_root(s, board, player, cands, depth, it)) break;
    }
    result.value = it.value;
    result.moves = it.moves;
    result.depth = depth;
    result.exact = !it.horizon;
    if (result.exact) break;
  }
}

}  // namespace
}  // namespace flipstone
