#include "game_table.h"

#include <new>

namespace flipstone {

namespace {

constexpr uint8_t BITS_EXACT = 1;
constexpr uint8_t BITS_LOWER = 2;
constexpr uint8_t BITS_UPPER = 3;

using Slots = std::vector<GameSlot>;

// The key's high bits pick the slot, so any capacity works.
inline size_t home_of(uint64_t key, size_t capacity) {
  return static_cast<size_t>((static_cast<unsigned __int128>(key) * capacity) >> 64);
}

// Returns the key's slot or the empty one where it would go, so callers test the flag. The array
// must not be empty.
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
  // Both arrays exist during the copy: going from 1024 to 2048 slots needs 3072 * 24 = 73728 bytes
  // within the limit.
  if ((capacity + t.slots.size()) * sizeof(GameSlot) > t.byte_limit) return false;
  try {
    Slots bigger(capacity);  // zeroed: every slot empty
    for (const GameSlot& s : t.slots) {
      if (s.flag == 0) continue;
      // Keys in the old array are distinct, so the first empty slot will do without comparing
      // keys.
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

bool gt_probe(const GameTable& table, uint64_t key, int32_t depth, double& alpha, double& beta, double& val,
              int32_t& depth_out) {
  if (table.slots.empty()) return false;
  const GameSlot& s = table.slots[find_slot(table.slots, key)];
  if (s.flag == 0 || s.depth < depth || !counts_now(table, s)) return false;
  depth_out = s.depth;
  if (s.flag != BITS_EXACT) {
    if (s.flag == BITS_UPPER) {
      if (s.val < beta) beta = s.val;
    } else if (s.val > alpha) {
      alpha = s.val;
    }
    if (!(alpha >= beta)) return false;
  }
  val = s.val;
  return true;
}

void gt_store(GameTable& table, uint64_t key, int32_t depth, double alpha_in, double beta_in, double best) {
  const uint8_t flag = best <= alpha_in ? BITS_UPPER : best >= beta_in ? BITS_LOWER : BITS_EXACT;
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
  s.iteration = table.iteration;
}

size_t gt_size(const GameTable& table) { return table.used; }

// Counts slots only, without gt_map's rounding to whole pages.
size_t gt_bytes(const GameTable& table) { return table.slots.capacity() * sizeof(GameSlot); }

}  // namespace flipstone
