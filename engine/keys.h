#pragma once
// Position keys: the XOR of one key per disc and one for the side to move,
// updated per move. One layout and one update rule for every key table (the
// minimax's drawn keys, the game search's fixed ones).
#include <cstdint>

#include "board.h"

namespace flipstone {

using Key = uint64_t;

struct KeyTable {
  Key black[64];
  Key white[64];
  Key flip[64];  // black ^ white: a disc turned over
  Key black_to_move;
  Key white_to_move;
  Key turn;  // black_to_move ^ white_to_move: one move changes the side to move
};

namespace {

inline Key key_of(const KeyTable& keys, const Board& board, int32_t side) {
  Key key = side == BLACK ? keys.black_to_move : keys.white_to_move;
  for (Bitboard m = board.black; m; m &= m - 1) key ^= keys.black[__builtin_ctzll(m)];
  for (Bitboard m = board.white; m; m &= m - 1) key ^= keys.white[__builtin_ctzll(m)];
  return key;
}

inline Key key_after(const KeyTable& keys, Key parent, int32_t player, int cell, Bitboard flips) {
  Key key = parent ^ (player == BLACK ? keys.black[cell] : keys.white[cell]) ^ keys.turn;
  for (; flips; flips &= flips - 1) key ^= keys.flip[__builtin_ctzll(flips)];
  return key;
}

// The same discs with the other side to move.
inline Key key_passed(const KeyTable& keys, Key key) { return key ^ keys.turn; }

}  // namespace
}  // namespace flipstone
