/*
 * Turns a call's relative limits into times on the steady clock, then lets a running search poll
 * them; the deadline is tested before the hook, so a poll that finds both due reports expiry
 * without calling the hook.
 */
#include "control.h"

#include <chrono>

namespace flipstone {

double search_clock() noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SearchClock clock_start(double seconds, uint64_t nodes, const SearchHook& hook) noexcept {
  SearchClock clock;
  clock.start = search_clock();
  if (seconds > 0) clock.deadline = clock.start + seconds;
  if (nodes > 0) clock.node_limit = nodes;
  clock.hook = hook;
  clock.next_hook = clock.start + HOOK_SECONDS;
  return clock;
}

ClockPoll clock_poll(SearchClock& clock, bool asks_hook) noexcept {
  const bool hook = asks_hook && clock.hook.stop != nullptr;
  if (clock.deadline <= 0 && !hook) return ClockPoll::go;
  const double now = search_clock();
  if (clock.deadline > 0 && now >= clock.deadline) return ClockPoll::expired;
  if (hook && now >= clock.next_hook) {
    // Counted from now, not from the missed due time, so a late poll is not followed by a burst of
    // calls.
    clock.next_hook = now + HOOK_SECONDS;
    if (clock.hook.stop(clock.hook.data)) return ClockPoll::interrupted;
  }
  return ClockPoll::go;
}

}  // namespace flipstone
