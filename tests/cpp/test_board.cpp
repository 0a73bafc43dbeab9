/*
 * Holds the bitboard move rule to the slow cell-by-cell model in literal.h, then holds the wide
 * build to the portable one. Small helpers bring masks, index lists and (column, row) moves into
 * one form, so that each check is a plain equality. Random boards, hand-made cases, the start
 * position and a leaf count come first and vouch for the portable rule; the wide tests lean on
 * that and compare only build with build. The wide tests ask wide_search_available() before they
 * call into the wide build, and skip when it says no. Seeds are fixed, so a failing board comes up
 * again on the next run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board.h"
#include "board_ops.h"
#include "builds.h"
#include "cpu.h"
#include "batch/playout.h"
#include "step.h"
#include "literal.h"
#if FLIPSTONE_WIDE_RULE
#include "moves_wide.h"
#endif

using namespace flipstone;

namespace {

// Drops order and duplicates, so a comparison through it tells only whether the same cells are in
// both sets; an empty list gives 0.
Bitboard mask_of(const std::vector<int>& cells) {
  Bitboard m = 0;
  for (int c : cells) m |= cell_bit(c);
  return m;
}

// Lists cells in ascending index order, since each round takes the lowest set bit and m &= m - 1
// then clears it. The loop test also keeps zero away from __builtin_ctzll, whose result is
// undefined there.
std::vector<int> cells_of(Bitboard m) {
  std::vector<int> cells;
  for (; m; m &= m - 1) cells.push_back(__builtin_ctzll(m));
  return cells;
}

// Keeps the order of the list, which lets the result be compared with literal::flips, where order
// counts.
std::vector<int> cells_at(const std::vector<Move>& moves) {
  std::vector<int> cells;
  for (const Move& m : moves) cells.push_back(cell_index(m.x, m.y));
  return cells;
}

bool same(const Board& a, const Board& b) { return a.black == b.black && a.white == b.white; }

// Every empty cell, both sides: the bitboard rule against the walk, and each
// legal move applied and undone against the same move made cell by cell.
TEST(MoveRule, MatchesCellWalkOnRandomBoards) {
  std::mt19937 rng(20240611);
  for (int n = 0; n < 3000; ++n) {
    const Grid g = literal::random_grid(rng);
    Board board = board_from_grid(g);
    // The conversion has to hold both ways before anything else is believed: the checks after
    // apply_move read the board back through grid_from_board.
    ASSERT_EQ(grid_from_board(board), g) << literal::show(g);
    for (int32_t side : {BLACK, WHITE}) {
      SCOPED_TRACE("side " + std::to_string(side) + "\n" + literal::show(g));
      Bitboard walk_moves = 0;
      for (int cell = 0; cell < 64; ++cell) {
        const Move m = cell_move(cell);
        // The walk never looks at the cell it starts from, so on an occupied cell it could report
        // flips where no move is allowed.
        if (g[m.y][m.x] != 0) continue;
        const std::vector<int> expected = literal::flips(g, m.x, m.y, side);
        // The model checks itself here: is_move counts passed cells while flips collects them, and
        // the two must agree on what a move is.
        ASSERT_EQ(literal::is_move(g, m.x, m.y, side), !expected.empty());
        const Bitboard flips = find_flips(board, m.x, m.y, side);
        ASSERT_EQ(flips, mask_of(expected)) << "cell (" << m.x << ", " << m.y << ")";
        if (expected.empty()) continue;
        walk_moves |= cell_bit(cell);

        // The expected board is built from the model's list alone. An index splits into row c / 8
        // and column c % 8, so cell 19 is row 2, column 3.
        Grid after = g;
        after[m.y][m.x] = side;
        for (int c : expected) after[c / 8][c % 8] = side;
        const Board before = board;
        apply_move(board, m, flips, side);
        ASSERT_EQ(grid_from_board(board), after) << "cell (" << m.x << ", " << m.y << ")";
        undo_move(board, m, flips, side);
        // The same board serves the remaining cells and the other side, so an undo that left one
        // bit wrong would spoil the checks that follow.
        ASSERT_TRUE(same(board, before)) << "cell (" << m.x << ", " << m.y << ")";
      }
      // Comparing whole masks also catches a move reported on an occupied cell, which the loop
      // above skips.
      ASSERT_EQ(legal_moves(discs_of(board, side), discs_of(board, opponent_of(side))), walk_moves);
      ASSERT_EQ(count_moves(board, side), literal::count_moves(g, side));
    }
  }
}

// One hand-made position and one cell to try in it. An empty flips list states that the cell is
// not a move for the mover.
struct FlipCase {
  const char* name;
  std::vector<std::string> rows;
  int32_t mover;
  Move at;
  std::vector<Move> flips;  // in flip-list order: direction, then distance
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FlipCase; without it a parameter is printed as raw bytes.
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class FlipCases : public ::testing::TestWithParam<FlipCase> {};

// The walk pins the list order (hence the direction tables); the bitboard
// must flip the same cells and agree on whether the cell is a move.
TEST_P(FlipCases, FlipsExactlyTheListedCells) {
  const FlipCase& c = GetParam();
  const Grid g = literal::parse(c.rows);
  const Board board = board_from_grid(g);
  // Guards the table itself: a case aimed at an occupied cell would test nothing meaningful.
  ASSERT_EQ(g[c.at.y][c.at.x], 0);
  EXPECT_EQ(literal::flips(g, c.at.x, c.at.y, c.mover), cells_at(c.flips));
  EXPECT_EQ(find_flips(board, c.at.x, c.at.y, c.mover), mask_of(cells_at(c.flips)));
  const Bitboard moves = legal_moves(discs_of(board, c.mover), discs_of(board, opponent_of(c.mover)));
  EXPECT_EQ((moves & cell_bit(cell_index(c.at.x, c.at.y))) != 0, !c.flips.empty());
  EXPECT_EQ(count_moves(board, c.mover), literal::count_moves(g, c.mover));
}

// Boards are rows 0..7 of columns 0..7; moves are (column, row).
INSTANTIATE_TEST_SUITE_P(
    MoveRule, FlipCases,
    ::testing::Values(
        FlipCase{"ThreeDirectionsInTableOrder",
                 {"........", "........", "...OOX..", "..OO....", "..X.X...", "........", "........", "........"},
                 BLACK, {2, 2}, {{3, 2}, {4, 2}, {3, 3}, {2, 3}}},
        FlipCase{"CornerToCornerDiagonal",
                 {"........", ".O......", "..O.....", "...O....", "....O...", ".....O..", "......O.", ".......X"},
                 BLACK, {0, 0}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}},
        FlipCase{"DiagonalRunReachesTheEdge",
                 {"........", ".O......", "..O.....", "...O....", "....O...", ".....O..", "......O.", ".......O"},
                 BLACK, {0, 0}, {}},
        FlipCase{"RunEndingOnEmptyCell",
                 {".OO.X...", "........", "........", "........", "........", "........", "........", "........"},
                 BLACK, {0, 0}, {}},
        FlipCase{"OwnDiscNextToOrigin",
                 {".XOX....", "........", "........", "........", "........", "........", "........", "........"},
                 BLACK, {0, 0}, {}},
        // Bit neighbours across a row end are not board neighbours.
        FlipCase{"EastRunDoesNotWrap",
                 {"......OO", "X.......", "........", "........", "........", "........", "........", "........"},
                 BLACK, {5, 0}, {}},
        FlipCase{"WestRunDoesNotWrap",
                 {".......X", "OO......", "........", "........", "........", "........", "........", "........"},
                 BLACK, {2, 1}, {}},
        FlipCase{"DiagonalRunDoesNotWrap",
                 {"........", ".......O", "........", "X.......", "........", "........", "........", "........"},
                 BLACK, {6, 0}, {}},
        FlipCase{"AntiDiagonalRunDoesNotWrap",
                 {"........", "O......X", "........", "........", "........", "........", "........", "........"},
                 BLACK, {1, 0}, {}},
        FlipCase{"ColumnRunStopsAtBottomEdge",
                 {"........", "........", "........", "........", "........", "O.......", "O.......", "O......."},
                 BLACK, {0, 4}, {}},
        FlipCase{"EveryDirectionAtOnce",
                 {"X..X..X.", ".O.O.O..", "..OOO...", "XOO.OOX.", "..OOO...", ".O.O.O..", "X..X..X.", "........"},
                 BLACK, {3, 3},
                 {{4, 3}, {5, 3}, {4, 4}, {5, 5}, {3, 4}, {3, 5}, {2, 4}, {1, 5},
                  {2, 3}, {1, 3}, {2, 2}, {1, 1}, {3, 2}, {3, 1}, {4, 2}, {5, 1}}}),
    [](const ::testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

// Moves are listed by ascending cell index to match cells_of: Black's (3, 2), (2, 3), (5, 4), (4,
// 5) are cells 19, 26, 37 and 44.
TEST(MoveRule, StartPositionMovesInCellOrder) {
  const Board board = board_from_grid(literal::start_grid());
  struct Expected {
    int32_t side;
    std::vector<Move> moves;
    std::vector<Move> flips;  // one flipped cell per move
  };
  const Expected cases[] = {
      {BLACK, {{3, 2}, {2, 3}, {5, 4}, {4, 5}}, {{3, 3}, {3, 3}, {4, 4}, {4, 4}}},
      {WHITE, {{4, 2}, {5, 3}, {2, 4}, {3, 5}}, {{4, 3}, {4, 3}, {3, 4}, {3, 4}}},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE("side " + std::to_string(e.side));
    const Bitboard moves = legal_moves(discs_of(board, e.side), discs_of(board, opponent_of(e.side)));
    ASSERT_EQ(cells_of(moves), cells_at(e.moves));
    for (size_t i = 0; i < e.moves.size(); ++i)
      EXPECT_EQ(find_flips(board, e.moves[i].x, e.moves[i].y, e.side),
                cell_bit(cell_index(e.flips[i].x, e.flips[i].y)));
    EXPECT_EQ(count_moves(board, e.side), 4);
  }
}

TEST(MoveRule, EmptyAndFullBoardsHaveNoMoves) {
  std::mt19937 rng(7);
  Board full;
  // One random bit gives each cell to one colour or the other, so the board is full and no cell
  // belongs to both.
  for (int cell = 0; cell < 64; ++cell) (rng() & 1 ? full.black : full.white) |= cell_bit(cell);
  // With no discs there is nothing to flip, and with no empty cell there is nowhere to play; the
  // last two boards are full of a single colour.
  for (const Board& board : {Board{}, full, Board{~Bitboard{0}, 0}, Board{0, ~Bitboard{0}}})
    for (int32_t side : {BLACK, WHITE}) {
      EXPECT_EQ(legal_moves(discs_of(board, side), discs_of(board, opponent_of(side))), 0u);
      EXPECT_EQ(count_moves(board, side), 0);
    }
}

// Leaf count with no pass move: a side without a move ends its line.
uint64_t perft(Board& board, int32_t side, int depth) {
  if (depth == 0) return 1;
  uint64_t leaves = 0;
  // The move mask is computed once, before the board changes, and the loop then uses up its own
  // copy.
  for (Bitboard m = legal_moves(discs_of(board, side), discs_of(board, opponent_of(side))); m; m &= m - 1) {
    const Move move = cell_move(__builtin_ctzll(m));
    const Bitboard flips = find_flips(board, move.x, move.y, side);
    apply_move(board, move, flips, side);
    leaves += perft(board, opponent_of(side), depth - 1);
    // Siblings share this one board, so it must be back to its state at entry before the next move
    // is tried.
    undo_move(board, move, flips, side);
  }
  return leaves;
}

TEST(MoveRule, PerftFromStartPosition) {
  // Entry depth - 1 holds the count for that depth: Black has 4 first moves, each leaves White 3
  // replies, hence 12 at depth 2.
  const uint64_t expected[] = {4, 12, 56, 244, 1396, 8200, 55092, 390216};
  const Board start = board_from_grid(literal::start_grid());
  Board board = start;
  for (int depth = 1; depth <= 8; ++depth) {
    EXPECT_EQ(perft(board, BLACK, depth), expected[depth - 1]) << "depth " << depth;
    // The next depth starts from this same board, so the test ends here if the recursion did not
    // restore it.
    ASSERT_TRUE(same(board, start));
  }
}

}  // namespace

#if FLIPSTONE_WIDE_RULE
// The wide kernels on boards of every density and balance (long runs, full
// rays, edges), for every empty cell; the portable ones are held to the walk
// above.
TEST(MoveRule, WideKernelsMatchThePortableOnes) {
  // Must come before any wide_rule call, because those kernels are compiled with extensions this
  // CPU may lack.
  if (!wide_search_available()) GTEST_SKIP() << "no wide build on this CPU";
  std::mt19937 rng(20270101);
  for (int n = 0; n < 3000; ++n) {
    const Grid g = literal::random_grid(rng);
    const Board board = board_from_grid(g);
    SCOPED_TRACE(literal::show(g));
    Bitboard black_moves, white_moves;
    // One call yields both sides' moves; it is checked against two separate portable calls with
    // the colours swapped.
    wide_rule::legal_both(board.black, board.white, black_moves, white_moves);
    ASSERT_EQ(black_moves, legal_mask(board.black, board.white));
    ASSERT_EQ(white_moves, legal_mask(board.white, board.black));
    for (int32_t side : {BLACK, WHITE}) {
      const Bitboard own = discs_of(board, side), opp = discs_of(board, opponent_of(side));
      ASSERT_EQ(wide_rule::legal(own, opp), legal_mask(own, opp));
      for (Bitboard empty = ~(own | opp); empty; empty &= empty - 1) {
        const int cell = lowest_cell(empty);
        ASSERT_EQ(wide_rule::flips(own, opp, cell), flip_mask(own, opp, cell)) << "cell " << cell;
      }
    }
  }
}
#endif

// The wide build draws the same moves: the same games, ply for ply.
TEST(Playout, WideBuildPlaysTheSameGames) {
  if (!wide_search_available()) GTEST_SKIP() << "no wide build on this CPU";
  constexpr size_t ROWS = 2000;
  // Cells 28 and 35 against 27 and 36 are the four centre discs of the start position, the same in
  // each row.
  const std::vector<Bitboard> black(ROWS, cell_bit(28) | cell_bit(35)), white(ROWS, cell_bit(27) | cell_bit(36));
  const std::vector<uint8_t> turn(ROWS, BLACK);
  const BoardRows rows{black.data(), white.data(), turn.data(), ROWS};
  // Each build writes into buffers of its own. The vectors start zeroed, so plies that neither
  // build writes compare equal. The pointers from out() stay good only while the vectors are not
  // resized.
  struct Played {
    std::vector<Bitboard> black = std::vector<Bitboard>(ROWS), white = std::vector<Bitboard>(ROWS);
    std::vector<uint8_t> turn = std::vector<uint8_t>(ROWS), plies = std::vector<uint8_t>(ROWS * MAX_PLIES);
    BoardsOut out() { return BoardsOut{black.data(), white.data(), turn.data()}; }
  } portable, wide;
  PORTABLE_BUILD.playout_rows(rows, 7, portable.out(), portable.plies.data(), 0, ROWS);
  WIDE_BUILD.playout_rows(rows, 7, wide.out(), wide.plies.data(), 0, ROWS);
  EXPECT_EQ(wide.plies, portable.plies);
  EXPECT_EQ(wide.black, portable.black);
  EXPECT_EQ(wide.white, portable.white);
  EXPECT_EQ(wide.turn, portable.turn);
}

// A position's move in the wide build: the same discs and next legal moves
// along random games.
TEST(Step, WideBuildMatchesThePortableOne) {
  if (!wide_search_available()) GTEST_SKIP() << "no wide build on this CPU";
  uint64_t state = 3;
  for (int game = 0; game < 200; ++game) {
    Bitboard black = cell_bit(28) | cell_bit(35), white = cell_bit(27) | cell_bit(36);
    int32_t turn = BLACK;
    for (;;) {
      // Legal moves are worked out afresh from the discs each turn, so the mask a step returns is
      // only checked and never steers the game.
      Bitboard legal = turn == BLACK ? legal_mask(black, white) : legal_mask(white, black);
      if (legal == 0) {
        // A side without a move passes; if the other side has none either, the game is over.
        turn = opponent_of(turn);
        legal = turn == BLACK ? legal_mask(black, white) : legal_mask(white, black);
        if (legal == 0) break;
      }
      // The mask is nonzero here, as the loop has ended otherwise, so there is a cell to draw.
      const int cell = random_cell(legal, state);
      const Step wide = WIDE_BUILD.play_step(black, white, turn, cell),
                 portable = PORTABLE_BUILD.play_step(black, white, turn, cell);
      ASSERT_EQ(wide.black, portable.black);
      ASSERT_EQ(wide.white, portable.white);
      ASSERT_EQ(wide.legal, portable.legal);
      // Both builds have just been found equal, so carrying on from either gives the same game,
      // and a mismatch stops the test at the first ply that differs.
      black = portable.black;
      white = portable.white;
      turn = opponent_of(turn);
    }
  }
}
