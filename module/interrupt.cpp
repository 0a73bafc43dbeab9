/*
 * Puts a counting handler in front of the SIGINT handler already installed and passes each signal
 * on to it, so that code running without the interpreter's lock can notice Ctrl-C by comparing two
 * readings of the count.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace flipstone {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<uint64_t> g_count{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);
struct sigaction g_previous {};

extern "C" void count_then_pass_on(int signal, siginfo_t* info, void* context) {
  g_count.fetch_add(1, std::memory_order_relaxed);
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(signal, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
  }
}

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == count_then_pass_on;
}

}  // namespace

void interrupt_watch() noexcept {
  struct sigaction current {};
  // Returning when ours is already installed keeps g_previous from naming it, which would make the
  // handler call itself without end.
  if (sigaction(SIGINT, nullptr, &current) != 0 || is_ours(current)) return;
  const bool function = (current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
  if (!function) return;
  // Saved before ours goes in, because a signal may arrive at once and the handler reads it.
  g_previous = current;
  struct sigaction ours = current;
  ours.sa_flags |= SA_SIGINFO;
  ours.sa_sigaction = count_then_pass_on;
  sigaction(SIGINT, &ours, nullptr);
}

uint64_t interrupt_count() noexcept { return g_count.load(std::memory_order_relaxed); }

}  // namespace flipstone
