#pragma once
// The solver's table: one per call, shared by its searchers without locks.
// Every entry is a pair of bounds on a position's exact score, true at any
// time, so sharing can change the work but never a result. A slot holds
// (key ^ data, data): a slot torn by two writers fails its check and reads
// as empty. Slots pair up in buckets of two; a store replaces its own key,
// else the shallower of the two.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board.h"

namespace flipstone {

// data, 64 bits: lower + 64 (bits 0-7), upper + 64 (8-15), best move (16-23,
// PASS_CELL: none), empty cells (24-31), bit 32 set in every entry.
struct EndgameSlot {
  std::atomic<uint64_t> check;
  std::atomic<uint64_t> data;
};
static_assert(sizeof(EndgameSlot) == 16, "slot layout");

constexpr uint64_t ENDGAME_SLOT_USED = uint64_t{1} << 32;
constexpr size_t ENDGAME_TABLE_MIN_SLOTS = size_t{1} << 10;

struct EndgameTable {
  EndgameSlot* slots = nullptr;
  uint64_t mask = 0;  // slot count - 1; the count is a power of two
  void* mapping = nullptr;
  size_t mapped_bytes = 0;
};

// Up to `bytes`, and no more than a solve of `empties` cells can fill; false
// if the system refuses even the smallest table.
bool endgame_table_open(EndgameTable& table, size_t bytes, int empties);
void endgame_table_close(EndgameTable& table);

namespace {

struct EndgameBounds {
  int lower = -64;
  int upper = 64;
  int move = PASS_CELL;
};

inline void endgame_prefetch(const EndgameTable& t, uint64_t key) {
  __builtin_prefetch(t.slots + (key & t.mask & ~uint64_t{1}));
}

inline bool endgame_probe(const EndgameTable& t, uint64_t key, EndgameBounds& out) {
  const EndgameSlot* bucket = t.slots + (key & t.mask & ~uint64_t{1});
  for (int i = 0; i < 2; ++i) {
    const uint64_t data = bucket[i].data.load(std::memory_order_relaxed);
    const uint64_t check = bucket[i].check.load(std::memory_order_relaxed);
    if ((check ^ data) == key && (data & ENDGAME_SLOT_USED)) {
      out.lower = static_cast<int>(data & 0xff) - 64;
      out.upper = static_cast<int>((data >> 8) & 0xff) - 64;
      out.move = static_cast<int>((data >> 16) & 0xff);
      return true;
    }
  }
  return false;
}

// A null-window result `value` at (alpha, alpha + 1), fail-soft: above alpha
// it is a lower bound, else an upper bound. Kept with what the slot knew.
inline void endgame_store(EndgameTable& t, uint64_t key, int empties, int alpha, int value, int move) {
  EndgameSlot* bucket = t.slots + (key & t.mask & ~uint64_t{1});
  EndgameBounds b;
  int victim = -1;
  int victim_empties = 256;
  for (int i = 0; i < 2; ++i) {
    const uint64_t data = bucket[i].data.load(std::memory_order_relaxed);
    const uint64_t check = bucket[i].check.load(std::memory_order_relaxed);
    if ((check ^ data) == key && (data & ENDGAME_SLOT_USED)) {
      b.lower = static_cast<int>(data & 0xff) - 64;
      b.upper = static_cast<int>((data >> 8) & 0xff) - 64;
      b.move = static_cast<int>((data >> 16) & 0xff);
      victim = i;
      break;
    }
    const int e = (data & ENDGAME_SLOT_USED) ? static_cast<int>((data >> 24) & 0xff) : -1;
    if (e < victim_empties) victim = i, victim_empties = e;
  }
  if (value > alpha) {
    b.lower = value;
    b.move = move;
  } else {
    b.upper = value;
  }
  // Bounds from different searches of the same position stay consistent
  // unless two writers raced; the fresh one wins then.
  if (b.lower > b.upper) (value > alpha ? b.upper : b.lower) = value;
  const uint64_t data = static_cast<uint64_t>(b.lower + 64) | (static_cast<uint64_t>(b.upper + 64) << 8) |
                        (static_cast<uint64_t>(b.move) << 16) | (static_cast<uint64_t>(empties) << 24) |
                        ENDGAME_SLOT_USED;
  bucket[victim].data.store(data, std::memory_order_relaxed);
  bucket[victim].check.store(key ^ data, std::memory_order_relaxed);
}

}  // namespace
}  // namespace flipstone
