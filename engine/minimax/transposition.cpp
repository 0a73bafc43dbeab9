#include "transposition.h"

#include "bounds.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace flipstone {

TranspositionTable tt;

namespace {

// Slot encoding. tag = flag | field << 2 with flag 1 'E', 2 'L', 3 'U' and 0
// for an empty slot (never the key: 0 is a valid key). moves[] is read as one
// little-endian 24-bit number m. A field of 0..4 is the tie-list length and m
// holds those cells, 6 bits each, the first lowest. A field of 5..63 marks a
// longer list, kept in `side` with its count: its index there is the 30-bit
// (field << 24 | m) - (5 << 24).
constexpr int INLINE_CELLS = 4;
constexpr uint32_t LONG_BASE = 5u << 24;
constexpr uint32_t MAX_SIDE = (64u << 24) - LONG_BASE;

constexpr char FLAG_CHARS[4] = {0, FLAG_EXACT, FLAG_LOWER, FLAG_UPPER};

inline uint8_t flag_of(const TTSlot& s) { return s.tag & 3; }
inline uint32_t field_of(const TTSlot& s) { return s.tag >> 2; }
inline uint32_t bytes24(const TTSlot& s) {
  return uint32_t{s.moves[0]} | uint32_t{s.moves[1]} << 8 | uint32_t{s.moves[2]} << 16;
}
inline bool is_long(const TTSlot& s) { return field_of(s) > INLINE_CELLS; }
inline uint32_t side_index(const TTSlot& s) { return (field_of(s) << 24 | bytes24(s)) - LONG_BASE; }

inline bool occupied(const TTSlot& s) { return flag_of(s) != 0; }

// The home the layout holds the key to now, under the old or the new count.
// Both are worked out and one picked without a branch: mid-growth the pick is
// a coin toss, and a mispredicted branch would stall the loads of the probes
// the processor runs ahead on.
inline size_t home_in(const TranspositionTable& t, uint64_t key) {
  const size_t home = home_of(key, t.homes);
  const size_t moved = home_of(key, t.next_homes);
  const size_t pick_moved = size_t{0} - static_cast<size_t>(home >= t.moved_from);
  return home ^ ((home ^ moved) & pick_moved);
}

// The key's slot, or the slot where it belongs in the order: the first one
// from its home that is empty or holds a larger key. Needs homes.
inline size_t find_slot(const TranspositionTable& t, uint64_t key) {
  const TTSlot* slots = t.slots.data();
  size_t i = home_in(t, key);
  while (occupied(slots[i]) && slots[i].key < key) ++i;
  return i;
}

inline bool holds(const TTSlot& s, uint64_t key) { return flag_of(s) != 0 && s.key == key; }

inline const TTSlot* find_entry(const TranspositionTable& t, uint64_t key) {
  if (t.homes == 0) return nullptr;
  const TTSlot& s = t.slots[find_slot(t, key)];
  return holds(s, key) ? &s : nullptr;
}

inline void read_moves(const TranspositionTable& t, const TTSlot& s, CellList& out) {
  if (is_long(s)) {
    const LongList& rec = t.side[side_index(s)];
    out.count = rec.count;
    for (int i = 0; i < rec.count; ++i) out.cells[i] = rec.cells[i];
    return;
  }
  const int count = static_cast<int>(field_of(s));
  uint32_t bits = bytes24(s);
  out.count = count;
  for (int i = 0; i < count; ++i, bits >>= 6) out.cells[i] = static_cast<uint8_t>(bits & 63);
}

// Growth in place. Sorted linear probing puts each entry, in key order, at
// its home or one past the entry below, whichever is higher. A step hands the
// topmost entries still under the old count to the new one: their homes rise,
// so they and the moved entries just above them that they now reach go up.
// Every place only rises, so moving them from the top down never overwrites
// an entry that has yet to move. The entries a step hands over are all those
// whose old home is at or above its new `moved_from`, so the mixed home stays
// a rising function of the key.

constexpr size_t SLOTS_PER_LINE = 64 / sizeof(TTSlot) + 1;  // 3: a prefetch per line, at worst one line twice

void finish_step(TranspositionTable& t) {
  t.homes = t.next_homes;
  t.moved_from = TT_NOT_GROWING;
}

// Moves at least `budget` slots (fewer at the array's bottom) on to the new
// count. Sizes the array first, the only step that can fail, so a failed
// allocation moves nothing.
void stretch_step(TranspositionTable& t, size_t budget) {
  const TTSlot* s = t.slots.data();
  const size_t from = t.moved_from;
  // Entries at or past `from` still under the old count overflow from below
  // it in one block; below `from` every entry is still under the old count.
  size_t top = from;
  while (occupied(s[top]) && home_of(s[top].key, t.homes) < from) ++top;
  if (top == from)
    while (top > 0 && !occupied(s[top - 1])) --top;
  if (top == 0) return finish_step(t);
  --top;

  // The entries in the `budget` slots from the top, then the rest of the
  // lowest one's home, which lie right below it (one home's entries fill the
  // slots from that home up to the last of them).
  const size_t begin = top + 1 > budget ? top + 1 - budget : 0;
  size_t lowest = begin;
  while (!occupied(s[lowest])) ++lowest;
  const size_t lowest_home = home_of(s[lowest].key, t.homes);
  while (lowest > 0 && occupied(s[lowest - 1]) && home_of(s[lowest - 1].key, t.homes) == lowest_home) --lowest;

  // New places, in key order: the new home or one past the entry below.
  t.stretch.resize(top + 1 - lowest);
  size_t place = lowest - 1;  // wraps at 0, and place + 1 is 0 again
  for (size_t i = lowest; i <= top; ++i) {
    if (!occupied(s[i])) continue;
    place = std::max(home_of(s[i].key, t.next_homes), place + 1);
    t.stretch[i - lowest] = place;
  }
  // Moved entries sit at or above their new homes, which are at least
  // `floor`, so the slots between `top` and it are empty. Those the moving
  // entries now reach each go one past the last.
  const size_t floor =
      from < t.homes ? static_cast<size_t>(static_cast<unsigned __int128>(from) * t.next_homes / t.homes) : SIZE_MAX;
  const size_t pushed_from = std::max(top + 1, floor);
  size_t pushed_end = pushed_from;
  for (; pushed_end <= place && pushed_end < t.slots.size(); ++pushed_end)
    if (occupied(s[pushed_end])) ++place;
  if (place + 2 > t.slots.size()) t.slots.resize(place + 1 + TT_TAIL_SLOTS);

  // From the top down, so no entry is overwritten before it moves.
  TTSlot* slots = t.slots.data();
  for (size_t i = pushed_end; i-- > pushed_from;) {
    if (!occupied(slots[i])) continue;
    slots[place] = slots[i];
    slots[i].tag = 0;
    --place;
  }
  for (size_t i = top + 1; i-- > lowest;) {
    if (!occupied(slots[i])) continue;
    const size_t to = t.stretch[i - lowest];
    if (to == i) continue;
    slots[to] = slots[i];
    slots[i].tag = 0;
  }
  // No entry has an old home below 0; past an empty bottom the next step ends it.
  if (lowest_home == 0) return finish_step(t);
  t.moved_from = lowest_home;
  // The next step reads the slots below and writes about as far below the
  // new places; between two steps a store's own accesses evict them.
  const size_t reach = std::min(lowest, budget);
  const size_t lowest_to = t.stretch[0];
  for (size_t k = 0; k < reach; k += SLOTS_PER_LINE) {
    __builtin_prefetch(&slots[lowest - 1 - k], 0);
    if (lowest_to > k) __builtin_prefetch(&slots[lowest_to - 1 - k], 1);
  }
}

void finish_growth(TranspositionTable& t) {
  while (t.moved_from != TT_NOT_GROWING) stretch_step(t, 4096);
}

// Starts adding homes; the stores that follow move the entries.
void grow(TranspositionTable& t) {
  if (t.homes == 0) {
    t.slots.resize(TT_FIRST_HOMES + TT_TAIL_SLOTS);
    t.homes = t.next_homes = TT_FIRST_HOMES;
    return;
  }
  finish_growth(t);
  const size_t homes = t.homes + t.homes / TT_GROWTH_DIVISOR;
  t.slots.resize(homes + TT_TAIL_SLOTS);
  t.next_homes = homes;
  t.moved_from = t.homes;
}

}  // namespace

