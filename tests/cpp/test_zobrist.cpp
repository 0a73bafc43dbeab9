#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "board.h"
#include "board_ops.h"
#include "literal.h"
#include "minimax/zobrist.h"

using namespace flipstone;

namespace {

uint32_t g_value = 0;  // what the injected source hands out
uint32_t fixed_source() { return g_value; }

void draw_keys(uint32_t v) {
  g_value = v;
  init_zobrist_random(fixed_source);
}

// All 130 keys drawn.
std::array<uint64_t, 130> all_keys() {
  std::array<uint64_t, 130> keys;
  for (int cell = 0; cell < 64; ++cell) {
    keys[2 * cell] = g_zobrist.black[cell];
    keys[2 * cell + 1] = g_zobrist.white[cell];
  }
  keys[128] = g_zobrist.black_to_move;
  keys[129] = g_zobrist.white_to_move;
  return keys;
}

// The key written out cell by cell from the grid.
uint64_t literal_key(const Grid& g, int32_t side) {
  uint64_t key = side == BLACK ? g_zobrist.black_to_move : g_zobrist.white_to_move;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (g[y][x] == 1) key ^= g_zobrist.black[cell_index(x, y)];
      if (g[y][x] == 2) key ^= g_zobrist.white[cell_index(x, y)];
    }
  return key;
}

Bitboard moves_of(const Board& b, int32_t side) { return legal_moves(discs_of(b, side), discs_of(b, opponent_of(side))); }

// Every legal move of either side: the incremental key equals the key of the
// resulting board from scratch.
void expect_child_keys_match(const Board& board) {
  for (int32_t side : {BLACK, WHITE}) {
    const uint64_t parent = position_key(board, side);
    for (Bitboard m = moves_of(board, side); m; m &= m - 1) {
      const int cell = __builtin_ctzll(m);
      const Move move = cell_move(cell);
      const Bitboard flips = find_flips(board, move.x, move.y, side);
      Board child = board;
      apply_move(child, move, flips, side);
      ASSERT_EQ(child_key(parent, side, cell, flips), position_key(child, opponent_of(side)))
          << "side " << side << " at (" << move.x << ", " << move.y << ")\n"
          << literal::show(grid_from_board(board));
    }
  }
}

TEST(Zobrist, FailingSourceLeavesEveryKeyAsItWas) {
  draw_keys(424242);
  const std::array<uint64_t, 130> before = all_keys();
  EXPECT_THROW(init_zobrist_random([]() -> uint32_t { throw std::runtime_error("no entropy"); }),
               std::runtime_error);
  EXPECT_EQ(all_keys(), before);
  // The keys child_key works from must be the unchanged ones too.
  expect_child_keys_match(board_from_grid(literal::start_grid()));
}

TEST(Zobrist, DefaultSourceDrawsKeys) {
  draw_keys(0);
  const std::array<uint64_t, 130> seeded_by_zero = all_keys();
  ASSERT_NO_THROW(init_zobrist_random());
  // A different device value gives a different first output; the device
  // returning exactly 0 is a one in 2^32 event.
  EXPECT_NE(all_keys(), seeded_by_zero);
  expect_child_keys_match(board_from_grid(literal::start_grid()));
}

TEST(Zobrist, EmptyBoardKeyIsTheSideToMoveKey) {
  draw_keys(7);
  EXPECT_EQ(position_key(Board{}, BLACK), g_zobrist.black_to_move);
  EXPECT_EQ(position_key(Board{}, WHITE), g_zobrist.white_to_move);
}

// Random legal play from the start; a side without a move passes, and a game
// that is over starts again.
TEST(Zobrist, KeysOfRandomPositions) {
  draw_keys(20240611);
  std::mt19937 rng(3);
  const Board start = board_from_grid(literal::start_grid());
  Board board = start;
  int32_t side = BLACK;
  for (int n = 0; n < 400; ++n) {
    const Grid g = grid_from_board(board);
    for (int32_t s : {BLACK, WHITE}) ASSERT_EQ(position_key(board, s), literal_key(g, s)) << literal::show(g);
    for (int32_t other : {0, 3}) ASSERT_EQ(position_key(board, other), position_key(board, WHITE));
    expect_child_keys_match(board);
    if (HasFatalFailure()) return;

    if (!random_step(board, side, rng)) {
      board = start;
      side = BLACK;
    }
  }
}

void collect_lines(Board& board, int32_t side, uint64_t key, int depth,
                   std::map<std::pair<Bitboard, Bitboard>, std::vector<uint64_t>>& seen) {
  if (depth == 0) {
    seen[{board.black, board.white}].push_back(key);
    return;
  }
  for (Bitboard m = moves_of(board, side); m; m &= m - 1) {
    const int cell = __builtin_ctzll(m);
    const Move move = cell_move(cell);
    const Bitboard flips = find_flips(board, move.x, move.y, side);
    apply_move(board, move, flips, side);
    collect_lines(board, opponent_of(side), child_key(key, side, cell, flips), depth - 1, seen);
    undo_move(board, move, flips, side);
  }
}

// Every five-ply line from the start, keyed incrementally: lines that reach
// the same board get the same key, and different boards different keys.
TEST(Zobrist, TransposedMoveOrdersShareTheKey) {
  draw_keys(11);
  Board board = board_from_grid(literal::start_grid());
  std::map<std::pair<Bitboard, Bitboard>, std::vector<uint64_t>> seen;
  collect_lines(board, BLACK, position_key(board, BLACK), 5, seen);
  int transposed = 0;
  std::map<uint64_t, int> boards_per_key;
  for (const auto& [position, keys] : seen) {
    if (keys.size() > 1) ++transposed;
    for (uint64_t k : keys) EXPECT_EQ(k, keys.front());
    ++boards_per_key[keys.front()];
  }
  EXPECT_GT(transposed, 0);
  EXPECT_EQ(boards_per_key.size(), seen.size());
}

}  // namespace
