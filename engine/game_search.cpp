/*
 * Runs one search call from start to finish and decides when it must stop. Each call builds its
 * own state, settles positions where the side to move has no move, and hands the rest to a
 * deepening loop built for one instruction set. That loop calls back here: game_control_arm before
 * its second iteration, then game_node_check whenever the node count reaches next_check.
 */
#include "game_search.h"

#include <algorithm>
#include <chrono>

#include "game_search_node.h"
#include "search.h"

namespace flipstone {

double game_clock() {
  // The steady clock never jumps when the system time is changed, so deadlines and durations hold.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void game_control_start(GameControl& control, const GameLimits& limits, const GameHook& hook) {
  // The reset leaves next_check at its maximum, so no node of the first iteration polls and no
  // limit can cut it short.
  control = GameControl{};
  control.start = game_clock();
  if (limits.seconds > 0) control.deadline = control.start + limits.seconds;
  if (limits.nodes > 0) control.node_limit = limits.nodes;
  control.hook = hook;
  control.next_hook = control.start + GAME_HOOK_SECONDS;
}

void game_control_arm(GameControl& control) {
  // The nearer of the two, so a node limit is met exactly: at 5000 nodes with a limit of 5500 the
  // next check is at 5500, not 6024. A limit already passed stops the search at the next node.
  control.next_check = std::min(control.nodes + GAME_POLL_NODES, control.node_limit);
}

bool game_node_check(GameControl& control) {
  control.next_check = std::min(control.nodes + GAME_POLL_NODES, control.node_limit);
  if (control.nodes >= control.node_limit) {
    control.stopped = true;
    return true;
  }
  const double now = game_clock();
  if (control.deadline > 0 && now >= control.deadline) control.stopped = true;
  // Skipped once the deadline has passed, so running out of time never counts as interrupted.
  if (!control.stopped && control.hook.stop != nullptr && now >= control.next_hook) {
    control.next_hook = now + GAME_HOOK_SECONDS;
    if (control.hook.stop(control.hook.data)) control.stopped = control.interrupted = true;
  }
  return control.stopped;
}

void game_iterate_portable(GameState& state, const Board& board, int32_t player, int32_t max_depth,
                           GameResult& result) {
  game_iterate(state, board, player, max_depth, result);
}

#if !FLIPSTONE_WIDE
void game_iterate_wide(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result) {
  game_iterate(state, board, player, max_depth, result);
}
#endif

namespace {

using Iterate = void (*)(GameState&, const Board&, int32_t, int32_t, GameResult&);

GameResult run(const Board& board, int32_t player, const GameLimits& limits, const GameHook& hook, Iterate iterate) {
  GameState state;
  // Set before the search, as the table allocates on its first store and checks this limit then.
  state.table.byte_limit = limits.table_bytes;
  game_control_start(state.control, limits, hook);
  GameResult result;
  const int32_t opponent = opponent_of(player);
  if (legal_mask(discs_of(board, player), discs_of(board, opponent)) == 0) {
    if (legal_mask(discs_of(board, opponent), discs_of(board, player)) == 0) {
      result.game_over = result.exact = true;
      result.value = final_value(popcount(board.black), popcount(board.white));
    } else {
      result.passes = true;
    }
  }
  if (!result.game_over) {
    // No line lasts longer than two plies per empty cell: a pass is always
    // followed by a move or by the end.
    const int32_t empties = 64 - popcount(board.black | board.white);
    // A depth of 0 or less still gets one iteration; with 10 empty cells any depth above 20
    // becomes 20.
    iterate(state, board, player, std::max(1, std::min(limits.depth, 2 * empties)), result);
  }
  result.interrupted = state.control.interrupted;
  // Includes the nodes of an iteration that was cut off, though value and moves come from the last
  // completed one.
  result.nodes = state.control.nodes;
  result.scored = state.control.scored;
  result.seconds = game_clock() - state.control.start;
  return result;
}

}  // namespace

GameResult game_search_portable(const Board& board, int32_t player, const GameLimits& limits, const GameHook& hook) {
  return run(board, player, limits, hook, game_iterate_portable);
}

GameResult game_search_wide(const Board& board, int32_t player, const GameLimits& limits, const GameHook& hook) {
  return run(board, player, limits, hook, game_iterate_wide);
}

GameResult game_search(const Board& board, int32_t player, const GameLimits& limits, const GameHook& hook) {
  return run(board, player, limits, hook, wide_search_available() ? game_iterate_wide : game_iterate_portable);
}

}  // namespace flipstone
