#include "endgame_table.h"

#include <algorithm>
#include <cstdint>

#include "page_alloc.h"

namespace flipstone {

namespace {
// A solve stores about twice as many positions per extra empty cell; slots
// beyond that would be memory spent on nothing.
constexpr int ENDGAME_TABLE_SLOTS_LOG_PER_EMPTY = 1;
constexpr int ENDGAME_TABLE_SLOTS_LOG_BASE = 4;
}  // namespace

bool endgame_table_open(EndgameTable& table, size_t bytes, int empties) {
  const int wanted_log = std::clamp(ENDGAME_TABLE_SLOTS_LOG_BASE + ENDGAME_TABLE_SLOTS_LOG_PER_EMPTY * empties, 10, 40);
  size_t count = size_t{1} << wanted_log;
  while (count > ENDGAME_TABLE_MIN_SLOTS && count * sizeof(EndgameSlot) > bytes) count >>= 1;
  // Fresh zero pages from the kernel: only the slots a solve touches cost
  // anything, and slots are read at random, so huge pages save most TLB misses.
  for (; count >= ENDGAME_TABLE_MIN_SLOTS; count >>= 1) {
    const size_t table_bytes = count * sizeof(EndgameSlot);
    void* p = huge_pages_map(table_bytes);
    if (p == nullptr) continue;
    table.slots = static_cast<EndgameSlot*>(p);
    table.mask = count - 1;
    table.mapping = p;
    table.mapped_bytes = table_bytes;
    return true;
  }
  return false;
}

void endgame_table_close(EndgameTable& table) {
  if (table.mapping != nullptr) huge_pages_unmap(table.mapping, table.mapped_bytes);
  table = EndgameTable{};
}

}  // namespace flipstone
