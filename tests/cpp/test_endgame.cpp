// The solver against the game search run to the end (value and the whole
// tie set, in order), against the published positions it can solve quickly,
// with one thread against several, its two builds against each other, its
// limits and hook on every thread, and its stable discs against play.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "endgame/endgame.h"
#include "endgame/endgame_last.h"
#include "endgame_positions.h"
#include "endgame/endgame_stability.h"
#include "evaluate.h"
#include "game/game_search.h"
#include "moves.h"
#include "minimax/search.h"

using namespace flipstone;

namespace {

struct Position {
  Board board;
  int32_t player;
};

Bitboard moves_of(const Board& b, int32_t player) { return legal_mask(discs_of(b, player), discs_of(b, opponent_of(player))); }

Board played(const Board& b, int32_t player, int cell) {
  return after_move(b, player, cell, flip_mask(discs_of(b, player), discs_of(b, opponent_of(player)), cell));
}

// One seeded random ply: a move, or a pass where the side to move has none;
// false, with nothing changed, once neither side can move.
bool random_ply(std::mt19937_64& rng, Position& p) {
  Bitboard m = moves_of(p.board, p.player);
  if (m == 0) {
    if (moves_of(p.board, opponent_of(p.player)) == 0) return false;
    p.player = opponent_of(p.player);
    return true;
  }
  for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
  p.board = played(p.board, p.player, lowest_cell(m));
  p.player = opponent_of(p.player);
  return true;
}

// Seeded random play until `empties` cells are left, so the position may be
// one where the side to move must pass, and a game that ends sooner ends there.
Position random_endgame(std::mt19937_64& rng, int empties) {
  Position p{{0x0000000810000000ull, 0x0000001008000000ull}, BLACK};
  while (64 - popcount(p.board.black | p.board.white) > empties && random_ply(rng, p)) {
  }
  return p;
}

EndgameLimits with_threads(int32_t threads) {
  EndgameLimits limits;
  limits.threads = threads;
  return limits;
}

void expect_same(const GameResult& a, const GameResult& b) {
  EXPECT_EQ(a.exact, b.exact);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.moves, b.moves);
  EXPECT_EQ(a.passes, b.passes);
  EXPECT_EQ(a.game_over, b.game_over);
}

TEST(Endgame, ValueAndEveryBestMoveInOrderEqualTheGameSearchToTheEnd) {
  std::mt19937_64 rng(91);
  int passes = 0, ties = 0;
  for (int n = 0; n < 400; ++n) {
    const Position p = random_endgame(rng, 1 + n % 12);
    const GameResult want = game_search(p.board, p.player, GameLimits{});
    ASSERT_TRUE(want.exact);
    const GameResult got = endgame_solve(p.board, p.player, EndgameLimits{});
    ASSERT_TRUE(got.exact);
    ASSERT_EQ(got.value, want.value) << n;
    ASSERT_EQ(got.moves, want.moves) << n;
    EXPECT_EQ(got.passes, want.passes);
    EXPECT_EQ(got.game_over, want.game_over);
    passes += got.passes;
    ties += got.moves.count > 1;
  }
  // The set reaches the cases that matter.
  EXPECT_GT(passes, 0);
  EXPECT_GT(ties, 20);
}

// Neither side can move: the empty cells go to the winner, to nobody in a
// draw; the minimax alone counts the discs on the board.
TEST(Endgame, FinishedGameGivesTheEmptyCellsToTheWinner) {
  const Board wiped{0x00000000ffffffffull, 0};
  const Board full{0x0f0f0f0f0f0f0f0full, 0xf0f0f0f0f0f0f0f0ull};
  const Board lost{0x1ull, 0xfffffffffffffff0ull};
  const Board apart{0xffffull, 0xffff000000000000ull};
  const struct { Board board; int32_t score; } cases[] = {{wiped, 64}, {full, 0}, {lost, -62}, {apart, 0}};
  for (const auto& c : cases)
    for (const int32_t player : {BLACK, WHITE}) {
      const GameResult r = endgame_solve(c.board, player, EndgameLimits{});
      EXPECT_TRUE(r.game_over && r.exact);
      EXPECT_EQ(r.score, c.score);
      EXPECT_EQ(r.value, game_search(c.board, player, GameLimits{}).value);
      EXPECT_EQ(r.moves.count, 0);
      const int32_t discs = popcount(c.board.black) - popcount(c.board.white);
      EXPECT_EQ(evaluate(c.board, player), discs == 0 ? 0.0 : discs + (discs > 0 ? FINAL_OFFSET : -FINAL_OFFSET));
    }
}

