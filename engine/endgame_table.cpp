#include "endgame_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace flipstone {

namespace {
// A solve stores about twice as many positions per extra empty cell; slots
// beyond that would be memory spent on nothing.
constexpr int ENDGAME_TABLE_SLOTS_LOG_PER_EMPTY = 1;
constexpr int ENDGAME_TABLE_SLOTS_LOG_BASE = 4;
constexpr uintptr_t ENDGAME_HUGE_PAGE = uintptr_t{2} << 20;
}  // namespace

bool endgame_table_open(EndgameTable& table, size_t bytes, int empties) {
  const int wanted_log = std::clamp(ENDGAME_TABLE_SLOTS_LOG_BASE + ENDGAME_TABLE_SLOTS_LOG_PER_EMPTY * empties, 10, 40);
  size_t count = size_t{1} << wanted_log;
  while (count > ENDGAME_TABLE_MIN_SLOTS && count * sizeof(EndgameSlot) > bytes) count >>= 1;
  // Fresh zero pages from the kernel: only the slots a solve touches cost
  // anything. Slots are read at random, so huge pages save most TLB misses;
  // the mapping is widened to start the table on a huge-page boundary.
  for (; count >= ENDGAME_TABLE_MIN_SLOTS; count >>= 1) {
    const size_t table_bytes = count * sizeof(EndgameSlot);
    const size_t mapped = table_bytes + ENDGAME_HUGE_PAGE;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) continue;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + ENDGAME_HUGE_PAGE - 1) & ~(ENDGAME_HUGE_PAGE - 1);
    madvise(reinterpret_cast<void*>(start), table_bytes, MADV_HUGEPAGE);
    table.slots = reinterpret_cast<EndgameSlot*>(start);
    table.mask = count - 1;
    table.mapping = p;
    table.mapped_bytes = mapped;
    return true;
  }
  return false;
}

void endgame_table_close(EndgameTable& table) {
  if (table.mapping != nullptr) munmap(table.mapping, table.mapped_bytes);
  table = EndgameTable{};
}

}  // namespace flipstone
