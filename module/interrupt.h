#pragma once
// Ctrl-C for searches in every thread. CPython runs its signal handlers in the
// main thread only, so a search in any other thread never learns of a SIGINT,
// and the program waits for it at exit. The handler installed here counts
// each SIGINT and then passes it on to the handler it replaced (CPython's),
// so the main thread's KeyboardInterrupt is as before; a search that sees the
// count move since it began stops.
#include <cstdint>

namespace flipstone {

// Puts the counting handler in front of the SIGINT handler, when that is a
// function (neither the default nor ignored) and not already this one. Called
// at import and at a search's polls, since a later signal.signal() replaces it.
void interrupt_watch() noexcept;

// The number of SIGINTs so far: a search keeps the count it began with.
uint64_t interrupt_count() noexcept;

}  // namespace flipstone
