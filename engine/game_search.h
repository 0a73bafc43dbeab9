#pragma once
// The game search: the engine's evaluation, move order, alpha-beta and table
// rules under the game's rules. A side without a legal move passes (one ply,
// the same discs, the other side to move); a position where neither side can
// move is final and worth final_value. Values are black's point of view.
// Everything a call uses is its own (table, keys, counters), so any number of
// calls may run at once on different threads.
#include <array>
#include <cstddef>
#include <cstdint>

#include "board.h"
#include "game_table.h"
#include "pattern.h"

namespace flipstone {

constexpr size_t GAME_TABLE_DEFAULT_BYTES = size_t{64} << 20;

// Polls for interruption: how many nodes between two looks at the clock, and
// how long between two calls of the caller's hook.
constexpr uint64_t GAME_POLL_NODES = 1024;
constexpr double GAME_HOOK_SECONDS = 0.01;

struct GameLimits {
  int32_t depth = INT32_MAX;  // plies, at least 1; the number of empty cells or more means to the game's end
  double seconds = 0;         // wall-clock limit; 0 or less: none
  uint64_t nodes = 0;         // node limit; 0: none
  size_t table_bytes = GAME_TABLE_DEFAULT_BYTES;
  // false: plain alpha-beta in the static order, the yardstick the ordered
  // search is held to (same values, ties and depths) and measured against
  bool ordered = true;
  // A search to the game's end goes to the endgame solver (endgame.h) when
  // it has no time or node limit, or GAME_SOLVE_EMPTIES empty cells or
  // fewer; false: always the deepening.
  bool solver = true;
  int32_t threads = 1;  // the solver's searchers; the result never depends on it
  // The learned evaluation at the leaves, which the caller keeps alive for
  // the call; null: the classic one. Move order is the classic one either way.
  const PatternWeights* pattern = nullptr;
};

// The most empty cells at which a search to the end under a time or node
// limit is handed to the solver: there its solves of seeded random games took
// 0.3 s on average (0.7 s at most) where the deepening solved none in 20 s.
constexpr int32_t GAME_SOLVE_EMPTIES = 18;
// A solve's line is followed past its first move only from this many empty
// cells on, where solving each next position takes milliseconds.
constexpr int32_t GAME_LINE_SOLVE_EMPTIES = 14;
constexpr size_t GAME_LINE_TABLE_BYTES = size_t{1} << 20;

// Iterations of the deepening before a solve: what a stopped solve returns.
constexpr int32_t GAME_SOLVE_LEAD = 2;

// Called every GAME_HOOK_SECONDS or so while the search runs; returning true
// stops it, and the result says `interrupted`.
// `iteration`, when set, is called after every completed iteration with the
// result so far (nodes and seconds up to date).
struct GameHook {
  bool (*stop)(void* data) = nullptr;
  void* data = nullptr;
  void (*iteration)(void* data, const struct GameResult& so_far) noexcept = nullptr;
};

// A pass in a line of moves.
constexpr uint8_t GAME_PASS = 64;

struct GameResult {
  double value = 0;
  CellList moves;          // every move whose exact value is `value`, in the static candidate order
  CellList line;           // the best line from the root, GAME_PASS for a pass; at most `depth` plies
  int32_t depth = 0;       // of the deepest completed iteration; a solve: the empty cells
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

// No line is longer than two plies per empty cell.
constexpr int32_t GAME_MAX_DEPTH = 120;

struct GameState {
  GameTable table;
  GameControl control;
  bool ordered = true;
  const PatternWeights* pattern = nullptr;
  // With the learned evaluation, the pattern digits of the line being
  // searched, by depth left: each move's child gets them from its parent's.
  std::array<PatternDigits, GAME_MAX_DEPTH + 1> digits;
};

// The deepening loop and everything below it, once per instruction set
// (game_search_node.h). `result` holds the root's pass or game-over state.
void game_iterate_portable(GameState& state, const Board& board, int32_t player, int32_t max_depth,
                           GameResult& result);
void game_iterate_wide(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result);

double game_clock() noexcept;
void game_control_start(GameControl& control, const GameLimits& limits, const GameHook& hook);
// From the second iteration on, limits apply.
void game_control_arm(GameControl& control) noexcept;
bool game_node_check(GameControl& control) noexcept;

}  // namespace flipstone