bool tt_probe(const TranspositionTable& table, uint64_t key, int32_t depth, double& alpha, double& beta,
              double& val, CellList& moves) {
  const TTSlot* s = find_entry(table, key);
  if (s == nullptr || s->depth < depth) return false;
  if (!bound_answers(flag_of(*s), s->val, alpha, beta)) return false;
  val = s->val;
  read_moves(table, *s, moves);
  return true;
}

void tt_store(TranspositionTable& table, uint64_t key, int32_t depth, double alpha_in, double beta_in,
              double best, const CellList& moves) {
  const uint8_t flag = bound_of(best, alpha_in, beta_in);

  // Every allocation comes before a slot is written or moved, so a throw
  // leaves the stored entries as they were (a stretch step moves entries but
  // changes no answer).
  if (table.moved_from != TT_NOT_GROWING) stretch_step(table, TT_STRETCH_SLOTS);
  size_t i = 0;
  size_t gap = 0;  // a new key's entry goes to i, and the entries from i up to gap move up one
  bool fresh = true;
  if (table.homes != 0) {
    i = find_slot(table, key);
    fresh = !holds(table.slots[i], key);
    if (fresh)
      for (gap = i; occupied(table.slots[gap]);) ++gap;
  }
  if (fresh && (table.homes == 0 || (table.used + 1) * TT_LOAD_DEN > table.next_homes * TT_LOAD_NUM)) {
    grow(table);
    i = find_slot(table, key);
    for (gap = i; occupied(table.slots[gap]);) ++gap;
  }
  if (fresh && gap + 1 == table.slots.size()) table.slots.resize(table.slots.size() + TT_TAIL_SLOTS);
  const bool had_long = !fresh && is_long(table.slots[i]);
  const bool wants_long = moves.count > INLINE_CELLS;

  uint32_t packed;  // field << 24 | the 24 bits for moves[]
  if (wants_long) {
    uint32_t idx;
    if (had_long) {
      idx = side_index(table.slots[i]);
    } else if (!table.side_free.empty()) {
      idx = table.side_free.back();
      table.side_free.pop_back();
    } else {
      if (table.side.size() >= MAX_SIDE) throw std::bad_alloc();
      table.side.emplace_back();
      idx = static_cast<uint32_t>(table.side.size() - 1);
    }
    LongList& rec = table.side[idx];
    rec.count = static_cast<uint8_t>(moves.count);
    for (int k = 0; k < moves.count; ++k) rec.cells[k] = moves.cells[k];
    packed = idx + LONG_BASE;
  } else {
    if (had_long) table.side_free.push_back(side_index(table.slots[i]));
    uint32_t bits = 0;
    for (int k = 0; k < moves.count; ++k) bits |= uint32_t{moves.cells[k]} << (6 * k);
    packed = static_cast<uint32_t>(moves.count) << 24 | bits;
  }

  if (fresh && gap > i) std::memmove(&table.slots[i + 1], &table.slots[i], (gap - i) * sizeof(TTSlot));
  TTSlot& s = table.slots[i];
  s.key = key;
  s.val = best;
  s.depth = depth;
  s.tag = static_cast<uint8_t>(flag | (packed >> 24) << 2);
  s.moves[0] = static_cast<uint8_t>(packed);
  s.moves[1] = static_cast<uint8_t>(packed >> 8);
  s.moves[2] = static_cast<uint8_t>(packed >> 16);
  if (fresh) ++table.used;
}

void tt_clear(TranspositionTable& table) {
  PageArray<TTSlot>().swap(table.slots);
  table.homes = 0;
  table.next_homes = 0;
  table.moved_from = TT_NOT_GROWING;
  std::vector<size_t>().swap(table.stretch);
  std::vector<LongList>().swap(table.side);
  std::vector<uint32_t>().swap(table.side_free);
  table.used = 0;
}

bool tt_lookup(const TranspositionTable& table, uint64_t key, TTEntry& out) {
  const TTSlot* s = find_entry(table, key);
  if (s == nullptr) return false;
  out.val = s->val;
  out.flag = FLAG_CHARS[flag_of(*s)];
  out.depth = s->depth;
  read_moves(table, *s, out.moves);
  return true;
}

size_t tt_size(const TranspositionTable& table) { return table.used; }

size_t tt_bytes(const TranspositionTable& table) {
  return table.slots.capacity_bytes() + table.side.capacity() * sizeof(LongList) +
         table.side_free.capacity() * sizeof(uint32_t) + table.stretch.capacity() * sizeof(size_t);
}

}  // namespace flipstone
