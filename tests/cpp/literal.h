#pragma once
// A deliberately plain model of the move rule and the static evaluation, cell
// by cell on a Grid, used as an oracle for the bitboard engine. Written for
// obviousness, not speed; it shares nothing with the engine but the Grid type
// and the square weights SCORES.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board.h"
#include "evaluate.h"

namespace literal {

using namespace flipstone;

// Column and row steps of the eight directions, in the order flips are listed.
constexpr std::array<int32_t, 8> DX = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int32_t, 8> DY = {0, 1, 1, 1, 0, -1, -1, -1};

inline bool on_board(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }

// Cells (as indexes) passed in direction i from (x, y); empty unless the run
// ends on a disc of the mover. Every code other than 0 and the mover's is
// passed over.
inline std::vector<int> walk(const Grid& g, int x, int y, int32_t mover, int i) {
  std::vector<int> passed;
  for (;;) {
    x += DX[i];
    y += DY[i];
    if (!on_board(x, y)) return {};
    const int32_t c = g[y][x];
    if (c == 0) return {};
    if (c == mover) return passed;
    passed.push_back(cell_index(x, y));
  }
}

// The flip list: directions in table order, nearest cell first.
inline std::vector<int> flips(const Grid& g, int x, int y, int32_t mover) {
  std::vector<int> all;
  for (int i = 0; i < 8; ++i) {
    const std::vector<int> d = walk(g, x, y, mover, i);
    all.insert(all.end(), d.begin(), d.end());
  }
  return all;
}

// Yes/no form: counts passed cells only and stops at the first direction
// that flips.
inline bool is_move(const Grid& g, int x, int y, int32_t mover) {
  for (int i = 0; i < 8; ++i) {
    int cx = x, cy = y, passed = 0;
    for (;;) {
      cx += DX[i];
      cy += DY[i];
      if (!on_board(cx, cy)) break;
      const int32_t c = g[cy][cx];
      if (c == 0) break;
      if (c == mover) {
        if (passed > 0) return true;
        break;
      }
      ++passed;
    }
  }
  return false;
}

inline int32_t count_moves(const Grid& g, int32_t side) {
  int32_t n = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (g[y][x] == 0 && is_move(g, x, y, side)) ++n;
  return n;
}

// Every double operation below is rounded by itself, in this grouping; the
// tests are built with -ffp-contract=off like the engine.
inline double evaluate(const Grid& g, int32_t player) {
  int32_t b = 0, w = 0, sb = 0, sw = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (g[y][x] == 1) {
        ++b;
        sb += SCORES[y][x];
      } else if (g[y][x] == 2) {
        ++w;
        sw += SCORES[y][x];
      }
    }
  const int32_t mb = count_moves(g, 1);
  const int32_t mw = count_moves(g, 2);
  if (player != 0 && (player == 1 ? mb : mw) == 0) {
    const double d = static_cast<double>(b - w);
    if (b > w) return d + 100000.0;
    if (b < w) return d - 100000.0;
    return 0.0;
  }
  const double t = (static_cast<double>(b + w) - 4.0) / 60.0;
  double wpos, wdisc, wmob;
  if (t < 0.0) {
    wpos = 10.0;
    wdisc = -2.0;
    wmob = 15.0;
  } else {
    const double u = t > 1.0 ? 1.0 : t;
    wpos = 10.0 - 9.0 * u;
    wdisc = (17.0 * u) * u - 2.0;
    wmob = 15.0 - 13.0 * u;
  }
  return (static_cast<double>(sb - sw) * wpos + static_cast<double>(b - w) * wdisc) +
         static_cast<double>(mb - mw) * wmob;
}

inline Grid start_grid() {
  Grid g{};
  g[3][3] = g[4][4] = 2;
  g[3][4] = g[4][3] = 1;
  return g;
}

// A grid from 8 rows of '.', 'X' (black) and 'O' (white).
inline Grid parse(const std::vector<std::string>& rows) {
  Grid g{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) g[y][x] = rows[y][x] == 'X' ? 1 : rows[y][x] == 'O' ? 2 : 0;
  return g;
}

inline std::string show(const Grid& g) {
  std::string s;
  for (const auto& row : g) {
    for (int32_t c : row) s += c == 1 ? 'X' : c == 2 ? 'O' : '.';
    s += '\n';
  }
  return s;
}

// Random fill with a random density and colour balance per board, so that
// sparse, crowded and one-sided boards (long runs, no moves) all turn up.
inline Grid random_grid(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double filled = unit(rng);
  const double black_share = unit(rng);
  Grid g{};
  for (auto& row : g)
    for (int32_t& c : row)
      c = unit(rng) >= filled ? 0 : unit(rng) < black_share ? 1 : 2;
  return g;
}

}  // namespace literal
