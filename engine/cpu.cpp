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
#else
const bool g_use_wide = false;
#endif

}  // namespace

bool wide_search_available() { return g_use_wide; }

}  // namespace flipstone
