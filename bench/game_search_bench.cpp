// The game search's cost. First, per depth over the fixed suite (suite.h),
// nanoseconds per scored move of the engine's search (empty table, full
// window, as search_bench) and of the game search (its deepening included),
// and their ratio. Then the time to solve fixed endgames with 12 to 16 empty
// cells to the end, with nodes per second.
//   game_search_bench [max depth, default 8] [endgames per count of empty cells, default 2; 0: none]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/game_search.h"
#include "moves.h"
#include "minimax/search.h"
#include "suite.h"
#include "minimax/transposition.h"
#include "minimax/zobrist.h"

using namespace flipstone;

namespace {

uint32_t fixed_seed() { return 20240611u; }

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Seeded random play (the generator's output is fixed by the C++ standard)
// until `empties` cells are left; a game that ends sooner is dropped.
bool random_endgame(std::mt19937_64& rng, int empties, BenchPosition& out) {
  Board b{0x0000000810000000ull, 0x0000001008000000ull};
  int32_t player = BLACK;
  while (64 - popcount(b.black | b.white) > empties) {
    Bitboard m = legal_mask(discs_of(b, player), discs_of(b, opponent_of(player)));
    if (m == 0) {
      player = opponent_of(player);
      if (legal_mask(discs_of(b, player), discs_of(b, opponent_of(player))) == 0) return false;
      continue;
    }
    for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
    const int cell = lowest_cell(m);
    b = after_move(b, player, cell, flip_mask(discs_of(b, player), discs_of(b, opponent_of(player)), cell));
    player = opponent_of(player);
  }
  out = {b, player};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int max_depth = argc > 1 ? std::atoi(argv[1]) : 8;
  const int per_count = argc > 2 ? std::atoi(argv[2]) : 2;
  const bool wide = wide_search_available();
  constexpr double INF = std::numeric_limits<double>::infinity();
  const std::vector<BenchPosition> suite = bench_suite();
  init_zobrist_random(fixed_seed);
  std::printf("search build: %s\n", wide ? "wide" : "portable");
  std::printf("suite: %zu positions, each depth from an empty table\n", suite.size());
  std::printf("%5s %14s %12s %14s %12s %7s\n", "depth", "engine scored", "engine ns", "game scored", "game ns",
              "ratio");
  double es = 0, gs = 0;
  uint64_t en = 0, gn = 0;
  for (int depth = 1; depth <= max_depth; ++depth) {
    double e_sec = 0, g_sec = 0;
    uint64_t e_scored = 0, g_scored = 0;
    GameLimits limits;
    limits.depth = depth;
    for (const BenchPosition& p : suite) {
      tt_clear(tt);
      const uint64_t key = position_key(p.board, p.player);
      const uint64_t before = g_search_stats.scored;
      double t0 = now();
      if (wide) minimax_wide(p.board, p.player, depth, -INF, INF, key);
      else minimax_portable(p.board, p.player, depth, -INF, INF, key);
      e_sec += now() - t0;
      e_scored += g_search_stats.scored - before;
      t0 = now();
      const GameResult r = game_search(p.board, p.player, limits);
      g_sec += now() - t0;
      g_scored += r.scored;
    }
    const double e_ns = e_sec * 1e9 / static_cast<double>(e_scored);
    const double g_ns = g_sec * 1e9 / static_cast<double>(g_scored);
    std::printf("%5d %14llu %12.2f %14llu %12.2f %7.3f\n", depth, static_cast<unsigned long long>(e_scored), e_ns,
                static_cast<unsigned long long>(g_scored), g_ns, g_ns / e_ns);
    es += e_sec, gs += g_sec, en += e_scored, gn += g_scored;
  }
  const double e_ns = es * 1e9 / static_cast<double>(en), g_ns = gs * 1e9 / static_cast<double>(gn);
  std::printf("%5s %14llu %12.2f %14llu %12.2f %7.3f\n", "total", static_cast<unsigned long long>(en), e_ns,
              static_cast<unsigned long long>(gn), g_ns, g_ns / e_ns);
  tt_clear(tt);
  if (per_count < 1) return 0;

  std::printf("\nendgames: %d positions per count of empty cells (seeded random play), solved to the end\n",
              per_count);
  std::printf("%7s %9s %14s %12s %14s\n", "empties", "positions", "nodes", "seconds", "nodes/s");
  std::mt19937_64 rng(2026);
  uint64_t all_nodes = 0;
  double all_sec = 0;
  int all_n = 0;
  for (int empties = 12; empties <= 16; ++empties) {
    uint64_t nodes = 0;
    double sec = 0;
    int n = 0;
    while (n < per_count) {
      BenchPosition p;
      if (!random_endgame(rng, empties, p)) continue;
      const double t0 = now();
      const GameResult r = game_search(p.board, p.player, GameLimits{});
      sec += now() - t0;
      nodes += r.nodes;
      if (!r.exact) std::printf("not solved to the end!\n");
      ++n;
    }
    std::printf("%7d %9d %14llu %12.4f %14.0f\n", empties, n, static_cast<unsigned long long>(nodes), sec,
                static_cast<double>(nodes) / sec);
    all_nodes += nodes, all_sec += sec, all_n += n;
  }
  std::printf("%7s %9d %14llu %12.4f %14.0f\n", "total", all_n, static_cast<unsigned long long>(all_nodes), all_sec,
              static_cast<double>(all_nodes) / all_sec);
  return 0;
}
