#include "game_search.h"

#include <algorithm>
#include <cmath>

#include "cpu.h"
#include "endgame/endgame.h"
#include "game_search_node.h"

namespace flipstone {

void game_control_start(GameControl& control, const GameLimits& limits, const SearchHook& hook) {
  control = GameControl{};
  control.clock = clock_start(limits.seconds, limits.nodes, hook);
}

void game_control_arm(GameControl& control) noexcept {
  control.next_check = std::min(control.nodes + GAME_POLL_NODES, control.clock.node_limit);
}

bool game_node_check(GameControl& control) noexcept {
  control.next_check = std::min(control.nodes + GAME_POLL_NODES, control.clock.node_limit);
  if (control.nodes >= control.clock.node_limit) {
    control.stopped = true;
    return true;
  }
  const ClockPoll poll = clock_poll(control.clock, true);
  if (poll != ClockPoll::go) control.stopped = true;
  if (poll == ClockPoll::interrupted) control.interrupted = true;
  return control.stopped;
}

bool game_hand_over(GameControl& control, int32_t depth) noexcept {
  const double done = static_cast<double>(control.nodes);
  const double two_before = static_cast<double>(control.nodes_before[0]);
  control.nodes_before[0] = control.nodes_before[1];
  control.nodes_before[1] = control.nodes;
  const int32_t left = control.solve_empties - depth;
  if (left <= 0) return true;
  // Two plies, so that the odd and even depths' different costs even out.
  if (depth < 3 || two_before <= 0) return false;
  const double growth = std::max(1.0, std::sqrt(done / two_before));
  const double solve_nodes = done * std::pow(growth, left) * GAME_SOLVE_NODE_SHARE;
  const SearchClock& clock = control.clock;
  if (clock.node_limit != UINT64_MAX && solve_nodes > static_cast<double>(clock.node_limit - control.nodes))
    return false;
  if (clock.deadline > 0) {
    const double now = search_clock();
    const double rate = done / std::max(now - clock.start, 1e-6) * GAME_SOLVE_RATE_GAIN;
    if (solve_nodes / rate > clock.deadline - now) return false;
  }
  return true;
}

void game_iterate_portable(GameState& state, const Board& board, int32_t player, int32_t max_depth,
                           GameResult& result) {
  if (state.ordered) {
    game_iterate<true>(state, board, player, max_depth, result);
  } else {
    game_iterate<false>(state, board, player, max_depth, result);
  }
}

#if !FLIPSTONE_WIDE
void game_iterate_wide(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result) {
  game_iterate_portable(state, board, player, max_depth, result);
}
#endif

namespace {

using Iterate = void (*)(GameState&, const Board&, int32_t, int32_t, GameResult&);

// A solve's best line: its first move (or pass), then, once few enough
// cells are empty for solves to be quick, each next position's first best
// move, to the end.
void solved_line(Board board, int32_t player, const GameResult& root, CellList& line) {
  line.count = 0;
  EndgameLimits quick;
  quick.table_bytes = GAME_LINE_TABLE_BYTES;
  const auto quick_enough = [&board] { return 64 - popcount(board.black | board.white) <= GAME_LINE_SOLVE_EMPTIES; };
  for (GameResult e = root;;) {
    if (e.passes) {
      push_cell(line, PASS_CELL);
      player = opponent_of(player);
      if (!quick_enough()) return;
      e = endgame_solve(board, player, quick);
    }
    if (e.moves.count == 0) return;
    const int cell = e.moves.cells[0];
    push_cell(line, cell);
    board = after_move(board, player, cell,
                       flip_mask(discs_of(board, player), discs_of(board, opponent_of(player)), cell));
    player = opponent_of(player);
    if (!quick_enough()) return;
    e = endgame_solve(board, player, quick);
    if (e.game_over) return;
  }
}

// The solver's answer as the deepening would give it, when it finishes
// within the limits; `result` otherwise keeps what it held.
void solve(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook, int32_t empties,
           GameResult& result) {
  EndgameLimits solve;
  solve.seconds = limits.seconds > 0 ? std::max(limits.seconds - result.seconds, 1e-9) : 0;
  solve.nodes = limits.nodes > 0 ? limits.nodes - std::min(limits.nodes - 1, result.nodes) : 0;
  solve.threads = limits.threads;
  solve.table_bytes = limits.table_bytes;
  const GameResult e = endgame_solve(board, player, solve, hook);
  result.nodes += e.nodes;
  result.interrupted = e.interrupted;
  if (!e.exact) {
    result.solve_stopped = true;
    return;
  }
  result.value = e.value;
  result.moves = e.moves;
  result.exact = result.solved = true;
  solved_line(board, player, e, result.line);
  // A solve's depth is the empty cells, or its line where passes make it longer.
  result.depth = std::max(empties, result.line.count);
  if (hook.iteration != nullptr) hook.iteration(hook.data, result);
}

GameResult run(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook, Iterate iterate) {
  GameState state;
  state.table.byte_limit = limits.table_bytes;
  state.ordered = limits.ordered;
  state.pattern = limits.pattern;
  game_control_start(state.control, limits, hook);
  GameResult result;
  const int32_t opponent = opponent_of(player);
  if (legal_mask(discs_of(board, player), discs_of(board, opponent)) == 0) {
    if (legal_mask(discs_of(board, opponent), discs_of(board, player)) == 0) {
      result.game_over = result.exact = true;
      result.value = game_final_value(popcount(board.black), popcount(board.white));
    } else {
      result.passes = true;
    }
  }
  if (!result.game_over) {
    // No line lasts longer than two plies per empty cell: a pass is always
    // followed by a move or by the end. A depth that reaches every empty cell
    // asks for the game's result, which passes would otherwise cut short.
    const int32_t empties = 64 - popcount(board.black | board.white);
    const bool to_end = limits.depth >= empties;
    const bool unlimited = limits.seconds <= 0 && limits.nodes == 0;
    if (to_end && limits.solver) {
      // Without limits a few quick iterations first, so that a solve stopped
      // early still has an answer to give; under limits the deepening until
      // the solver fits in what is left, and never past the empty cells.
      if (!unlimited) state.control.solve_empties = empties;
      iterate(state, board, player, unlimited ? std::min(GAME_SOLVE_LEAD, 2 * empties) : empties, result);
      result.nodes = state.control.nodes;
      result.scored = state.control.scored;
      result.interrupted = state.control.interrupted;
      result.seconds = search_clock() - state.control.clock.start;
      if (!result.exact && !state.control.stopped) solve(board, player, limits, hook, empties, result);
      result.seconds = search_clock() - state.control.clock.start;
      return result;
    }
    iterate(state, board, player, to_end ? 2 * empties : std::max(1, limits.depth), result);
  }
  result.interrupted = state.control.interrupted;
  result.nodes = state.control.nodes;
  result.scored = state.control.scored;
  result.seconds = search_clock() - state.control.clock.start;
  return result;
}

}  // namespace

GameResult game_search_portable(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook) {
  return run(board, player, limits, hook, game_iterate_portable);
}

GameResult game_search_wide(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook) {
  return run(board, player, limits, hook, game_iterate_wide);
}

GameResult game_search(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook) {
  return run(board, player, limits, hook, wide_search_available() ? game_iterate_wide : game_iterate_portable);
}

}  // namespace flipstone
