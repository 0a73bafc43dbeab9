#pragma once
// The process-wide transposition table: position key -> last search result.
// No size limit and no eviction; a store overwrites its key's entry whatever
// its depth. Only init() empties it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board.h"
#include "page_alloc.h"

namespace flipstone {

// Layout: keys sit in ascending order, each at or after its home slot
// key * homes / 2^64 with no empty slot in between (linear probing kept
// sorted), so a probe stops at the first larger key. Homes lie in
// [0, homes); the slots past them take the overflow of the last homes, and the
// array always ends in an empty slot, which stops every probe.
//
// Growth: the first array has TT_FIRST_HOMES homes; a store of a new key that
// would fill more than TT_LOAD_NUM / TT_LOAD_DEN of them first adds a
// 1 / TT_GROWTH_DIVISOR share to the homes. The home of a key only moves up
// as homes are added, so the array is stretched in place, from the top down,
// TT_STRETCH_SLOTS slots per store: keys whose home under the old count is at or
// above `moved_from` sit at their places under the new count, the others
// under the old. That mixed home still rises with the key, so the layout
// stays sorted linear probing and every probe reads it as one. The array
// keeps at least one empty slot past its last entry.
constexpr size_t TT_FIRST_HOMES = 1024;
constexpr size_t TT_LOAD_NUM = 7;
constexpr size_t TT_LOAD_DEN = 8;
constexpr size_t TT_GROWTH_DIVISOR = 9;
constexpr size_t TT_TAIL_SLOTS = 64;
constexpr size_t TT_STRETCH_SLOTS = 128;  // slots one store moves on, at least, while a growth is under way

constexpr char FLAG_EXACT = 'E';
constexpr char FLAG_LOWER = 'L';  // failed high: val is a lower bound
constexpr char FLAG_UPPER = 'U';  // failed low: val is an upper bound

// One entry as the search sees it.
struct TTEntry {
  double val;
  char flag;
  int32_t depth;
  CellList moves;
};

// Packed slot, 24 bytes: key, val, depth, then flag and move count in one
// byte and three bytes of moves. Up to four cell indexes (6 bits each) sit
// inline; a longer list lives in the side store and the three bytes plus the
// count bits hold its index there.
struct TTSlot {
  uint64_t key;
  double val;
  int32_t depth;
  uint8_t tag;       // flag in the low 2 bits (0: empty slot), count or index bits above
  uint8_t moves[3];
};
static_assert(sizeof(TTSlot) == 24, "slot layout");

struct LongList {
  uint8_t count;
  uint8_t cells[63];
};

constexpr size_t TT_NOT_GROWING = SIZE_MAX;

struct TranspositionTable {
  PageArray<TTSlot> slots;
  size_t homes = 0;                    // homes of the keys not yet moved
  size_t next_homes = 0;               // homes once the growth under way is done (= homes when none is)
  size_t moved_from = TT_NOT_GROWING;  // old homes from here up are moved
  std::vector<size_t> stretch;         // one step's new places, kept for its capacity
  std::vector<LongList> side;       // tie lists longer than the inline room
  std::vector<uint32_t> side_free;  // reusable side records
  size_t used = 0;
};

extern TranspositionTable tt;

// Probe at a node of depth `depth` (never 0) with window [alpha, beta].
// Returns true when the entry answers the node: `val` and `moves` are then its
// result. Otherwise alpha and beta may have been narrowed for the search.
bool tt_probe(const TranspositionTable& table, uint64_t key, int32_t depth, double& alpha, double& beta,
              double& val, CellList& moves);

// Store a searched node's result; the flag comes from the window the node was
// called with. Throws std::bad_alloc with the table left as it was.
void tt_store(TranspositionTable& table, uint64_t key, int32_t depth, double alpha_in, double beta_in,
              double best, const CellList& moves);

// Releases every entry and the memory behind them.
void tt_clear(TranspositionTable& table);

// Inspection, for tests and benchmarks.
bool tt_lookup(const TranspositionTable& table, uint64_t key, TTEntry& out);
size_t tt_size(const TranspositionTable& table);
size_t tt_bytes(const TranspositionTable& table);

}  // namespace flipstone
