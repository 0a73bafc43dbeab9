#pragma once
// The run-time choice between the two builds of every search (see moves.h).

namespace flipstone {

// The wide builds exist in this binary and this CPU has every extension they
// are compiled with.
bool wide_search_available();

}  // namespace flipstone
