#include "game_table.h"

#include <cstdint>
#include <new>

#include "page_alloc.h"

namespace flipstone {

namespace {

using Slots = std::vector<GameSlot, GameSlotAllocator<GameSlot>>;

inline size_t find_slot(const Slots& slots, uint64_t key) {
  const size_t capacity = slots.size();
  size_t i = home_of(key, capacity);
  while (slots[i].flag != 0 && slots[i].key != key)
    if (++i == capacity) i = 0;
  return i;
}

// A doubled array, built whole before it replaces the old one; false when
// both would not fit in the limit or the system refuses the memory.
bool grow(GameTable& t) {
  const size_t capacity = t.slots.empty() ? GT_FIRST_CAPACITY : 2 * t.slots.size();
  if ((capacity + t.slots.size()) * sizeof(GameSlot) > t.byte_limit) return false;
  try {
    Slots bigger(capacity);  // zeroed: every slot empty
    for (const GameSlot& s : t.slots) {
      if (s.flag == 0) continue;
      size_t i = home_of(s.key, capacity);
      while (bigger[i].flag != 0)
        if (++i == capacity) i = 0;
      bigger[i] = s;
    }
    t.slots.swap(bigger);
  } catch (const std::bad_alloc&) {
    t.byte_limit = 0;  // no further attempts
    return false;
  }
  return true;
}

inline bool counts_now(const GameTable& t, const GameSlot& s) {
  return s.depth == GT_ANY_DEPTH || s.iteration == t.iteration;
}

}  // namespace

void* gt_map(size_t bytes) {
  if (bytes < HUGE_PAGE_BYTES) return ::operator new(bytes);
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
  const GameSlot& s = table.slots[find_slot(table.slots, key)];
  if (s.flag == 0) return false;
  move = s.move;
  if (s.depth < depth || !counts_now(table, s)) return false;
  depth_out = s.depth;
  if (!bound_answers(s.flag, s.val, alpha, beta)) return false;
  val = s.val;
  return true;
}

uint8_t gt_move(const GameTable& table, uint64_t key) noexcept {
  if (table.slots.empty()) return NO_CELL;
  const GameSlot& s = table.slots[find_slot(table.slots, key)];
  return s.flag == 0 ? NO_CELL : s.move;
}

void gt_store(GameTable& table, uint64_t key, int32_t depth, double alpha_in, double beta_in, double best,
              uint8_t move) noexcept {
  const uint8_t flag = bound_of(best, alpha_in, beta_in);
  if (table.slots.empty() && !grow(table)) return;
  size_t i = find_slot(table.slots, key);
  if (table.slots[i].flag == 0 && (table.used + 1) * GT_LOAD_DEN > table.slots.size() * GT_LOAD_NUM) {
    if (grow(table)) {
      i = find_slot(table.slots, key);
    } else {
      i = home_of(key, table.slots.size());
      const GameSlot& home = table.slots[i];
      // An empty home slot stays empty, so the load bound holds.
      if (home.flag == 0 || (counts_now(table, home) && home.depth > depth)) return;
    }
  }
  GameSlot& s = table.slots[i];
  if (s.flag == 0) ++table.used;
  s.key = key;
  s.val = best;
  s.depth = depth;
  s.flag = flag;
  s.move = move;
  s.iteration = table.iteration;
}

size_t gt_size(const GameTable& table) { return table.used; }

size_t gt_bytes(const GameTable& table) { return table.slots.capacity() * sizeof(GameSlot); }

}  // namespace flipstone
