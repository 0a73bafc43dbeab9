#include "cpu.h"

namespace flipstone {

#if FLIPSTONE_WIDE
namespace {

// Every extension the wide objects are compiled with (-m flags in
// CMakeLists.txt; a test holds the two lists equal): a CPU without one would
// fault on it.
bool wide_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("lzcnt");
}

}  // namespace

// Asked at the first call, not at load: the table of builds may be picked
// while other files' globals are still being set up.
bool wide_search_available() {
  static const bool wide = wide_supported();
  return wide;
}

// AMD's Zen 1 and Zen 2 run BMI2's bit deposit in microcode.
bool bit_deposit_fast() {
  static const bool fast = wide_search_available() && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
  return fast;
}
#else
bool wide_search_available() { return false; }
bool bit_deposit_fast() { return false; }
#endif

}  // namespace flipstone
