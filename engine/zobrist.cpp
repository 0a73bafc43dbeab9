#include "zobrist.h"

#include <random>

namespace flipstone {

uint64_t g_zob_b[64];
uint64_t g_zob_w[64];
uint64_t g_zob_player_b;
uint64_t g_zob_player_w;

namespace {
// Derived from the tables above whenever they are drawn: a flipped disc
// changes colour with one XOR, a move changes the side to move with one.
uint64_t g_zob_flip[64];
uint64_t g_zob_turn;
}  // namespace

uint32_t device_seed() {
  std::random_device device("default");
  return static_cast<uint32_t>(device());
}

void init_zobrist_random(uint32_t (*source)()) {
  const uint32_t seed = source();  // may throw: nothing written yet
  std::mt19937_64 gen(static_cast<uint64_t>(seed));
  for (int cell = 0; cell < 64; ++cell) {
    g_zob_b[cell] = gen();
    g_zob_w[cell] = gen();
    g_zob_flip[cell] = g_zob_b[cell] ^ g_zob_w[cell];
  }
  g_zob_player_b = gen();
  g_zob_player_w = gen();
  g_zob_turn = g_zob_player_b ^ g_zob_player_w;
}

uint64_t position_key(const Board& board, int32_t side) {
  uint64_t key = side == BLACK ? g_zob_player_b : g_zob_player_w;
  for (Bitboard m = board.black; m; m &= m - 1) key ^= g_zob_b[__builtin_ctzll(m)];
  for (Bitboard m = board.white; m; m &= m - 1) key ^= g_zob_w[__builtin_ctzll(m)];
  return key;
}

uint64_t child_key(uint64_t parent, int32_t player, int cell, Bitboard flips) {
  uint64_t key = parent ^ (player == BLACK ? g_zob_b[cell] : g_zob_w[cell]) ^ g_zob_turn;
  for (; flips; flips &= flips - 1) key ^= g_zob_flip[__builtin_ctzll(flips)];
  return key;
}

}  // namespace flipstone
