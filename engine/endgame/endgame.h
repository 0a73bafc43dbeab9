#pragma once
// The exact endgame solver: the game's result under perfect play, passes
// included, and every move that reaches it. Internally scores are margins
// under the game's rule (-64..64, the empty cells of a finished game go to
// its winner) for the side to move; the result carries both that score for
// black and the engine's value of it (game_final_value's scale).
// Everything a call uses is its own, so calls may run at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "board.h"
#include "builds.h"
#include "endgame_table.h"
#include "control.h"

namespace flipstone {

constexpr size_t ENDGAME_TABLE_DEFAULT_BYTES = size_t{64} << 20;

// Nodes between two looks at the clock and the hook (the hook itself is
// called every HOOK_SECONDS, as the game search calls it).
constexpr uint64_t ENDGAME_POLL_NODES = 4096;

// Beyond every score: a bound not yet proven.
constexpr int32_t EG_NO_SCORE = 65;

struct EndgameLimits {
  double seconds = 0;  // wall-clock limit; 0 or less: none
  uint64_t nodes = 0;  // node limit, over all threads; 0: none
  int32_t threads = 1;  // searchers splitting the tree, sharing one table; the result never depends on it
  size_t table_bytes = ENDGAME_TABLE_DEFAULT_BYTES;
};

// Solves `board` with `player` to move. The node limit is deterministic with
// one thread; the time limit and the hook are not. A stopped solve returns
// exact = false and no moves. Throws std::bad_alloc when not even the
// smallest table can be had, and std::system_error when a thread cannot be
// started. Every build gives the same results.
GameResult endgame_solve(const Board& board, int32_t player, const EndgameLimits& limits,
                            const SearchHook& hook = {}, const Build& build = picked_build());

struct EndgamePool;
struct EndgameSplit;

// What the searchers of one call share.
struct EndgameShared {
  EndgameTable table;
  EndgamePool* pool = nullptr;  // the helpers (threads > 1 only)
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> nodes{0};  // counted at each poll
  SearchClock clock;  // its next_hook is the first searcher's, the only one that asks the hook
  std::atomic<bool> interrupted{false};
  int32_t side = BLACK;  // to move at the root
  // Bounds on the root's score for the side to move: proven by any searcher,
  // and told to the hook's stage (a lower bound only with its move), so
  // that the hook hears each narrowing once and in order.
  std::mutex proving;
  int32_t proven_lower = -EG_NO_SCORE;
  int32_t proven_upper = EG_NO_SCORE;
  int32_t told_lower = -EG_NO_SCORE;
  int32_t told_upper = EG_NO_SCORE;
};

// One searcher. Only the first searches the root and calls the hook; the
// others help at its splits. Each counts every node, so two never share a
// cache line. A cut-off at a split sets its members' next_poll to 0, so
// that they look at once.
struct alignas(64) EndgameSearcher {
  EndgameShared* shared = nullptr;
  const EndgameSplit* split = nullptr;  // the innermost split it works in
  uint64_t nodes = 0;
  uint64_t polled = 0;  // nodes already added to shared->nodes
  std::atomic<uint64_t> next_poll{0};
  bool calls_hook = false;
  bool stopped = false;
};

// The root's moves as the driver hands them over; the search fills in the
// score and which of them reach it.
struct EndgameRoot {
  Bitboard own = 0;
  Bitboard opp = 0;
  int32_t count = 0;
  uint8_t cells[64];
  bool best[64];
  int32_t score = 0;  // for the side to move
};

// Looks at the clock, the node limit and the hook; says whether to stop.
bool endgame_poll(EndgameSearcher& s);

// Records that the root's score (for the side to move) is at least `score`,
// reached by `cell` (NO_CELL: not known), or when `lower` is false at most
// `score`; tells the hook's `stage` when that narrows what it was told.
void endgame_proved(EndgameSearcher& s, bool lower, int32_t score, int cell) noexcept;

// The search of the root, once per instruction set (endgame_search.h), the
// entries of the table of builds; false when stopped.
bool endgame_root_portable(EndgameSearcher& s, EndgameRoot& root);
bool endgame_root_wide(EndgameSearcher& s, EndgameRoot& root);

}  // namespace flipstone
