#pragma once
// The game search's node procedure and deepening loop, compiled once per
// instruction set like the engine's (see moves.h): game_search.cpp builds the
// portable copy, game_search_wide.cpp the AVX2 one.
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "bounds.h"
#include "evaluate.h"
#include "game_keys.h"
#include "game_search.h"
#include "game_table.h"
#include "game_threads.h"
#include "move_order.h"

namespace flipstone {
namespace {

// A node's value, and whether a depth limit cut any line it rests on (if
// not, the value holds at every depth and is stored as such).
struct NodeValue {
  double val;
  bool horizon;
};

// The leaf under the game's rules (evaluate.h), by the call's evaluation; it
// rests on the depth limit unless the game is over.
inline NodeValue game_leaf(const GameState& s, const Board& board, int32_t squares, Bitboard black_moves,
                           Bitboard white_moves) {
  const bool horizon = black_moves != 0 || white_moves != 0;
  if (s.pattern != nullptr && horizon)
    return {pattern_kernel(*s.pattern, board.black, board.white, black_moves, white_moves), true};
  return {game_leaf_value(board.black, board.white, squares, black_moves, white_moves), horizon};
}

inline NodeValue game_leaf(const GameState& s, const Board& board) {
  return game_leaf(s, board, square_diff(board.black, board.white), legal_mask(board.black, board.white),
                   legal_mask(board.white, board.black));
}

// A child of a node one ply above the leaves, its learned value re-weighed
// from the node's where the move changed it.
template <bool Learned>
inline NodeValue frontier_leaf(const GameState& s, const PatternParent& parent, int32_t player, int cell,
                               const ScoredMove& m) {
  if (!Learned || (m.black_moves | m.white_moves) == 0)
    return game_leaf(s, m.child, m.squares, m.black_moves, m.white_moves);
  return {pattern_child(parent, s.digits[1], player, cell, m.flips, m.black_moves, m.white_moves), true};
}

// The learned evaluation's digits of the child a move of the node at
// `depth` leads to.
inline void child_digits(GameState& s, int32_t depth, int32_t player, int cell, Bitboard flips) {
  if (s.pattern != nullptr) pattern_move(s.digits[depth], player, cell, flips, s.digits[depth - 1]);
}

// The square classes by their weight, best first.
constexpr int32_t GAME_FRONTIER_GROUPS = 7;
constexpr std::array<Bitboard, GAME_FRONTIER_GROUPS> GAME_FRONTIER_ORDER = {
    CLASS_MASKS[0], CLASS_MASKS[2], CLASS_MASKS[3], CLASS_MASKS[6], CLASS_MASKS[5], CLASS_MASKS[1], CLASS_MASKS[4]};

// A node one ply above the leaves: its value is the best leaf, so no order.
// Ordered, the table's best move comes first and a leaf beyond the window
// ends the node, whose value is then a bound like any cut-off node's.
// Learned: s.pattern is set, and the two evaluations' frontiers are compiled
// apart, so that neither pays for the other's code.
template <bool Ordered, bool Learned>
inline NodeValue game_frontier(GameState& s, const Board& board, int32_t player, Bitboard moves, double alpha,
                               double beta, uint64_t key, bool horizon, uint8_t hint) {
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent_of(player));
  const bool maximising = player == BLACK;
  // The learned evaluation's leaves take no square sums.
  const int32_t squares = Learned ? 0 : square_diff(board.black, board.white);
  const int32_t sign = maximising ? 1 : -1;
  NodeValue r{maximising ? -INF : INF, horizon};
  int32_t scored = 0;
  int best = NO_CELL;
  int first = -1;
  if (Ordered && hint != NO_CELL && (moves & cell_bit(hint)) != 0) {
    first = hint;
    moves &= ~cell_bit(hint);
  }
  PatternParent parent;
  if constexpr (Learned) pattern_parent(*s.pattern, s.digits[1], 64 - popcount(board.black | board.white), parent);
  // Ordered, the cells of the best-valued squares come first: the first leaf
  // beyond the window ends the node.
  int32_t group = 0;
  Bitboard left = Ordered ? moves & GAME_FRONTIER_ORDER[0] : moves;
  for (;;) {
    int cell;
    if (first >= 0) {
      cell = first;
      first = -1;
    } else if (left) {
      cell = lowest_cell(left);
      left &= left - 1;
    } else if (Ordered && group + 1 < GAME_FRONTIER_GROUPS) {
      left = moves & GAME_FRONTIER_ORDER[++group];
      continue;
    } else {
      break;
    }
    ++scored;
    const ScoredMove m = score_move(board, player, own, opp, sign, squares, cell);
    const NodeValue v = frontier_leaf<Learned>(s, parent, player, cell, m);
    r.horizon |= v.horizon;
    if (maximising ? v.val > r.val : v.val < r.val) {
      r.val = v.val;
      best = cell;
    }
    if (Ordered && (maximising ? r.val >= beta : r.val <= alpha)) break;
  }
  s.control.scored += scored;
  // A search on several threads keeps the frontier out of its table (see game_node).
  if (s.share == nullptr)
    gt_store(*s.table, key, 1, r.horizon, alpha, beta, r.val, static_cast<uint8_t>(best));
  return r;
}

// std::nextafter, inline: a window is set up for nearly every move searched.
inline double next_double(double x, double to) {
  if (x != x || to != to) return x + to;
  if (x == to) return to;
  if (x == 0) return std::copysign(std::numeric_limits<double>::denorm_min(), to);
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  return std::bit_cast<double>((x < to) == (x > 0) ? bits + 1 : bits - 1);
}

// The narrowest window that tells whether a child beats `bound` for the side
// to move: no double lies strictly inside it, so the child's value either
// proves that it does not or is searched again with the node's own window.
inline void null_window(double bound, bool maximising, double& lo, double& hi) {
  lo = maximising ? bound : next_double(bound, -INF);
  hi = maximising ? next_double(bound, INF) : bound;
}

// A searcher's sign in a node of a shared iteration with plies enough left,
// taken down when it leaves (its key stays if another's replaced it).
struct BusyMark {
  std::atomic<uint64_t>* slot = nullptr;
  uint64_t key = 0;
  BusyMark() = default;
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;
  ~BusyMark() {
    uint64_t mine = key;
    if (slot != nullptr) slot->compare_exchange_strong(mine, 0, std::memory_order_relaxed);
  }
};

inline std::atomic<uint64_t>& busy_slot(const GameShare& share, uint64_t key) {
  return share.busy[key & (GAME_BUSY_SLOTS - 1)];
}

inline bool is_busy(const GameShare& share, uint64_t key) {
  return busy_slot(share, key).load(std::memory_order_relaxed) == key;
}

inline void busy_mark(BusyMark& mark, GameShare* share, int32_t depth, uint64_t key) {
  if (share == nullptr || depth < GAME_BUSY_DEPTH) return;
  mark.slot = &busy_slot(*share, key);
  mark.key = key;
  mark.slot->store(key, std::memory_order_relaxed);
}

// From this depth left, a node looks its children up before searching any.
constexpr int32_t GAME_ETC_DEPTH = 5;

// The minimax's node steps (probe, generate, order, recurse with cut-offs,
// store) with a pass where the side to move has no move. A stopped search returns
// at once from every node and stores nothing more.
//
// Ordered, the node tries the table's best move first, then the static
// order, and searches every move after the first with a null window, again
// with the full one when it beats the best so far.
// Alpha-beta's value does not depend on the order, so a fixed depth returns
// what the plain search (Ordered false) does, with fewer nodes.
template <bool Ordered>
NodeValue game_node(GameState& s, const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                    uint64_t key) {
  if (depth == 0) return game_leaf(s, board);
  GameControl& control = s.control;
  if (++control.nodes >= control.next_check && game_node_check(control)) return {0, true};

  NodeValue r;
  double a = alpha;
  double b = beta;
  // A window narrowed by an entry that rests on a depth limit makes this
  // node rest on it too.
  int32_t entry_depth = GT_ANY_DEPTH;
  uint8_t hint = NO_CELL;
  // A search on several threads neither stores nor looks up the nodes one
  // ply above the leaves, in any iteration: they are most of the nodes, so
  // their entries crowd out the deeper ones and would make most of the
  // traffic between cores. On four threads at depth 12: 0.75 of the nodes in
  // 0.55 of the time. (One thread would gain as much, at other node counts.)
  const bool frontier_kept_out = depth == 1 && s.share != nullptr;
  const bool answered = !frontier_kept_out && gt_probe(*s.table, key, depth, a, b, r.val, entry_depth, hint);
  r.horizon = entry_depth != GT_ANY_DEPTH;
  if (answered) return r;

  const int32_t opponent = opponent_of(player);
  const Bitboard own = discs_of(board, player);
  const Bitboard opp = discs_of(board, opponent);
  const Bitboard moves = legal_mask(own, opp);
  if (moves == 0) {
    if (legal_mask(opp, own) == 0) return {game_final_value(popcount(board.black), popcount(board.white)), false};
    if (s.pattern != nullptr) s.digits[depth - 1] = s.digits[depth];
    NodeValue v = game_node<Ordered>(s, board, opponent, depth - 1, a, b, key_passed(GAME_KEYS, key));
    v.horizon |= r.horizon;
    return v;
  }
  if (depth == 1)
    return s.pattern != nullptr
               ? game_frontier<Ordered, true>(s, board, player, moves, alpha, beta, key, r.horizon, hint)
               : game_frontier<Ordered, false>(s, board, player, moves, alpha, beta, key, r.horizon, hint);

  const bool maximising = player == BLACK;
  r.val = maximising ? -INF : INF;
  int best = NO_CELL;
  bool first = true;
  Bitboard rest = moves;
  BusyMark mark;
  busy_mark(mark, control.share, depth, key);
  // The table's move before any other is scored: when it cuts the node off,
  // the others are never generated.
  if (Ordered && hint != NO_CELL && (moves & cell_bit(hint)) != 0) {
    const Bitboard flips = flip_mask(own, opp, hint);
    child_digits(s, depth, player, hint, flips);
    const NodeValue v = game_node<Ordered>(s, after_move(board, player, hint, flips), opponent, depth - 1, a, b,
                                           key_after(GAME_KEYS, key, player, hint, flips));
    if (control.stopped) return {0, true};
    first = false;
    r.horizon |= v.horizon;
    r.val = v.val;
    best = hint;
    rest &= ~cell_bit(hint);
    if (narrow_window(v.val, maximising, a, b) || rest == 0) {
      gt_store(*s.table, key, depth, r.horizon, alpha, beta, r.val, hint);
      return r;
    }
  }

  Candidates cands;
  // Several searchers neither store nor look up the nodes next to the leaves: nothing to prefetch there.
  if (Ordered && (depth > 2 || s.share == nullptr))
    generate(GAME_KEYS, board, player, key, rest, square_diff(board.black, board.white), cands,
             [&s](Key child) { gt_prefetch(*s.table, child); });
  else
    generate(GAME_KEYS, board, player, key, rest, square_diff(board.black, board.white), cands);
  control.scored += cands.count;
  if constexpr (Ordered) {
    // A child the table already holds beyond the window ends the node unsearched.
    if (depth >= GAME_ETC_DEPTH)
      for (int32_t i = 0; i < cands.count; ++i) {
        double lo = a, hi = b, val = 0;
        int32_t child_depth = GT_ANY_DEPTH;
        uint8_t child_move;
        if (!gt_probe(*s.table, cands.list[i].key, depth - 1, lo, hi, val, child_depth, child_move)) continue;
        if (maximising ? val < b : val > a) continue;
        r.horizon |= child_depth != GT_ANY_DEPTH;
        if (maximising ? val > r.val : val < r.val) {
          r.val = val;
          best = cands.list[i].cell;
        }
        gt_store(*s.table, key, depth, r.horizon, alpha, beta, r.val, static_cast<uint8_t>(best));
        return r;
      }
  }

  // True once the node is cut off or stopped.
  const auto search_move = [&](int32_t next) {
    const MoveCandidate& c = cands.list[next];
    const Board child = after_move(board, player, c.cell, c.flips);
    child_digits(s, depth, player, c.cell, c.flips);
    NodeValue v;
    if (!Ordered || first) {
      v = game_node<Ordered>(s, child, opponent, depth - 1, a, b, c.key);
    } else {
      double lo, hi;
      null_window(maximising ? a : b, maximising, lo, hi);
      v = game_node<Ordered>(s, child, opponent, depth - 1, lo, hi, c.key);
      if (!control.stopped && (maximising ? v.val >= hi && v.val < b : v.val <= lo && v.val > a)) {
        const bool horizon = v.horizon;
        v = game_node<Ordered>(s, child, opponent, depth - 1, a, b, c.key);
        v.horizon |= horizon;
      }
    }
    if (control.stopped) return true;
    first = false;
    r.horizon |= v.horizon;
    if (maximising ? v.val > r.val : v.val < r.val) {
      r.val = v.val;
      best = c.cell;
    }
    return narrow_window(v.val, maximising, a, b);
  };
  // Shared, a move whose child another searcher is in waits for the others.
  const GameShare* defers = depth - 1 >= GAME_BUSY_DEPTH ? control.share : nullptr;
  int32_t deferred[64];
  int32_t deferred_count = 0;
  bool done = false;
  for (uint64_t left = all_candidates(cands); left && !done;) {
    const int32_t next = pick(cands, left, maximising);
    left &= ~(uint64_t{1} << next);
    if (defers != nullptr && !first && is_busy(*defers, cands.list[next].key)) {
      deferred[deferred_count++] = next;
      continue;
    }
    done = search_move(next);
  }
  for (int32_t k = 0; k < deferred_count && !done; ++k) done = search_move(deferred[k]);
  if (control.stopped) return {0, true};
  gt_store(*s.table, key, depth, r.horizon, alpha, beta, r.val, static_cast<uint8_t>(best));
  return r;
}

struct RootIteration {
  double value;
  CellList moves;
  bool horizon;
};

// Half the width of the window the first root move gets from the second
// iteration on, centred on the last iteration's value; a value outside it
// is searched again with the full window.
constexpr double GAME_ASPIRATION = 50.0;

// One iteration at the root, over the moves in `order` (indexes into the
// static candidate list). The first move gets the full window (ordered: an
// aspiration window around `guess`, widened when it fails), so its value is
// exact; every later one a window around the best value so far that holds
// that value alone, so a result inside it proves a tie and one above it
// (below, for white) is searched again for its exact value. The ties are
// therefore exact, never bounds that happen to equal the best, and they are
// reported in the static order whatever order searched them.
template <bool Ordered>
inline bool game_root(GameState& s, const Board& board, int32_t player, const Candidates& cands,
                      const int32_t* order, int32_t depth, double guess, bool guessed, RootIteration& out) {
  const int32_t opponent = opponent_of(player);
  const bool maximising = player == BLACK;
  bool tied[64] = {};
  out.horizon = false;
  if (s.pattern != nullptr) pattern_digits(board.black, board.white, s.digits[depth]);
  // A move after the first against the best so far; false when stopped.
  const auto later = [&](int32_t i) {
    const MoveCandidate& c = cands.list[i];
    const Board child = after_move(board, player, c.cell, c.flips);
    child_digits(s, depth, player, c.cell, c.flips);
    const double lo = next_double(out.value, -INF);
    const double hi = next_double(out.value, INF);
    NodeValue v = game_node<Ordered>(s, child, opponent, depth - 1, lo, hi, c.key);
    if (s.control.stopped) return false;
    out.horizon |= v.horizon;
    if (v.val > lo && v.val < hi) {
      tied[i] = true;
      return true;
    }
    if (maximising ? v.val <= lo : v.val >= hi) return true;
    // Better: its exact value, from the window beyond the old best, or from
    // the full window should the table's bounds disagree with that window.
    v = game_node<Ordered>(s, child, opponent, depth - 1, maximising ? out.value : -INF,
                           maximising ? INF : out.value, c.key);
    if (s.control.stopped) return false;
    out.horizon |= v.horizon;
    if (maximising ? v.val <= out.value : v.val >= out.value) {
      v = game_node<Ordered>(s, child, opponent, depth - 1, -INF, INF, c.key);
      if (s.control.stopped) return false;
      out.horizon |= v.horizon;
    }
    if (v.val == out.value) {
      tied[i] = true;
    } else if (maximising ? v.val > out.value : v.val < out.value) {
      out.value = v.val;
      for (bool& t : tied) t = false;
      tied[i] = true;
    }
    return true;
  };
  {
    const int32_t i = order[0];
    const MoveCandidate& c = cands.list[i];
    const Board child = after_move(board, player, c.cell, c.flips);
    child_digits(s, depth, player, c.cell, c.flips);
    NodeValue v{0, false};
    bool searched = false;
    if (Ordered && guessed) {
      const double lo = guess - GAME_ASPIRATION;
      const double hi = guess + GAME_ASPIRATION;
      v = game_node<Ordered>(s, child, opponent, depth - 1, lo, hi, c.key);
      if (s.control.stopped) return false;
      searched = v.val > lo && v.val < hi;
      out.horizon = v.horizon;
    }
    if (!searched) {
      const bool horizon = out.horizon;
      v = game_node<Ordered>(s, child, opponent, depth - 1, -INF, INF, c.key);
      if (s.control.stopped) return false;
      out.horizon = v.horizon || horizon;
    }
    out.value = v.val;
    tied[i] = true;
  }
  // Whatever order they are tested in, each later move ends up below, tied
  // with or above the final best: the ties do not depend on the order.
  const GameShare* defers = depth - 1 >= GAME_BUSY_DEPTH ? s.control.share : nullptr;
  int32_t deferred[64];
  int32_t deferred_count = 0;
  for (int32_t k = 1; k < cands.count; ++k) {
    if (defers != nullptr && is_busy(*defers, cands.list[order[k]].key)) {
      deferred[deferred_count++] = order[k];
      continue;
    }
    if (!later(order[k])) return false;
  }
  for (int32_t k = 0; k < deferred_count; ++k)
    if (!later(deferred[k])) return false;
  out.moves.count = 0;
  for (int32_t i = 0; i < cands.count; ++i)
    if (tied[i]) push_cell(out.moves, cands.list[i].cell);
  return true;
}

// The best line from the root as the table holds it: each position's
// stored best move while it is legal there, a pass where the side to move
// has none, up to `length` plies or the game's end.
inline void game_line(const GameTable& table, const Board& root, int32_t player, int first, int32_t length,
                      CellList& line) {
  line.count = 0;
  Board board = root;
  uint64_t key = key_of(GAME_KEYS, board, player);
  for (int cell = first; line.count < length;) {
    const Bitboard own = discs_of(board, player);
    const Bitboard opp = discs_of(board, opponent_of(player));
    const Bitboard legal = legal_mask(own, opp);
    if (legal == 0) {
      if (legal_mask(opp, own) == 0) return;
      push_cell(line, PASS_CELL);
      key = key_passed(GAME_KEYS, key);
    } else {
      if (cell == NO_CELL || (legal & cell_bit(cell)) == 0) return;
      const Bitboard flips = flip_mask(own, opp, cell);
      push_cell(line, cell);
      key = key_after(GAME_KEYS, key, player, cell, flips);
      board = after_move(board, player, cell, flips);
    }
    player = opponent_of(player);
    cell = gt_move(table, key);
  }
}

// One iteration at the root on every searcher of the call.
template <bool Ordered>
struct SharedRoot {
  GameState& main;
  const Board& board;
  int32_t player;
  const Candidates& cands;
  const int32_t* order;
  int32_t depth;
  double guess;
  RootIteration out{};
  std::atomic<int32_t> winner{-1};
};

template <bool Ordered>
void shared_root_work(void* data, int32_t searcher) noexcept {
  SharedRoot<Ordered>& w = *static_cast<SharedRoot<Ordered>*>(data);
  GameState& s = searcher == 0 ? w.main : w.main.share->helpers[searcher - 1];
  // A helper that wakes after the iteration is over has nothing to add.
  if (w.main.share->stop.load(std::memory_order_relaxed)) return;
  RootIteration it{};
  if (game_root<Ordered>(s, w.board, w.player, w.cands, w.order, w.depth, w.guess, true, it)) {
    int32_t none = -1;
    if (w.winner.compare_exchange_strong(none, searcher)) w.out = it;
  }
  w.main.share->stop.store(true, std::memory_order_relaxed);
  gt_flush(*s.table);
}

// False when the limits or the hook stopped every searcher first.
template <bool Ordered>
inline bool shared_root(GameState& s, const Board& board, int32_t player, const Candidates& cands,
                        const int32_t* order, int32_t depth, double guess, RootIteration& out) {
  SharedRoot<Ordered> w{s, board, player, cands, order, depth, guess};
  game_share_run(*s.share, shared_root_work<Ordered>, &w);
  game_share_end(s);
  if (w.winner.load() < 0) return false;
  out = w.out;
  return true;
}

// Deepening from 1 to max_depth; stops early once an iteration's result
// rests on no depth limit, as every deeper one would return the same.
// Ordered, each iteration tries the last one's first best move first.
template <bool Ordered>
inline void game_iterate(GameState& s, const Board& board, int32_t player, int32_t max_depth, GameResult& result) {
  const uint64_t key = key_of(GAME_KEYS, board, player);
  Candidates cands;
  int32_t order[64];
  if (!result.passes) {
    generate(GAME_KEYS, board, player, key, legal_mask(discs_of(board, player), discs_of(board, opponent_of(player))),
             square_diff(board.black, board.white), cands);
    sort_candidates(cands, player == BLACK);
    for (int32_t i = 0; i < cands.count; ++i) order[i] = i;
  }
  uint64_t last_nodes = 0;
  for (int32_t depth = 1; depth <= max_depth; ++depth) {
    if (depth == 2) game_control_arm(s.control);
    const uint64_t nodes_before = s.control.nodes;
    s.table->iteration = static_cast<uint16_t>(depth);
    ++s.control.nodes;
    RootIteration it{};
    if (result.passes) {
      if (s.pattern != nullptr) pattern_digits(board.black, board.white, s.digits[depth - 1]);
      const NodeValue v =
          game_node<Ordered>(s, board, opponent_of(player), depth - 1, -INF, INF, key_passed(GAME_KEYS, key));
      if (s.control.stopped) break;
      it.value = v.val;
      it.moves.count = 0;
      it.horizon = v.horizon;
    } else {
      s.control.scored += cands.count;
      // Every searcher once the iterations are long enough to pay for waking them.
      const bool shared = s.share != nullptr && last_nodes >= GAME_SHARE_NODES &&
                          game_share_begin(s, last_nodes * GAME_SHARE_GROWTH);
      if (shared ? !shared_root<Ordered>(s, board, player, cands, order, depth, result.value, it)
                 : !game_root<Ordered>(s, board, player, cands, order, depth, result.value, depth > 1, it))
        break;
      if constexpr (Ordered) {
        // The first best move leads the next iteration; the rest keep their order.
        int32_t lead = 0;
        while (cands.list[order[lead]].cell != it.moves.cells[0]) ++lead;
        const int32_t moved = order[lead];
        for (; lead > 0; --lead) order[lead] = order[lead - 1];
        order[0] = moved;
      }
    }
    result.value = it.value;
    result.moves = it.moves;
    result.depth = depth;
    result.exact = !it.horizon;
    game_line(*s.table, board, player, result.passes ? NO_CELL : it.moves.cells[0], depth, result.line);
    if (s.control.clock.hook.iteration != nullptr) {
      result.nodes = s.control.nodes;
      result.seconds = search_clock() - s.control.clock.start;
      s.control.clock.hook.iteration(s.control.clock.hook.data, result);
    }
    // Stopped after one searcher finished the iteration: nothing deeper.
    if (result.exact || s.control.stopped) break;
    last_nodes = s.control.nodes - nodes_before;
    if (s.control.solve_empties > 0 && game_hand_over(s.control, depth)) break;
  }
}

}  // namespace
}  // namespace flipstone
