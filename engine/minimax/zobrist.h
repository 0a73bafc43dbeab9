#pragma once
// The minimax's keys (keys.h), drawn at run time from a seed.
#include "keys.h"

namespace flipstone {

extern KeyTable g_zobrist;

// One 32-bit value from the system's random device ("default" token).
uint32_t device_seed();

// Draws a fresh key set from MT19937-64 seeded with one value of `source`:
// per cell a black and a white key, then black's and white's to-move keys.
// A source that throws leaves every key as it was.
void init_zobrist_random(uint32_t (*source)() = device_seed);

Key position_key(const Board& board, int32_t side);
Key child_key(Key parent, int32_t player, int cell, Bitboard flips);

}  // namespace flipstone
