#pragma once
// The game search's table: one per call, bounded in bytes. An entry answers a
// probe at its own depth in its own iteration of the deepening; one that no
// depth limit touched answers at its depth or deeper, in any iteration. So
// every answer holds for the depth it answers, whoever stored it, and the
// searchers of one call may share the table: a full table replaces rather
// than grows, and a shared one is sized once before they start.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board.h"
#include "bounds.h"

namespace flipstone {

// The depth a probe reports for an entry that no depth limit touched.
constexpr int32_t GT_ANY_DEPTH = INT32_MAX;

// Growth: the first array has GT_FIRST_CAPACITY slots and doubles before a
// store would fill more than GT_LOAD_NUM / GT_LOAD_DEN of them, as long as the
// old and the new array together fit in the byte limit.
constexpr size_t GT_FIRST_CAPACITY = 1024;
constexpr size_t GT_LOAD_NUM = 3;
constexpr size_t GT_LOAD_DEN = 4;

// 24 bytes in three words, each read and written whole: the value's bits;
// the depth, flag (0: empty slot), best move and iteration; and the key
// mixed with both, so that a slot two searchers wrote at once reads as
// another key's.
struct GameSlot {
  uint64_t check;
  uint64_t val;
  uint64_t info;
};
static_assert(sizeof(GameSlot) == 24, "slot layout");

// Where the slots live. Probes land anywhere in the table, so with small
// pages most of them would also miss the address cache: a large table gets
// fresh mappings marked for huge pages, aligned to them. Both throw or
// release as operator new and delete do. The memory comes zeroed (every
// slot empty), and a slot is never constructed over it, so a large table's
// pages cost nothing until a store touches them (on whichever thread).
void* gt_map(size_t bytes);
void gt_unmap(void* p, size_t bytes) noexcept;

template <typename T>
struct GameSlotAllocator {
  using value_type = T;
  GameSlotAllocator() = default;
  template <typename U>
  GameSlotAllocator(const GameSlotAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(gt_map(n * sizeof(T))); }
  template <typename U>
  void construct(U*) noexcept {}
  void deallocate(T* p, size_t n) noexcept { gt_unmap(p, n * sizeof(T)); }
  bool operator==(const GameSlotAllocator&) const = default;
};

struct GameTable {
  std::vector<GameSlot, GameSlotAllocator<GameSlot>> slots;  // open addressing, linear probing
  size_t byte_limit = 0;
  uint16_t iteration = 1;  // entries of other iterations answer only when no depth limit touched them
  bool shared = false;     // several searchers store at once: no growth, `used` counted in by each now and then
  // Apart from the fields every probe reads: shared, several threads write it.
  alignas(64) size_t used = 0;
};

// As the engine's tt_probe, under the rule above. `depth_out` becomes the
// depth of the entry that answered or narrowed the window (GT_ANY_DEPTH for
// one no depth limit touched), and is left alone when none did. `move`
// becomes the entry's best move whatever its depth or iteration (a hint for
// ordering), NO_CELL without an entry.
bool gt_probe(const GameTable& table, uint64_t key, int32_t depth, double& alpha, double& beta, double& val,
              int32_t& depth_out, uint8_t& move) noexcept;

// The best move stored for `key`, NO_CELL when none is.
uint8_t gt_move(const GameTable& table, uint64_t key) noexcept;

// As the engine's tt_store; `horizon` false: no depth limit touched the
// result. When the table cannot grow within its byte limit and the key is
// new, the entry takes the key's home slot if that slot holds an entry of
// another iteration or one searched no deeper (one no depth limit touched
// counts as deepest); otherwise it is not stored. Never throws for lack of
// room inside the limit; a failed allocation of the system leaves the table
// as it was and stops its growth.
void gt_store(GameTable& table, uint64_t key, int32_t depth, bool horizon, double alpha_in, double beta_in,
              double best, uint8_t move = NO_CELL) noexcept;

// Before searchers share the table (while none runs): grows it at once to
// hold `entries` more within the load bound, as far as its byte limit allows
// (old entries kept), then marks it shared. A shared table's searchers count
// their new entries in only now and then (gt_flush), up to `unflushed_most`
// among them: false, and not shared, when the table is too small for that.
bool gt_share(GameTable& table, size_t entries, size_t unflushed_most);

// Counts the calling thread's new entries in a shared table into its size.
void gt_flush(GameTable& table) noexcept;

// Starts loading the slot a probe of `key` reads first: a node that knows its
// children's keys before it searches them hides the memory's latency.
inline void gt_prefetch(const GameTable& table, uint64_t key) noexcept {
  if (!table.slots.empty()) __builtin_prefetch(table.slots.data() + home_of(key, table.slots.size()));
}

size_t gt_size(const GameTable& table);
size_t gt_bytes(const GameTable& table);

}  // namespace flipstone
