#pragma once
// Depth-limited minimax with alpha-beta, static move ordering and the
// transposition table. Values are black's point of view at every ply.
#include <cstdint>

#include "board.h"
#include "control.h"
#include "cpu.h"

namespace flipstone {

struct MinimaxResult {
  double val;
  CellList moves;  // every move whose searched value equals val, in search order
};

// Told, when set, of every node that scores its moves, with the side to move
// and its legal moves: for benchmarks.
using ScoringTrace = void (*)(const Board& board, int32_t player, Bitboard moves);

// Counters for benchmarks: nodes entered with depth left, moves scored.
struct SearchStats {
  uint64_t nodes = 0;
  uint64_t scored = 0;
  ScoringTrace trace = nullptr;
};
extern SearchStats g_search_stats;

// Stopping a search from outside: every STOP_POLL_NODES counted nodes the
// search polls g_minimax_clock as every search polls its clock (control.h),
// and when the poll says stop the search unwinds by throwing SearchStopped.
// Its module sets only the hook, which asks whether Ctrl-C came. The table
// keeps the entries of the nodes that finished; they are as valid as after a
// completed search.
struct SearchStopped {};
constexpr uint64_t STOP_POLL_NODES = 4096;  // a power of two: the test is a mask
extern SearchClock g_minimax_clock;
// Throws SearchStopped. Out of line, so that the wide build defines no type
// information of its own.
[[noreturn]] void stop_search();

// `key` is position_key(board, player). Reads the board, never changes it;
// reads and fills the process-wide table. Runs the widest build of the search
// that this CPU supports.
MinimaxResult minimax(const Board& board, int32_t player, int32_t depth, double alpha, double beta, uint64_t key);

// The builds behind minimax, for tests that hold them to identical results.
// Apart from the table of builds (builds.h): a binary that takes that table
// links every entry's object, and this module's and the package's extension
// must not hold each other's searches.
MinimaxResult minimax_portable(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                              uint64_t key);
MinimaxResult minimax_wide(const Board& board, int32_t player, int32_t depth, double alpha, double beta,
                          uint64_t key);

}  // namespace flipstone
