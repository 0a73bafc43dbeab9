#pragma once
// What a caller may ask of any search while it runs, the three alike: the
// clock each reads, the hook that can stop it and how often it is asked.
#include <cstdint>

#include "board.h"

namespace flipstone {

// Seconds on the steady clock.
double search_clock() noexcept;

// How long between two calls of the caller's hook.
constexpr double HOOK_SECONDS = 0.01;

// What the game search and the solver return alike. The solver fills
// value, score, moves, exact, passes, game_over, interrupted, nodes and
// seconds; the game search all of them.
struct GameResult {
  double value = 0;
  int32_t score = 0;       // exact: black's final margin, the empty cells counted for the winner
  CellList moves;          // every move whose exact value is `value`, in the game search's root order
  CellList line;           // the best line from the root, PASS_CELL for a pass; at most `depth` plies
  int32_t depth = 0;       // of the deepest completed iteration; a solve: the empty cells
  bool exact = false;      // no depth limit touched it: the game's result under perfect play
  bool solved = false;     // the solver gave the value
  bool solve_stopped = false;  // a solve was begun and stopped: the value is the deepest midgame iteration's
  bool passes = false;     // the side to move has no move and the other side has
  bool game_over = false;  // neither side has a move
  bool interrupted = false;  // the hook asked to stop
  // A solve's stage, not a result: `value` is a bound the solver has proven
  // so far, +1 a lower bound for black, -1 an upper one.
  int8_t bound = 0;
  // What a solve proved of black's final margin: its score twice when exact,
  // the bounds proven before a limit stopped it otherwise; untouched (the
  // whole range) when no solve ran.
  int8_t proven_low = -64;
  int8_t proven_high = 64;
  uint64_t nodes = 0;   // the game search: nodes entered with depth left, every iteration; the solver: positions visited, every thread
  uint64_t scored = 0;  // moves generated and scored
  double seconds = 0;
};

// `stop` is called every HOOK_SECONDS or so while a search runs; returning
// true stops it, and its result says `interrupted`. `iteration`, when set, is
// called after every completed iteration of the game search with the result
// so far (nodes and seconds up to date); the solver has no iterations.
// `stage`, when set, is called by the solver each time its root proves a
// bound that narrows the ones told before: `lower` for the side to move at
// the solver's root (it gets at least `value`, by playing `cell`), else an
// upper bound (every move fails to beat it: `cell` is NO_CELL). `value` is
// black's (margin_value's scale). The last lower bound told is the score.
struct SearchHook {
  bool (*stop)(void* data) = nullptr;
  void* data = nullptr;
  void (*iteration)(void* data, const GameResult& so_far) noexcept = nullptr;
  void (*stage)(void* data, int cell, double value, bool lower) noexcept = nullptr;
};

// One call's clock and limits, read by every search's poll: the node count
// is each search's own (one counter, or the sum of its threads'), the rest
// is here.
struct SearchClock {
  double start = 0;
  double deadline = 0;  // seconds on the steady clock; 0: none
  uint64_t node_limit = UINT64_MAX;
  double next_hook = 0;
  SearchHook hook;
};

// The clock of a call begun now: `seconds` 0 or less and `nodes` 0 are no limit.
SearchClock clock_start(double seconds, uint64_t nodes, const SearchHook& hook) noexcept;

enum class ClockPoll { go, expired, interrupted };

// Looks at the deadline and, once it is due, asks the hook (only when
// `asks_hook`: of a solve's threads, one asks).
ClockPoll clock_poll(SearchClock& clock, bool asks_hook) noexcept;

}  // namespace flipstone
