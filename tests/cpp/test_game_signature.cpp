// Regression signature of the game search: per depth over the fixed suite,
// and on seeded endgames solved to the end (passes and final positions),
// a digest of every result (value bits, ties in order, depth reached, flags)
// and node and scored counts. The digest is the same for the plain search
// (static order, full windows) and the ordered one: ordering may change only
// the counts. A change to generation, the leaf, the root's tie proof, pruning
// or the table shows up in the digest; one to ordering in the counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "../../bench/suite.h"
#include "digest.h"
#include "game/game_search.h"
#include "moves.h"
#include "minimax/search.h"

using namespace flipstone;

namespace {

constexpr int MAX_DEPTH = 6;
constexpr int ENDGAMES = 6;
constexpr int ENDGAME_EMPTIES = 12;

// A result's value, ties, depth and flags. A search that proves the game's
// result may close the proof at an earlier iteration with a better order, so
// `with_depth` false leaves the depth out.
void digest_result(Digest& d, const GameResult& r, bool with_depth = true) {
  d.value_and_moves(r.value, r.moves);
  if (with_depth) d.byte(static_cast<uint8_t>(r.depth));
  d.byte(static_cast<uint8_t>(r.exact | r.passes << 1 | r.game_over << 2));
}

struct Signature {
  uint64_t nodes = 0;
  uint64_t scored = 0;
  Digest digest;
  void add(const GameResult& r, bool with_depth = true) {
    nodes += r.nodes;
    scored += r.scored;
    digest_result(digest, r, with_depth);
  }
};

struct BuildCase {
  const char* name;
  const Build* build;
};

class GameSignatureOfBuild : public ::testing::TestWithParam<BuildCase> {
 protected:
  void SetUp() override {
    if (GetParam().build == &WIDE_BUILD && !wide_search_available()) GTEST_SKIP() << "no wide build on this CPU";
  }
  // The deepening alone, never the endgame solver.
  GameResult search(const BenchPosition& p, GameLimits limits, bool ordered) {
    limits.ordered = ordered;
    limits.solver = false;
    return game_search(p.board, p.player, limits, SearchHook{}, *GetParam().build);
  }
};

// Seeded random play to `empties` empty cells; a side without a move passes.
// The generator's output is fixed by the C++ standard.
BenchPosition random_endgame(std::mt19937_64& rng, int empties) {
  for (;;) {
    Board b{0x0000000810000000ull, 0x0000001008000000ull};
    int32_t player = BLACK;
    bool over = false;
    while (!over && 64 - popcount(b.black | b.white) > empties) {
      Bitboard m = legal_mask(discs_of(b, player), discs_of(b, opponent_of(player)));
      if (m == 0) {
        player = opponent_of(player);
        over = legal_mask(discs_of(b, player), discs_of(b, opponent_of(player))) == 0;
        continue;
      }
      for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
      const int cell = lowest_cell(m);
      b = after_move(b, player, cell, flip_mask(discs_of(b, player), discs_of(b, opponent_of(player)), cell));
      player = opponent_of(player);
    }
    if (!over) return {b, player};
  }
}

// Each depth from a fresh table, as the benchmark measures it; per depth, so
// a failure points at the depth where it starts.
TEST_P(GameSignatureOfBuild, SuitePerDepth) {
  constexpr uint64_t DIGEST[MAX_DEPTH] = {669589905841287496ull, 7050786244190194604ull, 6439842171983236146ull,
                                          315167460239119453ull, 12532064282085896533ull, 17681581698049474930ull};
  constexpr uint64_t PLAIN_NODES[MAX_DEPTH] = {13, 170, 658, 3097, 9273, 36223};
  constexpr uint64_t PLAIN_SCORED[MAX_DEPTH] = {143, 1740, 7016, 30026, 93863, 353202};
  constexpr uint64_t NODES[MAX_DEPTH] = {13, 173, 656, 3051, 8926, 34161};
  constexpr uint64_t SCORED[MAX_DEPTH] = {143, 599, 3135, 8690, 33471, 96776};
  const std::vector<BenchPosition> suite = bench_suite();
  for (int32_t depth = 1; depth <= MAX_DEPTH; ++depth) {
    GameLimits limits;
    limits.depth = depth;
    Signature plain, ordered;
    for (const BenchPosition& p : suite) {
      plain.add(search(p, limits, false));
      ordered.add(search(p, limits, true));
    }
    EXPECT_EQ(plain.digest.h, DIGEST[depth - 1]) << "depth " << depth;
    EXPECT_EQ(ordered.digest.h, DIGEST[depth - 1]) << "depth " << depth;
    EXPECT_EQ(plain.nodes, PLAIN_NODES[depth - 1]) << "depth " << depth;
    EXPECT_EQ(plain.scored, PLAIN_SCORED[depth - 1]) << "depth " << depth;
    EXPECT_EQ(ordered.nodes, NODES[depth - 1]) << "depth " << depth;
    EXPECT_EQ(ordered.scored, SCORED[depth - 1]) << "depth " << depth;
  }
}

// Solved to the end: exact values, passes inside the tree, final positions.
// The plain search's digest includes the depths; the ordered one's results
// must match it in everything but the depth that closed the proof.
TEST_P(GameSignatureOfBuild, EndgamesToTheEnd) {
  constexpr uint64_t PLAIN_DIGEST = 8922575768954802483ull;
  constexpr uint64_t DIGEST = 15584061686959330855ull;
  constexpr uint64_t PLAIN_NODES = 1361195;
  constexpr uint64_t PLAIN_SCORED = 2325204;
  constexpr uint64_t NODES = 741076;
  constexpr uint64_t SCORED = 839094;
  std::mt19937_64 rng(2026);
  Signature plain, plain_values, ordered;
  for (int i = 0; i < ENDGAMES; ++i) {
    const BenchPosition p = random_endgame(rng, ENDGAME_EMPTIES);
    const GameResult r = search(p, GameLimits{}, true);
    EXPECT_TRUE(r.exact);
    ordered.add(r, false);
    const GameResult q = search(p, GameLimits{}, false);
    plain.add(q);
    digest_result(plain_values.digest, q, false);
  }
  EXPECT_EQ(plain.digest.h, PLAIN_DIGEST);
  EXPECT_EQ(plain_values.digest.h, DIGEST);
  EXPECT_EQ(ordered.digest.h, DIGEST);
  EXPECT_EQ(plain.nodes, PLAIN_NODES);
  EXPECT_EQ(plain.scored, PLAIN_SCORED);
  EXPECT_EQ(ordered.nodes, NODES);
  EXPECT_EQ(ordered.scored, SCORED);
}

INSTANTIATE_TEST_SUITE_P(Builds, GameSignatureOfBuild,
                         ::testing::Values(BuildCase{"portable", &PORTABLE_BUILD}, BuildCase{"wide", &WIDE_BUILD}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

}  // namespace
