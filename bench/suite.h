#pragma once
// The fixed benchmark and signature suite: the start position and twelve
// positions from seeded random legal play (8 to 40 plies; a side without a
// move passed). They are written out rather than regenerated so that they
// never change when the engine or a random library does. bench/module_bench.py
// reads the same table from this file.
#include <cstdint>
#include <string_view>
#include <vector>

#include "board.h"

namespace flipstone {

// 64 cells in row-major order: '.' empty, 'X' black, 'O' white.
struct SuiteEntry {
  std::string_view cells;
  int32_t player;
};

inline constexpr SuiteEntry SUITE[] = {
    {"...........................OX......XO...........................", 1},  // start
    {".....................O....XXO......XOX.....XO.....XX.......X....", 1},  // 8 plies
    {".............O.....X.O.....XXO.O...XXXOO.....X.O......X.........", 2},  // 11
    {".X........XXXX....OOXX.....OOO.....XXOO.....XO..................", 1},  // 14
    {"............X.....XXX....OXXOO...OXXO....XOOOX..XO......O.......", 2},  // 17
    {"..........OX.X....OXX......OO......OOO....OXXOOO..XXX.OX..O...O.", 1},  // 20
    {"..OX.....X.O.....XXOOOO..X.XO....XXXXXX.XXXO......OO.....X.O....", 2},  // 23
    {".O.......OOOO....OOO.O.....OX.O..XXXXOO..XXXOX..X.XO.OX...O.X...", 1},  // 26
    {"...O..O..X.O..OXXXXOOOOOXXOOXOO....OX.OO..XXOX...X.X..X........X", 2},  // 29
    {"..O..OX....OXO.X....XXXOOO.XXXOXOOXOOOOXOXOO..OXX.OO.....O......", 1},  // 32
    {"X..XO...XX.OX...XXXOXX..XOOXX...OO.XX....OXOOXOO.XO.OOX....OOOXX", 2},  // 35
    {".X......XXXO..OXXX.XOOOOXXOOXXOO.XOOXOO..OOXOXXO.OOO.O.X.X..O...", 1},  // 38
    {"..XX...X.OXX.O.XXOOO.OXX.O.OOOO.XOOXOO...OOXXOO..OOOOXOO.X.OOOX.", 1},  // 40
};

struct BenchPosition {
  Board board;
  int32_t player;
};

inline Board board_from_cells(std::string_view cells) {
  Board b;
  for (int i = 0; i < 64; ++i) {
    if (cells[i] == 'X') b.black |= cell_bit(i);
    if (cells[i] == 'O') b.white |= cell_bit(i);
  }
  return b;
}

inline std::vector<BenchPosition> bench_suite() {
  std::vector<BenchPosition> out;
  for (const SuiteEntry& e : SUITE) out.push_back({board_from_cells(e.cells), e.player});
  return out;
}

}  // namespace flipstone
