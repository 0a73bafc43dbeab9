// The portable and the wide instruction-set builds of the search must agree
// on every value, tie list, node count and table effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "minimax/search.h"
#include "minimax/transposition.h"
#include "minimax/zobrist.h"
#include "board_ops.h"

using namespace flipstone;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

uint32_t fixed_seed() { return 7u; }

struct Call {
  Board board;
  int32_t player;
  int32_t depth;
  double alpha;
  double beta;
};

// Positions from random legal play, each with a run of calls whose windows
// and depths make the table answer, narrow and overwrite entries.
std::vector<Call> calls() {
  std::mt19937 rng(99);
  // Besides full and narrow windows, {3, -3} is inverted, and the NaN bounds make every ordered
  // comparison with them false, so both builds must take the same branch there too.
  const double windows[][2] = {{-INF, INF}, {-5, 5}, {0, 0.5}, {3, -3}, {NaN, INF}, {-INF, NaN}, {-100001, 100001}};
  std::vector<Call> out;
  for (int game = 0; game < 40; ++game) {
    Board b{cell_bit(28) | cell_bit(35), cell_bit(27) | cell_bit(36)};
    int32_t side = BLACK;
    const int plies = static_cast<int>(rng() % 56);
    for (int ply = 0; ply < plies; ++ply)
      if (!random_step(b, side, rng)) break;
    // Six calls on one position, at depths 0 to 5, let later calls meet table entries that earlier
    // ones left.
    for (int k = 0; k < 6; ++k) {
      const auto& w = windows[rng() % std::size(windows)];
      out.push_back({b, side, static_cast<int32_t>(rng() % 6), w[0], w[1]});
    }
  }
  return out;
}

template <typename Search>
std::vector<MinimaxResult> run(const std::vector<Call>& cs, Search search, SearchStats& stats) {
  // Both builds must start from an empty table and zero counters; entries left by the first run
  // would answer calls in the second and change its node counts.
  tt_clear(tt);
  g_search_stats = {};
  std::vector<MinimaxResult> out;
  // The table is kept between calls, so their order is part of what is compared.
  for (const Call& c : cs) out.push_back(search(c.board, c.player, c.depth, c.alpha, c.beta, position_key(c.board, c.player)));
  stats = g_search_stats;
  return out;
}

TEST(SearchPaths, WideBuildMatchesPortableBuild) {
  if (!wide_search_available()) GTEST_SKIP() << "this CPU or build has no wide search";
  init_zobrist_random(fixed_seed);
  const std::vector<Call> cs = calls();
  SearchStats portable_stats, wide_stats;
  const auto portable = run(cs, minimax_portable, portable_stats);
  // Read before the second run, which clears the shared table.
  const size_t portable_entries = tt_size(tt);
  const auto wide = run(cs, minimax_wide, wide_stats);
  EXPECT_EQ(tt_size(tt), portable_entries);
  EXPECT_EQ(wide_stats.nodes, portable_stats.nodes);
  EXPECT_EQ(wide_stats.scored, portable_stats.scored);
  for (size_t i = 0; i < cs.size(); ++i) {
    // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, which == would not.
    EXPECT_EQ(std::memcmp(&wide[i].val, &portable[i].val, sizeof(double)), 0) << "call " << i;
    EXPECT_TRUE(wide[i].moves == portable[i].moves) << "call " << i;
  }
  // The table is global, so entries left here would reach whatever searches next in this process.
  tt_clear(tt);
}

}  // namespace
