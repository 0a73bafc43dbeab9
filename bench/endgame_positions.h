#pragma once
// The published endgame test positions #40 to #49 with their exact scores
// and best moves, typed in as facts. The published score gives cells left
// empty at the end to the winner; for these ten it is also the plain final
// disc difference, which the benchmark checks for every one.
#include <cstdint>
#include <string_view>

#include "board.h"

namespace flipstone {

struct PublishedEndgame {
  int32_t number;
  std::string_view cells;  // a1 b1 ... h1 a2 ... h8: 'X' black, 'O' white, '-' empty
  int32_t player;
  std::string_view best;  // every best move, comma-separated
  int32_t score;          // for the side to move
};

inline constexpr PublishedEndgame PUBLISHED_ENDGAMES[] = {
    {40, "O--OOOOX-OOOOOOXOOXXOOOXOOXOOOXXOOOOOOXX---OOOOX----O--X--------", BLACK, "a2", 38},
    {41, "-OOOOO----OOOOX--OOOOOO-XXXXXOO--XXOOX--OOXOXX----OXXO---OOO--O-", BLACK, "h4", 0},
    {42, "--OOO-------XX-OOOOOOXOO-OOOOXOOX-OOOXXO---OOXOO---OOOXO--OOOO--", BLACK, "g2", 6},
    {43, "--XXXXX---XXXX---OOOXX---OOXXXX--OOXXXO-OOOOXOO----XOX----XXXXX-", WHITE, "g3,c7", -12},
    {44, "--O-X-O---O-XO-O-OOXXXOOOOOOXXXOOOOOXX--XXOOXO----XXXX-----XXX--", WHITE, "d2,b8", -14},
    {45, "---XXXX-X-XXXO--XXOXOO--XXXOXO--XXOXXO---OXXXOO-O-OOOO------OO--", BLACK, "b2", 6},
    {46, "---XXX----OOOX----OOOXX--OOOOXXX--OOOOXX--OXOXXX--XXOO---XXXX-O-", BLACK, "b3", -8},
    {47, "-OOOOO----OOOO---OOOOX--XXXXXX---OXOOX--OOOXOX----OOXX----XXXX--", WHITE, "g2", 4},
    {48, "-----X--X-XXX---XXXXOO--XOXOOXX-XOOXXX--XOOXX-----OOOX---XXXXXX-", WHITE, "f6", 28},
    {49, "--OX-O----XXOO--OOOOOXX-OOOOOX--OOOXOXX-OOOOXX-----OOX----X-O---", BLACK, "e1", 16},
};

inline Board published_board(std::string_view cells) {
  Board b;
  for (int i = 0; i < 64; ++i) {
    if (cells[i] == 'X') b.black |= cell_bit(i);
    if (cells[i] == 'O') b.white |= cell_bit(i);
  }
  return b;
}

inline int published_cell(std::string_view name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

}  // namespace flipstone
