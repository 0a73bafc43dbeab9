#pragma once
// FNV-1a over the bytes fed to it: the signatures' digest of search results.
#include <cstdint>
#include <cstring>

struct Digest {
  uint64_t h = 1469598103934665603ull;
  void byte(uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  }
  void word(uint64_t w) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(w >> (8 * i)));
  }
  // A value's bits, then a move list's count and cells.
  template <class Cells>
  void value_and_moves(double value, const Cells& moves) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    word(bits);
    byte(static_cast<uint8_t>(moves.count));
    for (int32_t i = 0; i < moves.count; ++i) byte(moves.cells[i]);
  }
};
