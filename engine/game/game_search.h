#pragma once
// The game search: the engine's evaluation, move order, alpha-beta and table
// rules under the game's rules. A side without a legal move passes (one ply,
// the same discs, the other side to move); a position where neither side can
// move is final and worth game_final_value (the empty cells go to the
// winner). Values are black's point of view.
// Everything a call uses is its own (table, keys, counters), so any number of
// calls may run at once on different threads.
#include <array>
#include <cstddef>
#include <cstdint>

#include "board.h"
#include "builds.h"
#include "control.h"
#include "game_table.h"
#include "pattern.h"

namespace flipstone {

constexpr size_t GAME_TABLE_DEFAULT_BYTES = size_t{64} << 20;

// Nodes between two looks at the clock and the hook (control.h).
constexpr uint64_t GAME_POLL_NODES = 1024;

struct GameLimits {
  int32_t depth = INT32_MAX;  // plies, at least 1; the number of empty cells or more means to the game's end
  double seconds = 0;         // wall-clock limit; 0 or less: none
  uint64_t nodes = 0;         // node limit; 0: none
  size_t table_bytes = GAME_TABLE_DEFAULT_BYTES;
  // false: plain alpha-beta in the static order, the yardstick the ordered
  // search is held to (same values, ties and depths) and measured against
  bool ordered = true;
  // A search to the game's end goes to the endgame solver (endgame.h): at
  // once without a time or node limit, once it can finish within them
  // otherwise; false: always the deepening.
  bool solver = true;
  // The searchers of the deepening and of the solver; the value, the ties
  // and `exact` never depend on it, node counts and the line may.
  int32_t threads = 1;
  // The learned evaluation at the leaves, which the caller keeps alive for
  // the call; null: the classic one. Move order is the classic one either way.
  const PatternWeights* pattern = nullptr;
};

// Under a time or node limit, a search to the game's end deepens until the
// solver can be expected to prove the outcome in what is left, then solves
// under the same clock. A solve's nodes are estimated as the deepening's nodes so far
// grown by their growth over the last two plies for each ply still to go,
// times GAME_SOLVE_NODE_SHARE; its time as those nodes at the deepening's own
// rate times GAME_SOLVE_RATE_GAIN. On the published positions #40 and #41
// the solver took 0.10 to 0.12 of the nodes so estimated, at 10 to 11 times
// the deepening's rate: both constants leave a margin of two or more.
constexpr double GAME_SOLVE_NODE_SHARE = 0.2;
constexpr double GAME_SOLVE_RATE_GAIN = 8.0;
// The deepening hands over once the solve's first tests, which prove the
// outcome (win, loss or draw), are expected to fit: this share of its
// nodes. On #40 to #48 they took 0.004 to 0.55 of the solve's time (0.92 on
// #41, a draw, whose outcome is its score); a stopped solve still says what
// it proved.
constexpr double GAME_OUTCOME_NODE_SHARE = 0.5;

// Iterations of the deepening before a solve: what a stopped solve returns.
constexpr int32_t GAME_SOLVE_LEAD = 2;

// Iterative deepening from depth 1 up to limits.depth; the first iteration
// always completes, so a position with moves always gets some. The node
// limit is deterministic; the time limit and the hook are not. Every build
// gives the same results.
GameResult game_search(const Board& board, int32_t player, const GameLimits& limits, const SearchHook& hook = {},
                       const Build& build = picked_build());

struct GameShare;

// What one call owns, shared by both builds. game_node_check is called when
// the node count reaches next_check and says whether to stop.
struct GameControl {
  uint64_t nodes = 0;
  uint64_t scored = 0;
  uint64_t next_check = UINT64_MAX;
  SearchClock clock;
  bool stopped = false;
  bool interrupted = false;
  // A search to the end under a limit: the empty cells, and the node counts
  // after the last two iterations, for the hand-over to the solver; 0: none.
  int32_t solve_empties = 0;
  uint64_t nodes_before[2] = {0, 0};
  // Several searchers (game_threads.h): what they share, this one's nodes
  // counted there so far, and whether this one reads the clock and the hook.
  GameShare* share = nullptr;
  uint64_t shared_nodes = 0;
  bool polls = true;
};

// No line is longer than two plies per empty cell.
constexpr int32_t GAME_MAX_DEPTH = 120;

struct GameState {
  GameTable* table = nullptr;  // the call's, which its searchers share
  GameControl control;
  bool ordered = true;
  const PatternWeights* pattern = nullptr;
  // The call's other searchers, when it has any (game_threads.h).
  GameShare* share = nullptr;
  // With the learned evaluation, the pattern digits of the line being
  // searched, by depth left: each move's child gets them from its parent's.
  std::array<PatternDigits, GAME_MAX_DEPTH + 1> digits;
};

// The deepening loop and everything below it, once per instruction set
// (game_search_node.h), the entries of the table of builds.
void game_iterate_portable(GameState& state, const Board& board, int32_t player, int32_t max_depth,
                           GameResult& result);
void game_iterate_wide(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result);

void game_control_start(GameControl& control, const GameLimits& limits, const SearchHook& hook);
// From the second iteration on, limits apply.
void game_control_arm(GameControl& control) noexcept;
bool game_node_check(GameControl& control) noexcept;
// After iteration `depth` of a search to the end: whether the solver can be
// expected to prove the outcome within the limits left, so the deepening ends.
bool game_hand_over(GameControl& control, int32_t depth) noexcept;

}  // namespace flipstone
