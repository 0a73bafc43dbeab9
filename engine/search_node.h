#pragma once
// The node procedure of minimax, compiled once per instruction set (see
// moves.h): search.cpp builds the portable copy, search_wide.cpp the AVX2 one.
#include <limits>

#include "evaluate.h"
#include "moves.h"
#include "search.h"
#include "transposition.h"
#include "zobrist.h"

namespace flipstone {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// One legal move of a node, scored for ordering.
struct MoveCandidate {
  double score;  // static value after the move, used only for ordering
  int32_t cell;
  uint64_t key;  // key of the position after the move
  Bitboard flips;
};

struct Candidates {
  int32_t count = 0;
  MoveCandidate list[64];  // one per empty cell at most
};

// Legal moves in row-major order, each scored by the static value of the
// position it leads to.
inline void generate(const Board& board, int32_t player, uint64_t key, Candidates& out) {
  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const int32_t squares = square_diff(board.black, board.white);
  const int32_t sign = player == BLACK ? 1 : -1;
  for (Bitboard moves = legal_mask(own, opp); moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    const Bitboard flips = flip_mask(own, opp, cell);
    const Board child = after_move(board, player, cell, flips);
    MoveCandidate& c = out.list[out.count++];
    c.score = evaluate_kernel(child.black, child.white, opponent, squares + sign * square_gain(cell, flips));
    c.cell = cell;
    c.key = child_key(key, player, cell, flips);
    c.flips = flips;
  }
  g_search_stats.scored += out.count;
}

// Stable insertion sort: best-first for black, lowest-first for white; equal
// scores keep row-major order. Lists are short, so this beats a general sort.
inline void order(Candidates& c, int32_t player) {
  for (int32_t i = 1; i < c.count; ++i) {
    const MoveCandidate cur = c.list[i];
    int32_t j = i;
    if (player == BLACK)
      for (; j > 0 && cur.score > c.list[j - 1].score; --j) c.list[j] = c.list[j - 1];
    else
      for (; j > 0 && cur.score < c.list[j - 1].score; --j) c.list[j] = c.list[j - 1];
    c.list[j] = cur;
  }
}

// Keeps the best value so far and every move that reaches it, in the order
// the moves were tried.
inline void record(double v, int cell, bool maximising, double& best, CellList& ties) {
  if (maximising ? v > best : v < best) {
    best = v;
    ties.count = 0;
    push_cell(ties, cell);
  } else if (v == best) {
    push_cell(ties, cell);
  }
}

// A node one ply above the leaves. Each child's value is its static score, so
// the move loop's outcome is known without sorting: the best score, with every
// move that ties it in row-major order (where a stable sort leaves them),
// unless the first of them already closes the window, which stops the loop
// after that one move. Later moves cannot move the window, as none beats it.
inline bool search_frontier(const Board& board, int32_t player, double a, double b, SearchResult& result) {
  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const bool maximising = player == BLACK;
  double best = maximising ? -INF : INF;
  CellList& ties = result.moves;
  int32_t scored = 0;
  const int32_t squares = square_diff(board.black, board.white);
  const int32_t sign = maximising ? 1 : -1;
  for (Bitboard moves = legal_mask(own, opp); moves; moves &= moves - 1, ++scored) {
    const int cell = lowest_cell(moves);
    const Bitboard flips = flip_mask(own, opp, cell);
    const Board child = after_move(board, player, cell, flips);
    record(evaluate_kernel(child.black, child.white, opponent, squares + sign * square_gain(cell, flips)), cell,
           maximising, best, ties);
  }
  g_search_stats.scored += scored;
  if (scored == 0) return false;
  const bool closed = maximising ? (best > a ? best : a) >= b : a >= (best < b ? best : b);
  if (closed) ties.count = 1;
  result.val = best;
  return true;
}

SearchResult search_node(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key) {
  SearchResult result;
  if (depth == 0) {
    result.val = evaluate_kernel(board.black, board.white, player);
    return result;
  }
  if (++g_search_stats.nodes % STOP_POLL_NODES == 0 && g_stop_check != nullptr && g_stop_check()) stop_search();

  double a = alpha;
  double b = beta;
  if (tt_probe(tt, key, depth, a, b, result.val, result.moves)) return result;

  if (depth == 1) {
    if (!search_frontier(board, player, a, b, result)) {
      result.val = evaluate_kernel(board.black, board.white, player);
      return result;
    }
    tt_store(tt, key, depth, alpha, beta, result.val, result.moves);
    return result;
  }

  Candidates cands;
  generate(board, player, key, cands);
  if (cands.count == 0) {
    result.val = evaluate_kernel(board.black, board.white, player);
    return result;
  }
  order(cands, player);

  const int32_t opponent = opponent_of(player);
  const bool maximising = player == BLACK;
  double best = maximising ? -INF : INF;
  CellList& ties = result.moves;
  for (int32_t i = 0; i < cands.count; ++i) {
    const MoveCandidate& c = cands.list[i];
    const double v = search_node(after_move(board, player, c.cell, c.flips), opponent, depth - 1, a, b, c.key).val;
    record(v, c.cell, maximising, best, ties);
    if (maximising) {
      if (v > a) a = v;
    } else if (v < b) {
      b = v;
    }
    if (a >= b) break;
  }

  tt_store(tt, key, depth, alpha, beta, best, ties);
  result.val = best;
  return result;
}

}  // namespace
}  // namespace flipstone
