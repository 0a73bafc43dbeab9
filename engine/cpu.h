#pragma once
// What the CPU offers the wide builds (builds.h picks with it).

namespace flipstone {

// The wide builds exist in this binary and this CPU has every extension they
// are compiled with.
bool wide_search_available();

// The wide builds may deposit bits (BMI2's pdep): this CPU does it in
// hardware, not in microcode, where it is slower than a loop.
bool bit_deposit_fast();

}  // namespace flipstone
