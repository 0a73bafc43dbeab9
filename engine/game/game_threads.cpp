#include "game_threads.h"

#include <algorithm>
#include <new>

namespace flipstone {

namespace {

// A spinning thread's wait, which keeps its core: a yield would hand it to
// whatever else runs there, for milliseconds.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

bool posted(const GameShare& sh, uint64_t seen) {
  return sh.quit.load(std::memory_order_acquire) || sh.round.load(std::memory_order_acquire) != seen;
}

void crew_loop(GameShare* sh, int32_t searcher) {
  for (uint64_t seen = 0;;) {
    const double until = search_clock() + GAME_SPIN_SECONDS;
    for (uint32_t spins = 1; !posted(*sh, seen) && search_clock() < until; ++spins) {
      // Now and then the core goes to whoever else waits for it, such as
      // the caller between two iterations when there are more threads than cores.
      if (spins % GAME_SPINS_PER_YIELD == 0) std::this_thread::yield();
      else relax();
    }
    if (!posted(*sh, seen)) {
      std::unique_lock lock(sh->mutex);
      sh->wake.wait(lock, [&] { return posted(*sh, seen); });
    }
    if (sh->quit.load(std::memory_order_acquire)) return;
    seen = sh->round.load(std::memory_order_acquire);
    sh->work(sh->data, searcher);
    sh->running.fetch_sub(1, std::memory_order_release);
  }
}

// Wakes the helpers that sleep; taking the lock first means none is between
// its look and its wait.
void wake_all(GameShare& sh) {
  { std::lock_guard lock(sh.mutex); }
  sh.wake.notify_all();
}

// The busy slots, the helpers' states and threads; false when not one helper started.
bool open(GameShare& sh) noexcept {
  sh.opened = true;
  try {
    sh.busy_slots.reset(new std::atomic<uint64_t>[GAME_BUSY_SLOTS]());
    sh.helper_states.reset(new GameState[sh.threads - 1]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  sh.busy = sh.busy_slots.get();
  sh.helpers = sh.helper_states.get();
  for (int32_t i = 1; i < sh.threads; ++i) {
    try {
      sh.crew.emplace_back(crew_loop, &sh, i);
    } catch (...) {
      break;  // fewer searchers: the same results, later
    }
  }
  sh.helper_count = static_cast<int32_t>(sh.crew.size());
  return sh.helper_count > 0;
}

}  // namespace

GameShare::~GameShare() {
  quit.store(true, std::memory_order_release);
  wake_all(*this);
  for (std::thread& t : crew) t.join();
}

bool game_share_begin(GameState& main, uint64_t entries) noexcept {
  GameShare& sh = *main.share;
  if (!sh.opened ? !open(sh) : sh.helper_count == 0) return false;
  // Each searcher counts its new entries in at its polls; a node stores once.
  const size_t unflushed = static_cast<size_t>(sh.helper_count + 1) * (GAME_POLL_NODES + 1);
  if (!gt_share(*main.table, entries, unflushed)) return false;
  sh.table = main.table;
  sh.stop.store(false, std::memory_order_relaxed);
  sh.halted.store(false, std::memory_order_relaxed);
  sh.nodes.store(main.control.nodes, std::memory_order_relaxed);
  for (int32_t i = 0; i < sh.helper_count; ++i) {
    GameState& h = sh.helpers[i];
    h.table = main.table;
    h.share = &sh;
    h.ordered = main.ordered;
    h.pattern = main.pattern;
    h.control = GameControl{};
    h.control.clock = main.control.clock;
    h.control.share = &sh;
    h.control.polls = false;
    h.control.next_check = GAME_POLL_NODES;
  }
  GameControl& c = main.control;
  c.share = &sh;
  c.shared_nodes = c.nodes;
  c.next_check = c.nodes + GAME_POLL_NODES;
  return true;
}

void game_share_run(GameShare& sh, void (*work)(void*, int32_t) noexcept, void* data) noexcept {
  sh.work = work;
  sh.data = data;
  sh.running.store(sh.helper_count, std::memory_order_relaxed);
  sh.round.fetch_add(1, std::memory_order_release);
  wake_all(sh);
  work(data, 0);
  // The others stop within a poll of the stop flag; one that is not running
  // may need this core to get there.
  while (sh.running.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void game_share_end(GameState& main) noexcept {
  GameShare& sh = *main.share;
  GameControl& c = main.control;
  for (int32_t i = 0; i < sh.helper_count; ++i) {
    c.nodes += sh.helpers[i].control.nodes;
    c.scored += sh.helpers[i].control.scored;
  }
  c.share = nullptr;
  c.stopped = sh.halted.load(std::memory_order_relaxed);
  c.next_check = std::min(c.nodes + GAME_POLL_NODES, c.clock.node_limit);
  main.table->shared = false;
}

bool game_share_check(GameControl& c) noexcept {
  GameShare& sh = *c.share;
  const uint64_t mine = c.nodes - c.shared_nodes;
  const uint64_t total = sh.nodes.fetch_add(mine, std::memory_order_relaxed) + mine;
  gt_flush(*sh.table);
  c.shared_nodes = c.nodes;
  c.next_check = c.nodes + GAME_POLL_NODES;
  // Every searcher watches the node limit, so that it holds while the caller waits for a core.
  bool halt = total >= c.clock.node_limit;
  if (c.polls && !halt) {
    const ClockPoll poll = clock_poll(c.clock, true);
    halt = poll != ClockPoll::go;
    if (poll == ClockPoll::interrupted) c.interrupted = true;
  }
  if (halt) {
    sh.halted.store(true, std::memory_order_relaxed);
    sh.stop.store(true, std::memory_order_relaxed);
  }
  if (sh.stop.load(std::memory_order_relaxed)) c.stopped = true;
  return c.stopped;
}

}  // namespace flipstone
