#include "endgame_split.h"

#include "endgame.h"

namespace flipstone {

void endgame_split_open(EndgamePool& pool, EndgameSplit& split) {
  const std::lock_guard<std::mutex> hold(pool.lock);
  split.prev_open = nullptr;
  split.next_open = pool.open;
  if (pool.open != nullptr) pool.open->prev_open = &split;
  pool.open = &split;
  split.listed = true;
  pool.open_count.fetch_add(1, std::memory_order_relaxed);
  for (const EndgameSplit* p = split.parent; p != nullptr; p = p->parent) p->open_below.fetch_add(1);
}

void endgame_split_close(EndgamePool& pool, EndgameSplit& split) {
  const std::lock_guard<std::mutex> hold(pool.lock);
  if (!split.listed) return;
  if (split.prev_open != nullptr) split.prev_open->next_open = split.next_open;
  else pool.open = split.next_open;
  if (split.next_open != nullptr) split.next_open->prev_open = split.prev_open;
  split.listed = false;
  pool.open_count.fetch_sub(1, std::memory_order_relaxed);
  for (const EndgameSplit* p = split.parent; p != nullptr; p = p->parent) p->open_below.fetch_sub(1);
}

void endgame_split_cut(EndgamePool& pool, EndgameSplit& split) {
  split.cut.store(true);
  // Every searcher, not only the split's members: one that is not in it
  // looks at its own splits and goes on.
  for (int32_t i = 0; i < pool.count; ++i) pool.searchers[i].next_poll.store(0);
  endgame_split_close(pool, split);
}

namespace {

bool lies_under(const EndgameSplit* split, const EndgameSplit* within) {
  for (; split != nullptr; split = split->parent)
    if (split == within) return true;
  return false;
}

}  // namespace

bool endgame_split_join(EndgamePool& pool, EndgameSearcher& s, const EndgameSplit* within) {
  EndgameSplit* joined = nullptr;
  {
    const std::lock_guard<std::mutex> hold(pool.lock);
    // The split nearest the root has the most work left. Listed splits stay
    // alive while the pool's lock is held; one is joined only while it has
    // moves left, checked under its own lock.
    EndgameSplit* best = nullptr;
    for (EndgameSplit* split = pool.open; split != nullptr; split = split->next_open)
      if ((best == nullptr || split->empties > best->empties) && !split->cut.load(std::memory_order_relaxed) &&
          (within == nullptr || lies_under(split->parent, within)))
        best = split;
    if (best != nullptr) {
      const std::lock_guard<std::mutex> hold_split(best->lock);
      if (!best->cut.load(std::memory_order_relaxed) && best->next < best->count) {
        best->inside.fetch_add(1);
        joined = best;
      }
    }
  }
  if (joined == nullptr) return false;
  pool.idle.fetch_sub(1, std::memory_order_relaxed);
  joined->work(s, *joined);
  pool.idle.fetch_add(1, std::memory_order_relaxed);
  // A stop met in the split was the split's or the whole solve's; the solve's
  // is also in the shared flag.
  s.stopped = false;
  // The last touch: the owner may leave the split as soon as it sees this.
  joined->inside.fetch_sub(1, std::memory_order_release);
  return true;
}

void endgame_help(EndgameSearcher& s) {
  EndgamePool& pool = *s.shared->pool;
  pool.idle.fetch_add(1);
  int spins = 0;
  while (!pool.done.load()) {
    if (pool.open_count.load(std::memory_order_relaxed) > 0 && endgame_split_join(pool, s, nullptr)) spins = 0;
    else endgame_spin(spins);
  }
  pool.idle.fetch_sub(1);
}

}  // namespace flipstone
