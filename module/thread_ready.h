#pragma once
// A thread's first C++ exception makes the C++ runtime allocate that
// thread's exception state, and the C library ends the whole process
// ("cannot allocate memory for thread-local data: ABORT") when that
// allocation fails. So every thread throws once at its first call into the
// module, just after a reserve of address space has been given back to the
// system, and the reserve is taken again after: a thread that first calls in
// when memory is exhausted then gets its MemoryError like any other.

namespace flipstone {

// At import, on the importing thread.
void take_address_reserve();

// First thing in every call; costs one thread-local test after the first.
void prepare_thread();

}  // namespace flipstone
