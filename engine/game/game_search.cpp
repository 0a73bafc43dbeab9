#include "game_search.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "endgame/endgame.h"
#include "game_search_node.h"
#include "game_threads.h"

namespace flipstone {

void game_control_start(GameControl& control, const GameLimits& limits, const SearchHook& hook) {
  control = GameControl{};
  control.clock = clock_start(limits.seconds, limits.nodes, hook);
}

void game_control_arm(GameControl& control) noexcept {
  control.next_check = std::min(control.nodes + GAME_POLL_NODES, control.clock.node_limit);
}

bool game_node_check(GameControl& control) noexcept {
  if (control.share != nullptr) return game_share_check(control);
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
  // The solver proves the outcome first: once that fits, it is worth more than a deeper estimate.
  const double solve_nodes = done * std::pow(growth, left) * GAME_SOLVE_NODE_SHARE * GAME_OUTCOME_NODE_SHARE;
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

namespace {

using Iterate = void (*)(GameState&, const Board&, int32_t, int32_t, GameResult&);

// What is left of the call's limits for one more solve of the line after
// `spent` nodes and the time since `start`; never nothing, so a used-up
// limit stops that solve at its first look.
EndgameLimits remaining(const GameLimits& limits, double start, uint64_t spent) {
  EndgameLimits left;
  left.seconds = limits.seconds > 0 ? std::max(limits.seconds - (search_clock() - start), 1e-9) : 0;
  left.nodes = limits.nodes > 0 ? limits.nodes - std::min(limits.nodes - 1, spent) : 0;
  left.threads = limits.threads;
  left.table_bytes = limits.table_bytes;
  return left;
}

// A solve's best line to the end of the game: its first move (or pass),
// then each next position's first best move as a solve of it finds; the
// score holds along the line, and each solve after the first is of a
// position with fewer empty cells than the root. A limit or the hook that
// stops one of them ends the line there; `nodes` counts theirs. True when
// the hook stopped it.
bool solved_line(Board board, int32_t player, const GameResult& root, const GameLimits& limits,
                 const SearchHook& hook, double start, uint64_t& nodes, CellList& line) {
  line.count = 0;
  const auto solve_next = [&](GameResult& e) {
    e = endgame_solve(board, player, remaining(limits, start, nodes), hook);
    nodes += e.nodes;
    return e.exact && !e.game_over;
  };
  for (GameResult e = root;;) {
    if (e.passes) {
      // A pass's solve lists no moves: the other side's come from its own.
      push_cell(line, PASS_CELL);
      player = opponent_of(player);
      if (!solve_next(e)) return e.interrupted;
    }
    if (e.moves.count == 0) return false;
    const int cell = e.moves.cells[0];
    push_cell(line, cell);
    board = after_move(board, player, cell,
                       flip_mask(discs_of(board, player), discs_of(board, opponent_of(player)), cell));
    player = opponent_of(player);
    if (!solve_next(e)) return e.interrupted;
  }
}

// The caller's hook for a solve, with each stage of the root's solve
// handed on as an iteration whose value is the bound proven so far.
struct StageRelay {
  const SearchHook& outer;
  const GameResult& so_far;
  int32_t player;
  int32_t empties;
  double start;
};

bool relay_stop(void* data) {
  const StageRelay& r = *static_cast<StageRelay*>(data);
  return r.outer.stop(r.outer.data);
}

void relay_stage(void* data, int cell, double value, bool lower) noexcept {
  const StageRelay& r = *static_cast<StageRelay*>(data);
  GameResult stage = r.so_far;
  stage.value = value;
  stage.moves.count = stage.line.count = 0;
  // A side that must pass has no moves: the line says the pass, then the other side's move.
  if (cell != NO_CELL) {
    if (stage.passes) push_cell(stage.line, PASS_CELL);
    else push_cell(stage.moves, cell);
    push_cell(stage.line, cell);
  }
  stage.bound = (r.player == BLACK) == lower ? 1 : -1;
  stage.depth = r.empties;
  stage.seconds = search_clock() - r.start;
  r.outer.iteration(r.outer.data, stage);
}

SearchHook relayed(const SearchHook& hook, StageRelay& relay) {
  SearchHook through;
  through.data = &relay;
  if (hook.stop != nullptr) through.stop = relay_stop;
  if (hook.iteration != nullptr) through.stage = relay_stage;
  return through;
}

// The solver's answer as the deepening would give it, when it finishes
// within the limits; `result` otherwise keeps what it held. The hook hears
// of the solve's stages, its result at once, and its line once followed.
void solve(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook, int32_t empties,
           double start, GameResult& result) {
  EndgameLimits solve;
  solve.seconds = limits.seconds > 0 ? std::max(limits.seconds - result.seconds, 1e-9) : 0;
  solve.nodes = limits.nodes > 0 ? limits.nodes - std::min(limits.nodes - 1, result.nodes) : 0;
  solve.threads = limits.threads;
  solve.table_bytes = limits.table_bytes;
  // The solver's root is the other side's when this one must pass.
  const bool passes = legal_mask(discs_of(board, player), discs_of(board, opponent_of(player))) == 0;
  StageRelay relay{hook, result, passes ? opponent_of(player) : player, empties, start};
  const GameResult e = endgame_solve(board, player, solve, relayed(hook, relay));
  result.nodes += e.nodes;
  result.interrupted = e.interrupted;
  result.proven_low = e.proven_low;
  result.proven_high = e.proven_high;
  if (!e.exact) {
    result.solve_stopped = true;
    return;
  }
  result.value = e.value;
  result.moves = e.moves;
  result.exact = result.solved = true;
  if (hook.iteration != nullptr && e.moves.count > 0) {
    result.line.count = 0;
    push_cell(result.line, e.moves.cells[0]);
    result.depth = empties;
    result.seconds = search_clock() - start;
    hook.iteration(hook.data, result);
  }
  result.interrupted = solved_line(board, player, e, limits, hook, start, result.nodes, result.line);
  // A solve's depth is the empty cells, or its line where passes make it longer.
  result.depth = std::max(empties, result.line.count);
  if (hook.iteration != nullptr) hook.iteration(hook.data, result);
}

GameResult run(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook, Iterate iterate) {
  GameTable table;
  table.byte_limit = limits.table_bytes;
  GameState state;
  state.table = &table;
  // Declared after the table: its threads end before the table goes.
  std::unique_ptr<GameShare> share;
  if (limits.threads > 1) {
    share = std::make_unique<GameShare>();
    share->threads = limits.threads;
    state.share = share.get();
  }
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
      if (!result.exact && !state.control.stopped) solve(board, player, limits, hook, empties, state.control.clock.start, result);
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

GameResult game_search(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook,
                       const Build& build) {
  return run(board, player, limits, hook, build.game_iterate);
}

}  // namespace flipstone
