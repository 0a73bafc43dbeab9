#include "game_table.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "page_alloc.h"

namespace flipstone {

namespace {

using Slots = std::vector<GameSlot, GameSlotAllocator<GameSlot>>;

// Beside the bound's kind: no depth limit touched the entry.
constexpr uint8_t GT_LASTING = 0x80;
constexpr uint8_t GT_KIND = 0x03;

// One slot as read at once: its words loaded whole, the key recovered.
struct SlotView {
  uint64_t key;
  double val;
  int32_t depth;
  uint8_t flag;
  uint8_t move;
  uint16_t iteration;
};

// Slots and counts are never const objects: only the views of them are.
inline uint64_t load(const uint64_t& word) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_relaxed);
}

inline void save(uint64_t& word, uint64_t value) {
  std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed);
}

inline SlotView view(const GameSlot& s) {
  const uint64_t val = load(s.val);
  const uint64_t info = load(s.info);
  return {load(s.check) ^ val ^ info,
          std::bit_cast<double>(val),
          static_cast<int32_t>(static_cast<uint32_t>(info)),
          static_cast<uint8_t>(info >> 32),
          static_cast<uint8_t>(info >> 40),
          static_cast<uint16_t>(info >> 48)};
}

inline void write(GameSlot& s, const SlotView& v) {
  const uint64_t val = std::bit_cast<uint64_t>(v.val);
  const uint64_t info = uint64_t{static_cast<uint32_t>(v.depth)} | uint64_t{v.flag} << 32 | uint64_t{v.move} << 40 |
                        uint64_t{v.iteration} << 48;
  save(s.val, val);
  save(s.info, info);
  save(s.check, v.key ^ val ^ info);
}

// The slot holding `key`, or the empty one where it would go, and what it holds.
inline size_t find_slot(const Slots& slots, uint64_t key, SlotView& v) {
  const size_t capacity = slots.size();
  size_t i = home_of(key, capacity);
  for (;;) {
    v = view(slots[i]);
    if (v.flag == 0 || v.key == key) return i;
    if (++i == capacity) i = 0;
  }
}

// An array of `capacity` slots, built whole before it replaces the old one;
// false when both would not fit in the limit or the system refuses the memory.
bool grow_to(GameTable& t, size_t capacity) {
  if ((capacity + t.slots.size()) * sizeof(GameSlot) > t.byte_limit) return false;
  try {
    Slots bigger(capacity);  // zero: every slot empty
    for (const GameSlot& s : t.slots) {
      const SlotView v = view(s);
      if (v.flag == 0) continue;
      size_t i = home_of(v.key, capacity);
      while (bigger[i].info != 0)
        if (++i == capacity) i = 0;
      write(bigger[i], v);
    }
    t.slots.swap(bigger);
  } catch (const std::bad_alloc&) {
    t.byte_limit = 0;  // no further attempts
    return false;
  }
  return true;
}

bool grow(GameTable& t) { return grow_to(t, t.slots.empty() ? GT_FIRST_CAPACITY : 2 * t.slots.size()); }

inline bool lasting(const SlotView& s) { return (s.flag & GT_LASTING) != 0; }

// A shared table's new entries, this thread's since it last counted them in.
thread_local size_t unflushed = 0;

// Depth for replacement: an entry no depth limit touched is the deepest.
inline int32_t rank(int32_t depth, bool lasts) { return lasts ? GT_ANY_DEPTH : depth; }

inline bool counts_now(const GameTable& t, const SlotView& s) { return lasting(s) || s.iteration == t.iteration; }

}  // namespace

void* gt_map(size_t bytes) {
  if (bytes < HUGE_PAGE_BYTES) return std::memset(::operator new(bytes), 0, bytes);
  void* p = huge_pages_map(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void gt_unmap(void* p, size_t bytes) noexcept {
  if (bytes < HUGE_PAGE_BYTES) ::operator delete(p);
  else huge_pages_unmap(p, bytes);
}

bool gt_probe(const GameTable& table, uint64_t key, int32_t depth, double& alpha, double& beta, double& val,
              int32_t& depth_out, uint8_t& move) noexcept {
  move = NO_CELL;
  if (table.slots.empty()) return false;
  SlotView s;
  find_slot(table.slots, key, s);
  if (s.flag == 0) return false;
  move = s.move;
  // A deeper entry's value is another depth's, which searchers that share the
  // table would each see or miss by chance.
  if (lasting(s) ? s.depth > depth : s.depth != depth || s.iteration != table.iteration) return false;
  depth_out = lasting(s) ? GT_ANY_DEPTH : s.depth;
  if (!bound_answers(s.flag & GT_KIND, s.val, alpha, beta)) return false;
  val = s.val;
  return true;
}

uint8_t gt_move(const GameTable& table, uint64_t key) noexcept {
  if (table.slots.empty()) return NO_CELL;
  SlotView s;
  find_slot(table.slots, key, s);
  return s.flag == 0 ? NO_CELL : s.move;
}

void gt_store(GameTable& table, uint64_t key, int32_t depth, bool horizon, double alpha_in, double beta_in,
              double best, uint8_t move) noexcept {
  const uint8_t flag = bound_of(best, alpha_in, beta_in) | (horizon ? 0 : GT_LASTING);
  if (table.slots.empty() && (table.shared || !grow(table))) return;
  SlotView s;
  size_t i = find_slot(table.slots, key, s);
  const size_t used = std::atomic_ref<size_t>(table.used).load(std::memory_order_relaxed);
  if (s.flag == 0 && (used + 1) * GT_LOAD_DEN > table.slots.size() * GT_LOAD_NUM) {
    if (!table.shared && grow(table)) {
      i = find_slot(table.slots, key, s);
    } else {
      i = home_of(key, table.slots.size());
      const SlotView home = view(table.slots[i]);
      // An empty home slot stays empty, so the load bound holds.
      if (home.flag == 0 || (counts_now(table, home) && rank(home.depth, lasting(home)) > rank(depth, !horizon)))
        return;
      s = home;
    }
  }
  if (s.flag == 0) {
    if (table.shared) ++unflushed;
    else ++table.used;
  }
  write(table.slots[i], {key, best, depth, flag, move, table.iteration});
}

bool gt_share(GameTable& table, size_t entries, size_t unflushed_most) {
  size_t capacity = table.slots.empty() ? GT_FIRST_CAPACITY : table.slots.size();
  // No larger than growth one doubling at a time could make it.
  while ((table.used + entries) * GT_LOAD_DEN > capacity * GT_LOAD_NUM &&
         3 * capacity * sizeof(GameSlot) <= table.byte_limit)
    capacity *= 2;
  if (capacity > table.slots.size()) grow_to(table, capacity);
  // Past the load bound, the entries not yet counted must still leave empty slots.
  if (table.slots.size() * (GT_LOAD_DEN - GT_LOAD_NUM) <= 2 * unflushed_most * GT_LOAD_DEN) return false;
  table.shared = true;
  return true;
}

void gt_flush(GameTable& table) noexcept {
  std::atomic_ref<size_t>(table.used).fetch_add(unflushed, std::memory_order_relaxed);
  unflushed = 0;
}

size_t gt_size(const GameTable& table) { return table.used; }

size_t gt_bytes(const GameTable& table) { return table.slots.capacity() * sizeof(GameSlot); }

}  // namespace flipstone
