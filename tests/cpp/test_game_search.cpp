// The game search against the engine where their rules agree (no side ever
// without a move), its two builds against each other, and its table against its byte limit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "game/game_search_node.h"
#include "minimax/search.h"
#include "minimax/transposition.h"
#include "minimax/zobrist.h"

using namespace flipstone;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

uint32_t fixed_seed() { return 20240611u; }

int scale() {
  const char* s = std::getenv("FLIPSTONE_SEARCH_SCALE");
  return s ? std::max(1, std::atoi(s)) : 1;
}

struct Position {
  Board board;
  int32_t player;
};

Bitboard moves_of(const Position& p) {
  return legal_mask(discs_of(p.board, p.player), discs_of(p.board, opponent_of(p.player)));
}

Position played(const Position& p, int cell) {
  const Bitboard flips = flip_mask(discs_of(p.board, p.player), discs_of(p.board, opponent_of(p.player)), cell);
  return {after_move(p.board, p.player, cell, flips), opponent_of(p.player)};
}

// After up to `plies` random plies from the start; a side without a move passes.
Position random_position(std::mt19937_64& rng, int plies) {
  Position p{{0x0000000810000000ull, 0x0000001008000000ull}, BLACK};
  for (int i = 0; i < plies; ++i) {
    Bitboard m = moves_of(p);
    if (m == 0) {
      p.player = opponent_of(p.player);
      if (moves_of(p) == 0) break;
      continue;
    }
    for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
    p = played(p, lowest_cell(m));
  }
  return p;
}

// A node of the full tree to `depth` plies whose side to move has no move.
bool has_stuck_side(const Position& p, int depth) {
  Bitboard m = moves_of(p);
  if (m == 0) return true;
  if (depth == 0) return false;
  for (; m; m &= m - 1)
    if (has_stuck_side(played(p, lowest_cell(m)), depth - 1)) return true;
  return false;
}

GameLimits to_depth(int32_t depth) {
  GameLimits limits;
  limits.depth = depth;
  return limits;
}

// The windows' next double is the library's, bit for bit, at zeros,
// subnormals, the largest values, infinities and NaN, both ways.
TEST(GameSearch, NextDoubleIsTheLibrarys) {
  using L = std::numeric_limits<double>;
  for (const double x : {0.0, -0.0, L::denorm_min(), -L::denorm_min(), L::min(), 1.0, -1.0, 12.5, -3e5, L::max(),
                         -L::max(), L::infinity(), -L::infinity(), L::quiet_NaN()})
    for (const double to : {L::infinity(), -L::infinity(), x})
      EXPECT_EQ(std::bit_cast<uint64_t>(next_double(x, to)), std::bit_cast<uint64_t>(std::nextafter(x, to)))
          << x << " towards " << to;
}

TEST(GameSearch, ValueAndFirstMoveEqualTheEngineWhereNoSideIsWithoutAMove) {
  const int counts[7] = {0, 1500, 1200, 800, 300, 80, 20};
  std::mt19937_64 rng(77);
  for (int depth = 1; depth <= 6; ++depth) {
    for (int n = 0; n < counts[depth] * scale();) {
      const Position p = random_position(rng, static_cast<int>(rng() % 50));
      if (has_stuck_side(p, depth)) continue;
      ++n;
      init_zobrist_random(fixed_seed);
      tt_clear(tt);
      const MinimaxResult want = minimax(p.board, p.player, depth, -INF, INF, position_key(p.board, p.player));
      const GameResult got = game_search(p.board, p.player, to_depth(depth), {}, PORTABLE_BUILD);
      ASSERT_EQ(got.value, want.val) << depth;
      ASSERT_EQ(got.moves.cells[0], want.moves.cells[0]) << depth;
      ASSERT_EQ(got.depth, depth);
      if (wide_search_available()) {
        const GameResult wide = game_search(p.board, p.player, to_depth(depth), {}, WIDE_BUILD);
        ASSERT_EQ(wide.value, got.value);
        ASSERT_EQ(wide.moves, got.moves);
        ASSERT_EQ(wide.nodes, got.nodes);
      }
    }
  }
  tt_clear(tt);
}

TEST(GameSearch, BothBuildsAgreeWithPassesAndToTheEnd) {
  if (!wide_search_available()) GTEST_SKIP() << "no wide build on this CPU";
  std::mt19937_64 rng(78);
  for (int n = 0; n < 200 * scale(); ++n) {
    const Position p = random_position(rng, 50 + static_cast<int>(rng() % 11));
    const GameLimits limits = n % 2 ? to_depth(1 + n % 7) : GameLimits{};
    const GameResult a = game_search(p.board, p.player, limits, {}, PORTABLE_BUILD);
    const GameResult b = game_search(p.board, p.player, limits, {}, WIDE_BUILD);
    ASSERT_EQ(a.value, b.value);
    ASSERT_EQ(a.moves, b.moves);
    ASSERT_EQ(a.nodes, b.nodes);
    ASSERT_EQ(a.scored, b.scored);
    ASSERT_EQ(a.exact, b.exact);
  }
}

