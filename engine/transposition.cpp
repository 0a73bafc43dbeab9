#include "transposition.h"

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
constexpr uint8_t BITS_EXACT = 1;
constexpr uint8_t BITS_LOWER = 2;
constexpr uint8_t BITS_UPPER = 3;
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

// The key's high bits pick the home, so any number of homes works, and a
// key's home never moves down as homes are added.
inline size_t home_of(uint64_t key, size_t homes) {
  return static_cast<size_t>((static_cast<unsigned __int128>(key) * homes) >> 64);
}

// The key's slot, or the slot where it belongs in the order: the first one
// from its home that is empty or holds a larger key. Needs homes.
inline size_t find_slot(const TranspositionTable& t, uint64_t key) {
  const TTSlot* slots = t.slots.data();
  size_t i = home_of(key, t.homes);
  while (flag_of(slots[i]) != 0 && slots[i].key < key) ++i;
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

// Growth in place. Under more homes an entry at slot i goes up by the largest
// (new home - slot) among the entries of its run (its block of occupied
// slots) up to and including itself: that keeps the run in order and packed
// from its homes. Two runs with an empty slot between them stay apart under
// any larger number of homes, so each run is placed on its own, and moving
// the runs from the top of the array down never overwrites an entry that has
// yet to move.
constexpr size_t STRETCH_BLOCK = 256;

inline ptrdiff_t rise(const TTSlot* slots, size_t i, size_t homes) {
  return static_cast<ptrdiff_t>(home_of(slots[i].key, homes)) - static_cast<ptrdiff_t>(i);
}

// Moves up the run [first, last], a block of entries at a time from its top;
// a block below the first needs the largest rise of the entries under it.
void stretch_run(TTSlot* slots, size_t first, size_t last, size_t homes) {
  size_t shift[STRETCH_BLOCK];
  for (size_t end = last + 1; end > first;) {
    const size_t begin = end - first > STRETCH_BLOCK ? end - STRETCH_BLOCK : first;
    ptrdiff_t most = 0;  // the run's first entry sits at its old home, so never below 0
    for (size_t i = first; i < begin; ++i) most = std::max(most, rise(slots, i, homes));
    for (size_t i = begin; i < end; ++i) {
      most = std::max(most, rise(slots, i, homes));
      shift[i - begin] = static_cast<size_t>(most);
    }
    for (size_t i = end; i-- > begin;) {
      const size_t by = shift[i - begin];
      if (by == 0) continue;
      slots[i + by] = slots[i];
      slots[i].tag = 0;
    }
    end = begin;
  }
}

inline size_t run_start(const TTSlot* slots, size_t last) {
  while (last > 0 && flag_of(slots[last - 1]) != 0) --last;
  return last;
}

// Adds homes. Sizes the array first, the only step that can fail, so a failed
// allocation changes nothing.
void grow(TranspositionTable& t) {
  const size_t homes = t.homes == 0 ? TT_FIRST_HOMES : t.homes + t.homes / TT_GROWTH_DIVISOR;
  size_t end = t.slots.size();  // one past the last entry
  while (end > 0 && flag_of(t.slots[end - 1]) == 0) --end;
  size_t needed = homes;
  if (end > 0) {
    ptrdiff_t most = 0;
    for (size_t i = run_start(t.slots.data(), end - 1); i < end; ++i) most = std::max(most, rise(t.slots.data(), i, homes));
    needed = std::max(needed, end + static_cast<size_t>(most));
  }
  t.slots.resize(needed + TT_TAIL_SLOTS);

  TTSlot* slots = t.slots.data();
  while (end > 0) {
    const size_t first = run_start(slots, end - 1);
    stretch_run(slots, first, end - 1, homes);
    end = first;
    while (end > 0 && flag_of(slots[end - 1]) == 0) --end;
  }
  t.homes = homes;
}

}  // namespace

bool tt_probe(const TranspositionTable& table, uint64_t key, int32_t depth, double& alpha, double& beta,
              double& val, CellList& moves) {
  const TTSlot* s = find_entry(table, key);
  if (s == nullptr || s->depth < depth) return false;
  const uint8_t flag = flag_of(*s);
  if (flag != BITS_EXACT) {
    if (flag == BITS_UPPER) {
      if (s->val < beta) beta = s->val;
    } else if (s->val > alpha) {
      alpha = s->val;
    }
    if (!(alpha >= beta)) return false;  // NaN on either side: keep searching
  }
  val = s->val;
  read_moves(table, *s, moves);
  return true;
}

void tt_store(TranspositionTable& table, uint64_t key, int32_t depth, double alpha_in, double beta_in,
              double best, const CellList& moves) {
  const uint8_t flag = best <= alpha_in ? BITS_UPPER : best >= beta_in ? BITS_LOWER : BITS_EXACT;

  // Every allocation comes before a slot is written or moved, so a throw
  // leaves the stored entries as they were.
  size_t i = 0;
  size_t gap = 0;  // a new key's entry goes to i, and the entries from i up to gap move up one
  bool fresh = true;
  if (table.homes != 0) {
    i = find_slot(table, key);
    fresh = !holds(table.slots[i], key);
    if (fresh)
      for (gap = i; flag_of(table.slots[gap]) != 0;) ++gap;
  }
  if (fresh && (table.homes == 0 || (table.used + 1) * TT_LOAD_DEN > table.homes * TT_LOAD_NUM ||
                gap + 1 == table.slots.size())) {
    grow(table);
    i = find_slot(table, key);
    for (gap = i; flag_of(table.slots[gap]) != 0;) ++gap;
  }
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
         table.side_free.capacity() * sizeof(uint32_t);
}

}  // namespace flipstone
