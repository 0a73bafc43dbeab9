#include "transposition.h"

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

// The key's high bits pick the slot, so any capacity works.
inline size_t home_of(uint64_t key, size_t capacity) {
  return static_cast<size_t>((static_cast<unsigned __int128>(key) * capacity) >> 64);
}

// The key's slot, or the empty slot where it would go. Needs a non-empty array.
inline size_t find_slot(const SlotArray& slots, uint64_t key) {
  const size_t capacity = slots.size();
  size_t i = home_of(key, capacity);
  while (flag_of(slots[i]) != 0 && slots[i].key != key)
    if (++i == capacity) i = 0;
  return i;
}

inline const TTSlot* find_entry(const TranspositionTable& t, uint64_t key) {
  if (t.slots.empty()) return nullptr;
  const TTSlot& s = t.slots[find_slot(t.slots, key)];
  return flag_of(s) != 0 ? &s : nullptr;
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

// Builds the larger array completely before it replaces the old one, so a
// failed allocation changes nothing.
void grow(TranspositionTable& t) {
  const size_t capacity = t.slots.empty() ? TT_FIRST_CAPACITY : t.slots.size() + t.slots.size() / TT_GROWTH_DIVISOR;
  SlotArray bigger(capacity);  // zeroed: every slot empty
  for (const TTSlot& s : t.slots) {
    if (flag_of(s) == 0) continue;
    size_t i = home_of(s.key, capacity);
    while (flag_of(bigger[i]) != 0)
      if (++i == capacity) i = 0;
    bigger[i] = s;
  }
  t.slots.swap(bigger);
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

  // Every allocation comes before the slot is written, so a throw leaves the
  // stored entries as they were.
  size_t i = 0;
  if (!table.slots.empty()) i = find_slot(table.slots, key);
  if (table.slots.empty() || (flag_of(table.slots[i]) == 0 && (table.used + 1) * TT_LOAD_DEN > table.slots.size() * TT_LOAD_NUM)) {
    grow(table);
    i = find_slot(table.slots, key);
  }
  TTSlot& s = table.slots[i];
  const bool fresh = flag_of(s) == 0;
  const bool had_long = !fresh && is_long(s);
  const bool wants_long = moves.count > INLINE_CELLS;

  uint32_t packed;  // field << 24 | the 24 bits for moves[]
  if (wants_long) {
    uint32_t idx;
    if (had_long) {
      idx = side_index(s);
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
    if (had_long) table.side_free.push_back(side_index(s));
    uint32_t bits = 0;
    for (int k = 0; k < moves.count; ++k) bits |= uint32_t{moves.cells[k]} << (6 * k);
    packed = static_cast<uint32_t>(moves.count) << 24 | bits;
  }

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
  SlotArray().swap(table.slots);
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
  return table.slots.capacity() * sizeof(TTSlot) + table.side.capacity() * sizeof(LongList) +
         table.side_free.capacity() * sizeof(uint32_t);
}

}  // namespace flipstone
