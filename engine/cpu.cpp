#include "cpu.h"

namespace flipstone {
namespace {

#if FLIPSTONE_WIDE
// Every extension the wide objects are compiled with (-m flags in
// CMakeLists.txt; a test holds the two lists equal): a CPU without one would
// fault on it.
bool wide_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("lzcnt");
}
const bool g_use_wide = wide_supported();
// AMD's Zen 1 and Zen 2 run BMI2's bit deposit in microcode.
const bool g_fast_deposit = g_use_wide && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
#else
const bool g_use_wide = false;
const bool g_fast_deposit = false;
#endif

}  // namespace

bool wide_search_available() { return g_use_wide; }

bool bit_deposit_fast() { return g_fast_deposit; }

}  // namespace flipstone
