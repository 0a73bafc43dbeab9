#pragma once
// The game search: the engine's evaluation, move order, alpha-beta and table
// rules under the game's rules. A side without a legal move passes (one ply,
// the same discs, the other side to move); a position where neither side can
// move is final and worth final_value. Values are black's point of view.
// Everything a call uses is its own (table, keys, counters), so any number of
// calls may run at once on different threads.
#include <cstddef>
#include <cstdint>

#include "board.h"
#include "game_table.h"

namespace flipstone {

constexpr size_t GAME_TABLE_DEFAULT_BYTES = size_t{64} << 20;

// Polls for interruption: how many nodes between two looks at the clock, and
// how long between two calls of the caller's hook.
constexpr uint64_t GAME_POLL_NODES = 1024;
constexpr double GAME_HOOK_SECONDS = 0.01;

struct GameLimits {
  int32_t depth = INT32_MAX;  // plies, at least 1; more than the game can last means to its end
  double seconds = 0;         // wall-clock limit; 0 or less: none
  uint64_t nodes = 0;         // node limit; 0: none
  size_t table_bytes = GAME_TABLE_DEFAULT_BYTES;
};

// Called every GAME_HOOK_SECONDS or so while the search runs; returning true
// stops it, and the result says `interrupted`.
struct GameHook {
  bool (*stop)(void* data) = nullptr;
  void* data = nullptr;
};

struct GameResult {
  double value = 0;
  CellList moves;          // every move whose exact value is `value`, in search order
  int32_t depth = 0;       // of the deepest completed iteration
  bool exact = false;      // no depth limit touched it: the game's result under perfect play
  bool passes = false;     // the side to move has no move and the other side has
  bool game_over = false;  // neither side has a move
  bool interrupted = false;
  uint64_t nodes = 0;   // nodes entered with depth left, every iteration
  uint64_t scored = 0;  // moves generated and scored
  double seconds = 0;
};

// Iterative deepening from depth 1 up to limits.depth; the first iteration
// always completes, so a position with moves always gets some. The node
// limit is deterministic; the time limit and the hook are not.
GameResult game_search(const Board& board, int32_t player, const GameLimits& limits, const GameHook& hook = {});

// The builds behind game_search, for tests that hold them to identical
// results; without a wide build game_search_wide runs the portable one.
GameResult game_search_portable(const Board& board, int32_t player, const GameLimits& limits,
                                const GameHook& hook = {});
GameResult game_search_wide(const Board& board, int32_t player, const GameLimits& limits, const GameHook& hook = {});

// What one call owns, shared by both builds. game_node_check is called when
// the node count reaches next_check and says whether to stop.
struct GameControl {
  uint64_t nodes = 0;
  uint64_t scored = 0;
  uint64_t next_check = UINT64_MAX;
  uint64_t node_limit = UINT64_MAX;
  double start = 0;
  double deadline = 0;  // seconds on the steady clock; 0: none
  double next_hook = 0;
  GameHook hook;
  bool stopped = false;
  bool interrupted = false;
};

struct GameState {
  GameTable table;
  GameControl control;
};

// The deepening loop and everything below it, once per instruction set
// (game_search_node.h). `result` holds the root's pass or game-over state.
void game_iterate_portable(GameState& state, const Board& board, int32_t player, int32_t max_depth,
                           GameResult& result);
void game_iterate_wide(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result);

double game_clock();
void game_control_start(GameControl& control, const GameLimits& limits, const GameHook& hook);
// From the second iteration on, limits apply.
void game_control_arm(GameControl& control);
bool game_node_check(GameControl& control);

}  // namespace flipstone
