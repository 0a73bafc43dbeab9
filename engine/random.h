#pragma once
// The engine's one random generator, splitmix64: one 64-bit draw per call,
// any state a good state. constexpr, so fixed keys are drawn at compile time.
#include <cstdint>

namespace flipstone {

constexpr uint64_t GOLDEN_GAMMA = 0x9e3779b97f4a7c15ULL;

constexpr uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += GOLDEN_GAMMA);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace flipstone
