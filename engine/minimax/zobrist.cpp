/*
 * Fills the one key table that position_key and child_key read; until init_zobrist_random has run
 * it is all zeros and every position gets key 0.
 */
#include "zobrist.h"

#include <random>

namespace flipstone {

KeyTable g_zobrist;

uint32_t device_seed() {
  std::random_device device("default");
  return static_cast<uint32_t>(device());
}

void init_zobrist_random(uint32_t (*source)()) {
  const uint32_t seed = source();  // may throw: nothing written yet
  std::mt19937_64 gen(static_cast<uint64_t>(seed));
  for (int cell = 0; cell < 64; ++cell) {
    g_zobrist.black[cell] = gen();
    g_zobrist.white[cell] = gen();
    // Derived without a draw, so the seed's sequence is 130 values: XORing it swaps a disc's
    // colour in either direction.
    g_zobrist.flip[cell] = g_zobrist.black[cell] ^ g_zobrist.white[cell];
  }
  g_zobrist.black_to_move = gen();
  g_zobrist.white_to_move = gen();
  g_zobrist.turn = g_zobrist.black_to_move ^ g_zobrist.white_to_move;
}

Key position_key(const Board& board, int32_t side) { return key_of(g_zobrist, board, side); }

Key child_key(Key parent, int32_t player, int cell, Bitboard flips) {
  return key_after(g_zobrist, parent, player, cell, flips);
}

}  // namespace flipstone
