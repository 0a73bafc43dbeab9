#pragma once
// Position keys of the game search: fixed at compile time, so that every
// thread can read them while another redraws the engine's own keys, and a
// result never depends on a key drawn at run time.
#include <array>
#include <cstdint>

#include "board.h"

namespace flipstone {
namespace {

constexpr uint64_t GAME_KEY_SEED = 0x5eed'f11b'570e'0001ull;

constexpr uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

struct GameKeys {
  std::array<uint64_t, 64> black{};
  std::array<uint64_t, 64> white{};
  std::array<uint64_t, 64> flip{};  // black ^ white: a disc turned over
  uint64_t turn = 0;                // white to move
};

constexpr GameKeys make_game_keys() {
  GameKeys k;
  uint64_t state = GAME_KEY_SEED;
  for (int cell = 0; cell < 64; ++cell) {
    k.black[cell] = splitmix64(state);
    k.white[cell] = splitmix64(state);
    k.flip[cell] = k.black[cell] ^ k.white[cell];
  }
  k.turn = splitmix64(state);
  return k;
}
constexpr GameKeys GAME_KEYS = make_game_keys();

inline uint64_t game_position_key(const Board& board, int32_t side) {
  uint64_t key = side == WHITE ? GAME_KEYS.turn : 0;
  for (Bitboard m = board.black; m; m &= m - 1) key ^= GAME_KEYS.black[__builtin_ctzll(m)];
  for (Bitboard m = board.white; m; m &= m - 1) key ^= GAME_KEYS.white[__builtin_ctzll(m)];
  return key;
}

inline uint64_t game_child_key(uint64_t parent, int32_t player, int cell, Bitboard flips) {
  uint64_t key = parent ^ (player == BLACK ? GAME_KEYS.black[cell] : GAME_KEYS.white[cell]) ^ GAME_KEYS.turn;
  for (; flips; flips &= flips - 1) key ^= GAME_KEYS.flip[__builtin_ctzll(flips)];
  return key;
}

// The same discs with the other side to move.
inline uint64_t game_pass_key(uint64_t key) { return key ^ GAME_KEYS.turn; }

}  // namespace
}  // namespace flipstone