// Ordering changes the work, never the answer: the ordered search and plain
// alpha-beta in the static order agree on the value, the ties (in the same
// order) and, short of the game's end, the depth; passes and ends inside the
// tree included. A better order may prove the game's result at an earlier
// iteration, so the depth of an exact result is not compared.
TEST(GameSearch, OrderingChangesTheWorkNotTheResult) {
  std::mt19937_64 rng(79);
  for (int n = 0; n < 300 * scale(); ++n) {
    const Position p = random_position(rng, static_cast<int>(rng() % 60));
    GameLimits limits = n % 3 == 0 && popcount(p.board.black | p.board.white) >= 50 ? GameLimits{} : to_depth(1 + n % 6);
    limits.solver = false;
    const GameResult ordered = game_search(p.board, p.player, limits);
    limits.ordered = false;
    const GameResult plain = game_search(p.board, p.player, limits);
    ASSERT_EQ(ordered.value, plain.value) << n;
    ASSERT_EQ(ordered.moves, plain.moves) << n;
    ASSERT_EQ(ordered.exact, plain.exact) << n;
    if (!plain.exact) ASSERT_EQ(ordered.depth, plain.depth) << n;
  }
}

// More searchers change the work, never the answer: at 2 and 4 threads the
// value, the ties (in order), exactness and, short of an exact result, the
// depth are those of one thread, from the midgame to positions whose lines
// pass and end, at depths where the later iterations run on every searcher.
TEST(GameSearch, ThreadsChangeTheWorkNotTheResult) {
  std::mt19937_64 rng(82);
  for (int n = 0; n < 16; ++n) {
    const Position p = random_position(rng, 12 + static_cast<int>(rng() % 46));
    GameLimits limits = to_depth(9 + n % 2);
    limits.solver = false;
    limits.ordered = n % 4 != 3;
    const GameResult want = game_search(p.board, p.player, limits);
    for (const int32_t threads : {2, 4}) {
      limits.threads = threads;
      const GameResult got = game_search(p.board, p.player, limits);
      ASSERT_EQ(got.value, want.value) << n << " on " << threads;
      ASSERT_EQ(got.moves, want.moves) << n << " on " << threads;
      ASSERT_EQ(got.exact, want.exact) << n << " on " << threads;
      if (!want.exact) ASSERT_EQ(got.depth, want.depth) << n << " on " << threads;
    }
  }
}

// A search to the end hands over to the endgame solver, which must give what
// the deepening gives there: value, ties in the same order, exactness; and
// the same on one thread as on eight.
TEST(GameSearch, SolverAnswersAsTheDeepeningDoesOnAnyThreadCount) {
  std::mt19937_64 rng(81);
  for (int n = 0; n < 60; ++n) {
    const Position p = random_position(rng, 48 + static_cast<int>(rng() % 12));
    const int32_t empties = 64 - popcount(p.board.black | p.board.white);
    GameLimits deepening = n % 2 ? to_depth(empties) : GameLimits{};
    deepening.solver = false;
    const GameResult want = game_search(p.board, p.player, deepening);
    for (const int32_t threads : {1, 8}) {
      GameLimits limits = n % 2 ? to_depth(empties) : GameLimits{};
      limits.threads = threads;
      const GameResult got = game_search(p.board, p.player, limits);
      ASSERT_EQ(got.value, want.value) << n;
      ASSERT_EQ(got.moves, want.moves) << n;
      ASSERT_TRUE(got.exact && want.exact) << n;
      ASSERT_EQ(got.passes, want.passes) << n;
    }
  }
}

// The line starts with the first best move, is legal move by move with a
// pass where the side to move has none, and is no longer than the depth.
TEST(GameSearch, LineIsLegalPlayFromTheFirstBestMove) {
  std::mt19937_64 rng(80);
  for (int n = 0; n < 200; ++n) {
    Position p = random_position(rng, static_cast<int>(rng() % 60));
    const GameResult r = game_search(p.board, p.player, to_depth(1 + n % 8));
    ASSERT_LE(r.line.count, r.depth);
    if (r.game_over) {
      ASSERT_EQ(r.line.count, 0);
      continue;
    }
    ASSERT_GE(r.line.count, 1);
    ASSERT_EQ(r.line.cells[0], r.passes ? PASS_CELL : r.moves.cells[0]);
    for (int32_t i = 0; i < r.line.count; ++i) {
      const int cell = r.line.cells[i];
      if (cell == PASS_CELL) {
        ASSERT_EQ(moves_of(p), 0u);
        p.player = opponent_of(p.player);
        ASSERT_NE(moves_of(p), 0u);
      } else {
        ASSERT_TRUE(moves_of(p) & cell_bit(cell));
        p = played(p, cell);
      }
    }
  }
}

