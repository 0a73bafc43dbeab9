#pragma once
// The game search's keys (keys.h): fixed at compile time, so that every
// thread can read them while another redraws the minimax's, and a result
// never depends on a key drawn at run time.
#include <cstdint>

#include "keys.h"
#include "random.h"

namespace flipstone {
namespace {

constexpr uint64_t GAME_KEY_SEED = 0x5eed'f11b'570e'0001ull;

// Black to move keys 0, white to move the last draw.
constexpr KeyTable make_game_keys() {
  KeyTable k{};
  uint64_t state = GAME_KEY_SEED;
  for (int cell = 0; cell < 64; ++cell) {
    k.black[cell] = splitmix64(state);
    k.white[cell] = splitmix64(state);
    k.flip[cell] = k.black[cell] ^ k.white[cell];
  }
  k.white_to_move = k.turn = splitmix64(state);
  return k;
}
constexpr KeyTable GAME_KEYS = make_game_keys();

}  // namespace
}  // namespace flipstone
