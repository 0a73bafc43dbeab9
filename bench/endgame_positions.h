#pragma once
// The published endgame test positions #40 to #59 with their exact scores
// and every best move, typed in as facts. The published score gives cells
// left empty at the end to the winner, as the solver does.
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
    {50, "----X-----XXX----OOOXOOO-OOOXOOO-OXOXOXO-OOXXOOO--OOXO----O--O--", BLACK, "d8", 10},
    {51, "----O-X------X-----XXXO-OXXXXXOO-XXOOXOOXXOXXXOO--OOOO-O----OO--", WHITE, "e2,a3", 6},
    {52, "---X-------OX--X--XOOXXXXXXOXXXXXXXOOXXXXXXOOOXX--XO---X--------", WHITE, "a3", 0},
    {53, "----OO-----OOO---XXXXOOO--XXOOXO-XXXXXOO--OOOXOO--X-OX-O-----X--", BLACK, "d8", -2},
    {54, "--OOO---XXOO----XXXXOOOOXXXXOX--XXXOXX--XXOOO------OOO-----O----", BLACK, "c7", -2},
    {55, "--------X-X------XXXXOOOOOXOXX--OOOXXXX-OOXXXX--O-OOOX-----OO---", WHITE, "g6,b7,e2,g4", 0},
    {56, "--XXXXX---XXXX---OOOXX---OOXOX---OXXXXX-OOOOOXO----OXX----------", WHITE, "h5", 2},
    {57, "-------------------XXOOO--XXXOOO--XXOXOO-OOOXXXO--OXOO-O-OOOOO--", BLACK, "a6", -10},
    {58, "--XOOO----OOO----OOOXOO--OOOOXO--OXOXXX-OOXXXX----X-XX----------", BLACK, "g1", 4},
    {59, "-----------------------O--OOOOO---OOOOOXOOOOXXXX--XXOOXX--XX-O-X", BLACK, "h4,g8,e8", 64},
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
