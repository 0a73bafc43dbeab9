#pragma once
// The node procedure of minimax, compiled once per instruction set (see
// moves.h): search.cpp builds the portable copy, search_wide.cpp the AVX2 one.
#include "bounds.h"
#include "evaluate.h"
#include "move_order.h"
#include "search.h"
#include "transposition.h"
#include "zobrist.h"

namespace flipstone {
namespace {

// Every node that scores its moves passes here once, before scoring them.
inline void count_scored(const Board& board, int32_t player, Bitboard moves) {
  g_search_stats.scored += popcount(moves);
  if (g_search_stats.trace != nullptr) g_search_stats.trace(board, player, moves);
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
inline void search_frontier(const Board& board, int32_t player, Bitboard legal, int32_t squares, double a, double b,
                            MinimaxResult& result) {
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent_of(player));
  const bool maximising = player == BLACK;
  double best = maximising ? -INF : INF;
  CellList& ties = result.moves;
  const int32_t sign = maximising ? 1 : -1;
  count_scored(board, player, legal);
  for (Bitboard moves = legal; moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    record(score_move(board, player, own, opp, sign, squares, cell).score, cell, maximising, best, ties);
  }
  const bool closed = maximising ? (best > a ? best : a) >= b : a >= (best < b ? best : b);
  if (closed) ties.count = 1;
  result.val = best;
}

// A node with depth left. `legal` and `squares` are the side to move's legal
// moves and square_diff of the board, which the parent worked out while
// scoring the move that led here.
MinimaxResult search_node(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key,
                         Bitboard legal, int32_t squares) {
  MinimaxResult result;
  if (++g_search_stats.nodes % STOP_POLL_NODES == 0 && clock_poll(g_minimax_clock, true) != ClockPoll::go)
    stop_search();

  double a = alpha;
  double b = beta;
  if (tt_probe(tt, key, depth, a, b, result.val, result.moves)) return result;

  if (legal == 0) {
    result.val = evaluate_kernel(board.black, board.white, player);
    return result;
  }
  if (depth == 1) {
    search_frontier(board, player, legal, squares, a, b, result);
    tt_store(tt, key, depth, alpha, beta, result.val, result.moves);
    return result;
  }

  Candidates cands;
  count_scored(board, player, legal);
  generate(g_zobrist, board, player, key, legal, squares, cands);

  const int32_t opponent = opponent_of(player);
  const bool maximising = player == BLACK;
  double best = maximising ? -INF : INF;
  CellList& ties = result.moves;
  for (uint64_t left = all_candidates(cands); left;) {
    const int32_t next = pick(cands, left, maximising);
    left &= ~(uint64_t{1} << next);
    const MoveCandidate& c = cands.list[next];
    const double v = search_node(after_move(board, player, c.cell, c.flips), opponent, depth - 1, a, b, c.key,
                                 c.replies, c.squares)
                         .val;
    record(v, c.cell, maximising, best, ties);
    if (narrow_window(v, maximising, a, b)) break;
  }

  tt_store(tt, key, depth, alpha, beta, best, ties);
  result.val = best;
  return result;
}

MinimaxResult search_node(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key) {
  if (depth == 0) {
    MinimaxResult result;
    result.val = evaluate_kernel(board.black, board.white, player);
    return result;
  }
  const Bitboard legal = legal_mask(discs_of(board, player), discs_of(board, opponent_of(player)));
  return search_node(board, player, depth, alpha, beta, key, legal, square_diff(board.black, board.white));
}

}  // namespace
}  // namespace flipstone
