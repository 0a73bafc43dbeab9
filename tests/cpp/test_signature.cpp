// Regression signature of the search on the fixed suite: node and candidate
// counts and a digest of every result (value bits, tie lists in order).
// Recorded from an engine that matched the Python reference on the
// differential test; the digests were also reproduced by the reference
// itself. A change to move generation, evaluation, ordering, pruning or the
// table shows up here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "../../bench/suite.h"
#include "minimax/search.h"
#include "minimax/transposition.h"
#include "minimax/zobrist.h"
#include "board_ops.h"
#include "digest.h"

using namespace flipstone;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int MAX_DEPTH = 5;

uint32_t fixed_seed() { return 20240611u; }


struct Signature {
  uint64_t nodes = 0;
  uint64_t scored = 0;
  Digest digest;
};

// Each build of the search must give the same signature.
using SearchFn = MinimaxResult (*)(const Board&, int32_t, int32_t, double, double, uint64_t);
struct Build {
  const char* name;
  SearchFn search;
};

class SignatureOfBuild : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam().search == minimax_wide && !wide_search_available()) GTEST_SKIP() << "no wide build on this CPU";
  }
};

// One search with the counters around it.
MinimaxResult search(const BenchPosition& p, int32_t depth, double alpha, double beta, Signature& sig) {
  const SearchStats before = g_search_stats;
  const MinimaxResult r =
      SignatureOfBuild::GetParam().search(p.board, p.player, depth, alpha, beta, position_key(p.board, p.player));
  sig.nodes += g_search_stats.nodes - before.nodes;
  sig.scored += g_search_stats.scored - before.scored;
  sig.digest.value_and_moves(r.val, r.moves);
  return r;
}

TEST(Signature, SuitePositionsHaveAMoveForTheSideToMove) {
  for (const BenchPosition& p : bench_suite())
    EXPECT_NE(legal_moves(discs_of(p.board, p.player), discs_of(p.board, opponent_of(p.player))), 0u);
}

// The benchmark's own measure: each position from an empty table, full
// window. Per depth, so a failure points at the depth where it starts.
TEST_P(SignatureOfBuild, ColdTableFullWindow) {
  // Recorded: nodes, scored, digest for depths 1 to MAX_DEPTH.
  constexpr uint64_t NODES[MAX_DEPTH] = {13, 156, 459, 2753, 6842};
  constexpr uint64_t SCORED[MAX_DEPTH] = {143, 1588, 5010, 26425, 71080};
  constexpr uint64_t DIGEST[MAX_DEPTH] = {5756993247796087985ull, 8852566974606226030ull, 10808516773023082509ull,
                                          7096656857616331217ull, 289350346142457916ull};

  init_zobrist_random(fixed_seed);
  const std::vector<BenchPosition> suite = bench_suite();
  for (int32_t depth = 1; depth <= MAX_DEPTH; ++depth) {
    Signature sig;
    for (const BenchPosition& p : suite) {
      tt_clear(tt);
      search(p, depth, -INF, INF, sig);
    }
    EXPECT_EQ(sig.nodes, NODES[depth - 1]) << "depth " << depth;
    EXPECT_EQ(sig.scored, SCORED[depth - 1]) << "depth " << depth;
    EXPECT_EQ(sig.digest.h, DIGEST[depth - 1]) << "depth " << depth;
  }
  tt_clear(tt);
}

// A table kept across calls with open, narrow, closed, inverted and NaN
// windows: bounds stored by one call narrow or answer the next.
TEST_P(SignatureOfBuild, WarmTableMixedWindows) {
  constexpr uint64_t NODES = 10613;
  constexpr uint64_t SCORED = 104246;
  constexpr uint64_t DIGEST = 17618481120075963834ull;
  constexpr double WINDOWS[][2] = {{-INF, INF}, {-40.0, 25.0}, {0.0, 0.0}, {10.0, -10.0}, {NaN, INF}, {-INF, NaN}};

  init_zobrist_random(fixed_seed);
  Signature sig;
  for (const BenchPosition& p : bench_suite()) {
    tt_clear(tt);
    for (int32_t depth = 1; depth <= MAX_DEPTH; ++depth)
      for (const auto& w : WINDOWS) search(p, depth, w[0], w[1], sig);
    for (int32_t depth = MAX_DEPTH; depth >= 1; --depth) search(p, depth, -INF, INF, sig);
  }
  EXPECT_EQ(sig.nodes, NODES);
  EXPECT_EQ(sig.scored, SCORED);
  EXPECT_EQ(sig.digest.h, DIGEST);
  tt_clear(tt);
}

INSTANTIATE_TEST_SUITE_P(Builds, SignatureOfBuild,
                         ::testing::Values(Build{"portable", minimax_portable}, Build{"wide", minimax_wide}),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

}  // namespace
