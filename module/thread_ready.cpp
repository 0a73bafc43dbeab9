#include "thread_ready.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>

namespace flipstone {
namespace {

// Enough for the runtime's few bytes of thread state and the allocator's
// bookkeeping around them, with room to spare.
constexpr size_t RESERVE_BYTES = size_t{1} << 20;

std::atomic<void*> g_reserve{nullptr};

// Initial-exec: the module's thread-local storage then sits in the static
// block that every thread gets when it starts, so reaching it (the binding
// library's own thread-locals included) never allocates.
thread_local bool t_ready __attribute__((tls_model("initial-exec"))) = false;

struct WarmUp {};

}  // namespace

void take_address_reserve() {
  // Unbacked and inaccessible: it costs address space only, which is what a
  // limit on address space runs out of.
  void* p = mmap(nullptr, RESERVE_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  void* none = nullptr;
  if (!g_reserve.compare_exchange_strong(none, p)) munmap(p, RESERVE_BYTES);
}

void prepare_thread() {
  if (t_ready) return;
  if (void* p = g_reserve.exchange(nullptr)) munmap(p, RESERVE_BYTES);
  try {
    throw WarmUp{};
  } catch (const WarmUp&) {
  }
  t_ready = true;
  take_address_reserve();  // may fail while memory is short; a later thread's first call tries again
}

}  // namespace flipstone
