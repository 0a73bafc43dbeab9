#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board.h"
#include "evaluate.h"
#include "literal.h"

using namespace flipstone;

namespace {

struct ValueCase {
  const char* name;
  std::vector<std::string> rows;  // row 0 first; X black, O white
  int32_t player;
  double expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class WorkedValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(WorkedValues, EvaluateExactly) {
  const ValueCase& c = GetParam();
  const Grid g = literal::parse(c.rows);
  EXPECT_EQ(evaluate(board_from_grid(g), c.player), c.expected) << literal::show(g);
  // The oracle must know these numbers too, or the random comparison below
  // proves nothing.
  EXPECT_EQ(literal::evaluate(g, c.player), c.expected) << literal::show(g);
}

const std::string E = "........";
const std::string X = "XXXXXXXX";
const std::string O = "OOOOOOOO";

INSTANTIATE_TEST_SUITE_P(
    Evaluate, WorkedValues,
    ::testing::Values(
        ValueCase{"StartBlack", {E, E, E, "...OX...", "...XO...", E, E, E}, 1, 0.0},
        ValueCase{"StartWhite", {E, E, E, "...OX...", "...XO...", E, E, E}, 2, 0.0},
        // Each of black's four first moves: B 4, W 1, square sum -3, 3 moves each.
        ValueCase{"BlackPlayed3_2", {E, E, "...X....", "...XX...", "...XO...", E, E, E}, 2, -35.53583333333333},
        ValueCase{"BlackPlayed2_3", {E, E, E, "..XXX...", "...XO...", E, E, E}, 2, -35.53583333333333},
        ValueCase{"BlackPlayed5_4", {E, E, E, "...OX...", "...XXX..", E, E, E}, 2, -35.53583333333333},
        ValueCase{"BlackPlayed4_5", {E, E, E, "...OX...", "...XX...", "....X...", E, E}, 2, -35.53583333333333},
        // Three discs weigh like four.
        ValueCase{"ThreeDiscsNoPlayer", {E, E, E, "...XO...", "....O...", E, E, E}, 0, 12.0},
        ValueCase{"ThreeDiscsBlack", {E, E, E, "...XO...", "....O...", E, E, E}, 1, 12.0},
        ValueCase{"ThreeDiscsWhite", {E, E, E, "...XO...", "....O...", E, E, E}, 2, 12.0},
        ValueCase{"TwoDiscsNoPlayer", {"XX......", E, E, E, E, E, E, E}, 0, 796.0},
        // Black cannot move, white can: final for black only.
        ValueCase{"BlackStuckBlackToMove", {"XOX.....", E, E, E, E, E, E, E}, 1, 100001.0},
        ValueCase{"BlackStuckWhiteToMove", {"XOX.....", E, E, E, E, E, E, E}, 2, 1283.0},
        ValueCase{"BlackStuckNoPlayer", {"XOX.....", E, E, E, E, E, E, E}, 0, 1283.0},
        ValueCase{"Full40To24Black", {X, X, X, X, X, O, O, O}, 1, 100016.0},
        ValueCase{"Full40To24White", {X, X, X, X, X, O, O, O}, 2, 100016.0},
        // t is exactly 1: 4 * 1 + 16 * 15 + 0 * 2.
        ValueCase{"Full40To24NoPlayer", {X, X, X, X, X, O, O, O}, 0, 244.0},
        ValueCase{"Full24To40White", {X, X, X, O, O, O, O, O}, 2, -100016.0},
        ValueCase{"Full32To32Black", {X, X, X, X, O, O, O, O}, 1, 0.0},
        ValueCase{"Full32To32White", {X, X, X, X, O, O, O, O}, 2, 0.0},
        ValueCase{"SingleDiscBlack", {"X.......", E, E, E, E, E, E, E}, 1, 100001.0},
        ValueCase{"SingleDiscWhite", {"X.......", E, E, E, E, E, E, E}, 2, 100001.0},
        ValueCase{"SingleDiscNoPlayer", {"X.......", E, E, E, E, E, E, E}, 0, 998.0},
        ValueCase{"EmptyNoPlayer", {E, E, E, E, E, E, E, E}, 0, 0.0},
        ValueCase{"EmptyBlack", {E, E, E, E, E, E, E, E}, 1, 0.0},
        ValueCase{"EmptyWhite", {E, E, E, E, E, E, E, E}, 2, 0.0}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// 24 discs, 13 to 11, equal square sums and equal mobility: the value is
// twice the disc weight, ((17 * u) * u) - 2, which differs in the last bit
// from 17 * (u * u) - 2.
TEST(Evaluate, DiscWeightAt24DiscsKeepsItsGrouping) {
  const Grid g = literal::parse(
      {"O.O....X", ".O.OXOXX", ".X.O...X", ".X.O....", "O.X...X.", "....OX..", "...X...X", ".O...XO."});
  const double u = (24.0 - 4.0) / 60.0;
  ASSERT_EQ((17.0 * u) * u - 2.0, -0.11111111111111138);
  ASSERT_EQ(literal::evaluate(g, 0), 2.0 * -0.11111111111111138);  // the board isolates the disc term
  EXPECT_EQ(evaluate(board_from_grid(g), 0), 2.0 * -0.11111111111111138);
}

TEST(Evaluate, SquareWeightsShareTheBoardsSymmetry) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(SCORES[y][x], SCORES[x][y]) << x << ", " << y;
      EXPECT_EQ(SCORES[y][x], SCORES[y][7 - x]) << x << ", " << y;
      EXPECT_EQ(SCORES[y][x], SCORES[7 - y][x]) << x << ", " << y;
    }
}

// Exactly n discs with a random colour balance, so every phase weight is
// used and one-sided boards reach the final-position rule.
Grid random_grid_with(std::mt19937& rng, int n) {
  std::array<int, 64> cells;
  for (int i = 0; i < 64; ++i) cells[i] = i;
  std::shuffle(cells.begin(), cells.end(), rng);
  const uint32_t black_share = rng() % 101;
  Grid g{};
  for (int i = 0; i < n; ++i) g[cells[i] / 8][cells[i] % 8] = rng() % 100 < black_share ? 1 : 2;
  return g;
}

TEST(Evaluate, MatchesLiteralEvaluationBitForBit) {
  std::mt19937 rng(99);
  int finals = 0;
  for (int n = 0; n <= 64; ++n)
    for (int k = 0; k < 50; ++k) {
      const Grid g = random_grid_with(rng, n);
      const Board board = board_from_grid(g);
      for (int32_t player : {0, 1, 2, 3, -1}) {
        const double want = literal::evaluate(g, player);
        const double got = evaluate(board, player);
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
            << "player " << player << ": got " << testing::PrintToString(got) << ", want "
            << testing::PrintToString(want) << "\n" << literal::show(g);
        if (player != 0 && literal::count_moves(g, player == 1 ? 1 : 2) == 0) ++finals;
      }
    }
  EXPECT_GT(finals, 100);  // the final-position rule was exercised, not just the blend
}

}  // namespace