// A hook that asks to stop ends the search at its next look; the result is
// the deepest iteration completed before it, as the same search to that
// depth finds.
TEST(GameSearch, HookStopsTheSearchAndKeepsTheLastCompletedIteration) {
  const Position start{{0x0000000810000000ull, 0x0000001008000000ull}, BLACK};
  int calls = 0;
  SearchHook hook;
  hook.data = &calls;
  hook.stop = [](void* data) { return ++*static_cast<int*>(data) == 3; };
  const GameResult r = game_search(start.board, start.player, GameLimits{}, hook);
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(calls, 3);
  ASSERT_GE(r.depth, 1);
  const GameResult again = game_search(start.board, start.player, to_depth(r.depth));
  EXPECT_EQ(again.value, r.value);
  EXPECT_EQ(again.moves, r.moves);
  EXPECT_FALSE(again.interrupted);
}

// On four threads the hook and a node limit stop every searcher, soon after
// the limit, and the result is the last completed iteration's, as one thread
// gives it at that depth.
TEST(GameSearch, HookAndNodeLimitStopEverySearcher) {
  std::mt19937_64 rng(83);
  const Position p = random_position(rng, 20);
  int calls = 0;
  SearchHook hook;
  hook.data = &calls;
  hook.stop = [](void* data) { return ++*static_cast<int*>(data) == 3; };
  constexpr uint64_t NODE_LIMIT = 300000;
  for (const bool by_hook : {true, false}) {
    GameLimits limits = to_depth(40);
    limits.threads = 4;
    if (!by_hook) limits.nodes = NODE_LIMIT;
    const GameResult r = game_search(p.board, p.player, limits, by_hook ? hook : SearchHook{});
    EXPECT_EQ(r.interrupted, by_hook);
    if (!by_hook) EXPECT_LT(r.nodes, NODE_LIMIT + 16 * GAME_POLL_NODES);
    ASSERT_GE(r.depth, 1);
    const GameResult again = game_search(p.board, p.player, to_depth(r.depth));
    EXPECT_EQ(again.value, r.value) << by_hook;
    EXPECT_EQ(again.moves, r.moves) << by_hook;
  }
}

TEST(GameTable, StaysWithinItsLimitAndAnswersWhatItKept) {
  for (const size_t limit : {size_t{0}, size_t{10000}, size_t{100000}, size_t{3} << 20}) {
    GameTable t;
    t.byte_limit = limit;
    std::mt19937_64 rng(limit);
    std::vector<uint64_t> keys(200000);
    for (size_t i = 0; i < keys.size(); ++i) {
      keys[i] = rng();
      gt_store(t, keys[i], 1 + static_cast<int32_t>(i % 5), true, -INF, INF, static_cast<double>(i));
      ASSERT_LE(gt_bytes(t), limit);
    }
    EXPECT_LE(gt_size(t) * GT_LOAD_DEN, t.slots.size() * GT_LOAD_NUM);
    size_t kept = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      double a = -INF, b = INF, v;
      int32_t d = 0;
      uint8_t m;
      if (!gt_probe(t, keys[i], 1 + static_cast<int32_t>(i % 5), a, b, v, d, m)) continue;
      ++kept;
      ASSERT_EQ(v, static_cast<double>(i));
      ASSERT_EQ(d, 1 + static_cast<int32_t>(i % 5));
    }
    EXPECT_EQ(kept, gt_size(t));
    EXPECT_EQ(kept == 0, limit < GT_FIRST_CAPACITY * sizeof(GameSlot));
  }
}

// An entry answers at its own depth in its own iteration; one that no depth
// limit touched at its depth or deeper in any iteration; a best move leads
// the ordering whatever its depth.
TEST(GameTable, EntriesAnswerOnlyTheDepthsTheyHoldFor) {
  GameTable t;
  t.byte_limit = size_t{1} << 20;
  gt_store(t, 1, 3, true, -INF, INF, 5.0, 19);
  gt_store(t, 2, 6, false, -INF, INF, 7.0);
  const auto answers = [&](uint64_t key, int32_t depth) {
    double a = -INF, b = INF, v = 0;
    int32_t d = 0;
    uint8_t m = 0;
    return gt_probe(t, key, depth, a, b, v, d, m) ? d : -1;
  };
  EXPECT_EQ(answers(1, 3), 3);
  EXPECT_EQ(answers(1, 2), -1);
  EXPECT_EQ(answers(1, 4), -1);
  EXPECT_EQ(answers(2, 5), -1);
  EXPECT_EQ(answers(2, 6), GT_ANY_DEPTH);
  t.iteration = 2;
  EXPECT_EQ(answers(1, 3), -1);
  EXPECT_EQ(gt_move(t, 1), 19);
  EXPECT_EQ(gt_move(t, 3), NO_CELL);
  EXPECT_EQ(answers(2, 40), GT_ANY_DEPTH);
}

}  // namespace
