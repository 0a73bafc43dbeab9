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

// One legal move of a node, scored for ordering, with what the child needs
// from it if it is searched further.
struct MoveCandidate {
  double score;  // static value after the move, used only for ordering
  uint64_t key;  // key of the position after the move
  Bitboard flips;
  Bitboard replies;  // the opponent's legal moves after the move
  int32_t squares;   // square_diff after the move
  int32_t cell;
};

struct Candidates {
  int32_t count = 0;
  MoveCandidate list[64];  // one per empty cell at most, in row-major order
};

// Every node that scores its moves passes here once, before scoring them.
inline void count_scored(const Board& board, int32_t player, Bitboard moves) {
  g_search_stats.scored += popcount(moves);
  if (g_search_stats.trace != nullptr) g_search_stats.trace(board, player, moves);
}

// The legal moves `legal` in row-major order, each scored by the static value
// of the position it leads to. `squares` is square_diff of the board.
inline void generate(const Board& board, int32_t player, uint64_t key, Bitboard legal, int32_t squares,
                     Candidates& out) {
  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const int32_t sign = player == BLACK ? 1 : -1;
  count_scored(board, player, legal);
  for (Bitboard moves = legal; moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    const Bitboard flips = flip_mask(own, opp, cell);
    const Board child = after_move(board, player, cell, flips);
    const Bitboard black_moves = legal_mask(child.black, child.white);
    const Bitboard white_moves = legal_mask(child.white, child.black);
    MoveCandidate& c = out.list[out.count];
    c.squares = squares + sign * square_gain(cell, flips);
    c.score = evaluate_kernel(child.black, child.white, opponent, c.squares, black_moves, white_moves);
    c.key = child_key(key, player, cell, flips);
    c.flips = flips;
    c.replies = opponent == BLACK ? black_moves : white_moves;
    c.cell = cell;
    ++out.count;
  }
}

// The next move in search order among those left (bits of `left`, indexes
// into the list): the best score for black, the lowest for white, the first
// in row-major order among equals. Picking one at a time gives the order a
// stable sort would, and a cut-off saves ordering the moves it skips.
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
                            SearchResult& result) {
  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const bool maximising = player == BLACK;
  double best = maximising ? -INF : INF;
  CellList& ties = result.moves;
  const int32_t sign = maximising ? 1 : -1;
  count_scored(board, player, legal);
  for (Bitboard moves = legal; moves; moves &= moves - 1) {
    const int cell = lowest_cell(moves);
    const Bitboard flips = flip_mask(own, opp, cell);
    const Board child = after_move(board, player, cell, flips);
    record(evaluate_kernel(child.black, child.white, opponent, squares + sign * square_gain(cell, flips)), cell,
           maximising, best, ties);
  }
  const bool closed = maximising ? (best > a ? best : a) >= b : a >= (best < b ? best : b);
  if (closed) ties.count = 1;
  result.val = best;
}

// A node with depth left. `legal` and `squares` are the side to move's legal
// moves and square_diff of the board, which the parent worked out while
// scoring the move that led here.
SearchResult search_node(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key,
                         Bitboard legal, int32_t squares) {
  SearchResult result;
  if (++g_search_stats.nodes % STOP_POLL_NODES == 0 && g_stop_check != nullptr && g_stop_check()) stop_search();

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
  generate(board, player, key, legal, squares, cands);

  const int32_t opponent = opponent_of(player);
  const bool maximising = player == BLACK;
  double best = maximising ? -INF : INF;
  CellList& ties = result.moves;
  for (uint64_t left = cands.count == 64 ? ~uint64_t{0} : (uint64_t{1} << cands.count) - 1; left;) {
    const int32_t next = pick(cands, left, maximising);
    left &= ~(uint64_t{1} << next);
    const MoveCandidate& c = cands.list[next];
    const double v = search_node(after_move(board, player, c.cell, c.flips), opponent, depth - 1, a, b, c.key,
                                 c.replies, c.squares)
                         .val;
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

SearchResult search_node(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key) {
  if (depth == 0) {
    SearchResult result;
    result.val = evaluate_kernel(board.black, board.white, player);
    return result;
  }
  const Bitboard legal = legal_mask(discs_of(board, player), discs_of(board, opponent_of(player)));
  return search_node(board, player, depth, alpha, beta, key, legal, square_diff(board.black, board.white));
}

}  // namespace
}  // namespace flipstone
