#pragma once
// Zobrist keys of a position: the XOR of one random key per disc and one for
// the side to move.
#include "board.h"

namespace flipstone {

extern uint64_t g_zob_b[64];
extern uint64_t g_zob_w[64];
extern uint64_t g_zob_player_b;
extern uint64_t g_zob_player_w;

// One 32-bit value from the system's random device ("default" token).
uint32_t device_seed();

// Draws a fresh key set from MT19937-64 seeded with one value of `source`.
// A source that throws leaves every key as it was.
void init_zobrist_random(uint32_t (*source)() = device_seed);

uint64_t position_key(const Board& board, int32_t side);
uint64_t child_key(uint64_t parent, int32_t player, int cell, Bitboard flips);

}  // namespace flipstone
