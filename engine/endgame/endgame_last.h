#pragma once
// The solver's last few empty cells: no table, no move list, moves tried in
// parity order (cells of quadrants with an odd number of empties first). At
// the last cell only the flips are counted. Null-window, fail-soft: a result
// above alpha is a lower bound on the score, any other an upper bound.
#include <array>
#include <cstdint>

#include "board.h"
#include "endgame.h"
#include "evaluate.h"
#include "moves.h"

namespace flipstone {
namespace {

constexpr int EG_MAX_SCORE = 64;

constexpr std::array<Bitboard, 64> neighbour_masks() {
  std::array<Bitboard, 64> out{};
  for (int cell = 0; cell < 64; ++cell)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = cell % 8 + dx, y = cell / 8 + dy;
        if ((dx != 0 || dy != 0) && x >= 0 && x < 8 && y >= 0 && y < 8) out[cell] |= cell_bit(y * 8 + x);
      }
  return out;
}
// A move needs an opponent disc next to it.
constexpr std::array<Bitboard, 64> EG_NEIGHBOURS = neighbour_masks();

constexpr Bitboard EG_QUADRANT = 0x0f0f0f0fULL;
constexpr std::array<Bitboard, 4> EG_QUADRANTS = {EG_QUADRANT, EG_QUADRANT << 4, EG_QUADRANT << 32,
                                                  EG_QUADRANT << 36};

// The empty cells that lie in quadrants with an odd number of empties.
inline Bitboard odd_quadrants(Bitboard empty) {
  Bitboard odd = 0;
  for (const Bitboard q : EG_QUADRANTS)
    if (popcount(empty & q) & 1) odd |= q;
  return empty & odd;
}

// The last empty cell: every other cell is full, so on each line through it
// a move turns the opponent's discs up to the nearest own disc, and only
// which cells of the line are the mover's matters. A line's cells become the
// bits of a byte, bit i for column i (row i on a column), and
// EG_LINE_FLIPS[at][byte] counts what a move at `at` turns on that line.
// Cells beyond the end of a short diagonal read as the opponent's, which
// never adds a flip: no own disc lies past them.
constexpr std::array<std::array<uint8_t, 256>, 8> line_flip_counts() {
  std::array<std::array<uint8_t, 256>, 8> out{};
  for (int at = 0; at < 8; ++at)
    for (int own = 0; own < 256; ++own) {
      int count = 0;
      for (const int step : {-1, 1}) {
        int run = 0, i = at + step;
        for (; i >= 0 && i < 8 && !(own >> i & 1); i += step) ++run;
        if (i >= 0 && i < 8) count += run;
      }
      out[at][own] = static_cast<uint8_t>(count);
    }
  return out;
}
constexpr std::array<std::array<uint8_t, 256>, 8> EG_LINE_FLIPS = line_flip_counts();

// Gathers a column (shifted to column 0) into a byte: bit i from row i.
constexpr Bitboard EG_COLUMN_GATHER = 0x0102040810204080ULL;

// Both diagonals through each cell.
struct EgDiagonals {
  Bitboard up;    // x - y constant
  Bitboard down;  // x + y constant
};
constexpr std::array<EgDiagonals, 64> diagonals_of_cells() {
  std::array<EgDiagonals, 64> out{};
  for (int cell = 0; cell < 64; ++cell)
    for (int other = 0; other < 64; ++other) {
      const int x = cell % 8, y = cell / 8, ox = other % 8, oy = other / 8;
      if (ox - oy == x - y) out[cell].up |= cell_bit(other);
      if (ox + oy == x + y) out[cell].down |= cell_bit(other);
    }
  return out;
}
constexpr std::array<EgDiagonals, 64> EG_CELL_DIAGONALS = diagonals_of_cells();

// A diagonal's cells hold one column each, so summing its rows gathers it.
inline int eg_diagonal_byte(Bitboard discs, Bitboard diagonal) {
  return static_cast<int>(((discs & diagonal) * COLUMN_0) >> 56);
}

// What `discs`' side turns by moving at `cell`, the board's only empty cell.
inline int eg_last_flip_count(Bitboard discs, int cell) {
  const int x = cell & 7, y = cell >> 3;
  const int row = static_cast<int>((discs >> (8 * y)) & 0xff);
  const int column = static_cast<int>((((discs >> x) & COLUMN_0) * EG_COLUMN_GATHER) >> 56);
  const EgDiagonals& d = EG_CELL_DIAGONALS[cell];
  return EG_LINE_FLIPS[x][row] + EG_LINE_FLIPS[y][column] + EG_LINE_FLIPS[x][eg_diagonal_byte(discs, d.up)] +
         EG_LINE_FLIPS[x][eg_diagonal_byte(discs, d.down)];
}

inline Bitboard eg_flips(Bitboard own, Bitboard opp, int cell) {
  return (EG_NEIGHBOURS[cell] & opp) ? flip_mask(own, opp, cell) : 0;
}

// Neither side can move: the empty cells go to the winner.
inline int eg_final(Bitboard own, Bitboard opp) { return game_margin(popcount(own), popcount(opp)); }

// One empty cell, `own` to move; every other cell is `opp`'s.
inline int eg_last1(EndgameSearcher& s, Bitboard own, int cell) {
  ++s.nodes;
  const int n = popcount(own);
  if (const int f = eg_last_flip_count(own, cell)) return 2 * (n + f + 1) - EG_MAX_SCORE;
  if (const int f = eg_last_flip_count(~(own | cell_bit(cell)), cell)) return 2 * (n - f) - EG_MAX_SCORE;
  // Neither side can take the cell: it goes to the winner, and with 63 discs
  // there is one.
  return 2 * n > EG_MAX_SCORE - 1 ? 2 * n - (EG_MAX_SCORE - 2) : 2 * n - EG_MAX_SCORE;
}

inline int eg_last2(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, int c1, int c2, bool passed) {
  ++s.nodes;
  int best = -EG_MAX_SCORE - 1;
  if (const Bitboard f = eg_flips(own, opp, c1)) {
    best = -eg_last1(s, opp & ~f, c2);
    if (best > alpha) return best;
  }
  if (const Bitboard f = eg_flips(own, opp, c2)) {
    const int v = -eg_last1(s, opp & ~f, c1);
    if (v > best) best = v;
  }
  if (best > -EG_MAX_SCORE - 1) return best;
  if (passed) return eg_final(own, opp);
  return -eg_last2(s, opp, own, -alpha - 1, c1, c2, true);
}

inline int eg_last3(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, bool passed) {
  ++s.nodes;
  const Bitboard empty = ~(own | opp);
  // The cell alone in its quadrant first.
  const Bitboard odd = odd_quadrants(empty);
  int cells[3];
  int k = 0;
  for (Bitboard m = odd; m; m &= m - 1) cells[k++] = lowest_cell(m);
  for (Bitboard m = empty & ~odd; m; m &= m - 1) cells[k++] = lowest_cell(m);
  int best = -EG_MAX_SCORE - 1;
  for (int i = 0; i < 3; ++i) {
    const int c = cells[i];
    const Bitboard f = eg_flips(own, opp, c);
    if (!f) continue;
    const int a = cells[i == 0 ? 1 : 0], b = cells[i == 2 ? 1 : 2];
    const int v = -eg_last2(s, opp & ~f, own | f | cell_bit(c), -alpha - 1, a, b, false);
    if (v > best) {
      best = v;
      if (v > alpha) return v;
    }
  }
  if (best > -EG_MAX_SCORE - 1) return best;
  if (passed) return eg_final(own, opp);
  return -eg_last3(s, opp, own, -alpha - 1, true);
}

// Four to ENDGAME_SHALLOW_MAX empty cells.
int eg_shallow(EndgameSearcher& s, Bitboard own, Bitboard opp, int alpha, int empties, bool passed) {
  ++s.nodes;
  const Bitboard empty = ~(own | opp);
  const Bitboard odd = odd_quadrants(empty);
  int best = -EG_MAX_SCORE - 1;
  for (Bitboard group : {odd, empty & ~odd}) {
    for (; group; group &= group - 1) {
      const int c = lowest_cell(group);
      const Bitboard f = eg_flips(own, opp, c);
      if (!f) continue;
      const Bitboard child_own = opp & ~f, child_opp = own | f | cell_bit(c);
      const int v = empties == 4 ? -eg_last3(s, child_own, child_opp, -alpha - 1, false)
                                 : -eg_shallow(s, child_own, child_opp, -alpha - 1, empties - 1, false);
      if (v > best) {
        best = v;
        if (v > alpha) return v;
      }
    }
  }
  if (best > -EG_MAX_SCORE - 1) return best;
  if (passed) return eg_final(own, opp);
  return -eg_shallow(s, opp, own, -alpha - 1, empties, true);
}

}  // namespace
}  // namespace flipstone