TEST(Endgame, PublishedScoresAndBestMoves) {
  for (const PublishedEndgame& e : PUBLISHED_ENDGAMES) {
    if (e.number > 40) continue;  // the rest take seconds each: the benchmark solves them
    const GameResult r = endgame_solve(published_board(e.cells), e.player, EndgameLimits{});
    ASSERT_TRUE(r.exact);
    EXPECT_EQ(e.player == BLACK ? r.score : -r.score, e.score) << e.number;
    ASSERT_EQ(r.moves.count, 1) << e.number;
    EXPECT_EQ(r.moves.cells[0], published_cell(e.best)) << e.number;
  }
}

// From 14 to 17 empty cells the searchers split the top of the tree among
// them (splits start at 12), and cut-offs at splits are common.
TEST(Endgame, ThreadsAndBuildsChangeNoResult) {
  std::mt19937_64 rng(5);
  for (int n = 0; n < 12; ++n) {
    const Position p = random_endgame(rng, 14 + n % 4);
    const GameResult one = endgame_solve(p.board, p.player, with_threads(1), {}, PORTABLE_BUILD);
    ASSERT_TRUE(one.exact);
    expect_same(endgame_solve(p.board, p.player, with_threads(1), {}, WIDE_BUILD), one);
    for (const int32_t threads : {2, 4, 8}) expect_same(endgame_solve(p.board, p.player, with_threads(threads)), one);
  }
}

TEST(Endgame, NodeLimitStopsAtTheSameNodeEveryTime) {
  const PublishedEndgame& e = PUBLISHED_ENDGAMES[0];
  EndgameLimits limits;
  limits.nodes = 100000;
  const GameResult a = endgame_solve(published_board(e.cells), e.player, limits);
  const GameResult b = endgame_solve(published_board(e.cells), e.player, limits);
  EXPECT_FALSE(a.exact);
  EXPECT_FALSE(a.interrupted);
  EXPECT_EQ(a.moves.count, 0);
  EXPECT_GE(a.nodes, limits.nodes);
  EXPECT_LT(a.nodes, limits.nodes + 64);
  EXPECT_EQ(a.nodes, b.nodes);
}

// #49 takes many seconds: each limit ends the solve, helpers and all, soon
// after it runs out, whatever the split they are in.
TEST(Endgame, EveryStopEndsEveryThread) {
  const PublishedEndgame& e = PUBLISHED_ENDGAMES[9];
  for (const int32_t threads : {1, 2, 4, 8}) {
    int calls = 0;
    SearchHook hook;
    hook.data = &calls;
    hook.stop = [](void* data) { return ++*static_cast<int*>(data) == 3; };
    const GameResult by_hook = endgame_solve(published_board(e.cells), e.player, with_threads(threads), hook);
    EXPECT_FALSE(by_hook.exact);
    EXPECT_TRUE(by_hook.interrupted);
    EXPECT_EQ(calls, 3);

    EndgameLimits limits = with_threads(threads);
    limits.nodes = 3000000;
    const GameResult by_nodes = endgame_solve(published_board(e.cells), e.player, limits);
    EXPECT_FALSE(by_nodes.exact || by_nodes.interrupted);
    EXPECT_EQ(by_nodes.moves.count, 0);
    EXPECT_GE(by_nodes.nodes, limits.nodes);

    limits.nodes = 0;
    limits.seconds = 0.05;
    const GameResult by_clock = endgame_solve(published_board(e.cells), e.player, limits);
    EXPECT_FALSE(by_clock.exact || by_clock.interrupted);
  }
}

// A disc called stable keeps its colour through any line of play.
TEST(Endgame, StableDiscsNeverTurn) {
  std::mt19937_64 rng(17);
  int seen = 0;
  for (int n = 0; n < 300; ++n) {
    Position p = random_endgame(rng, 4 + n % 30);
    const Bitboard black = stable_discs(p.board.black, p.board.white);
    const Bitboard white = stable_discs(p.board.white, p.board.black);
    seen += popcount(black | white) > 0;
    while (random_ply(rng, p)) {
      ASSERT_EQ(p.board.black & black, black) << n;
      ASSERT_EQ(p.board.white & white, white) << n;
    }
  }
  EXPECT_GT(seen, 100);
}

// The last cell's count of flips, from its lines alone, is the move rule's.
TEST(Endgame, LastCellFlipCountIsTheMoveRule) {
  std::mt19937_64 rng(29);
  for (int n = 0; n < 20000; ++n) {
    const int cell = static_cast<int>(rng() % 64);
    const Bitboard own = rng() & ~cell_bit(cell);
    const Bitboard opp = ~(own | cell_bit(cell));
    ASSERT_EQ(eg_last_flip_count(own, cell), popcount(flip_mask(own, opp, cell))) << n;
    ASSERT_EQ(eg_last_flip_count(opp, cell), popcount(flip_mask(opp, own, cell))) << n;
  }
}

}  // namespace
