// The move rule and the evaluation run for every candidate of every node:
// they must never touch the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#include "board.h"
#include "board_ops.h"
#include "evaluate.h"

using namespace flipstone;

namespace {
long g_allocations = 0;
}  // namespace

void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(NoAllocation, MoveRuleAndEvaluation) {
  std::mt19937_64 rng(3);
  std::vector<Board> boards(500);
  for (Board& b : boards) {
    const uint64_t filled = rng() & rng();
    b.black = filled & rng();
    b.white = filled & ~b.black;
  }
  const long before = g_allocations;
  double sink = 0;
  for (Board b : boards)
    for (int32_t side : {BLACK, WHITE}) {
      sink += count_moves(b, side) + evaluate(b, side) + evaluate(b, 0);
      for (Bitboard m = legal_moves(discs_of(b, side), discs_of(b, opponent_of(side))); m; m &= m - 1) {
        const Move mv = cell_move(__builtin_ctzll(m));
        const Bitboard flips = find_flips(b, mv.x, mv.y, side);
        apply_move(b, mv, flips, side);
        sink += evaluate(b, opponent_of(side));
        undo_move(b, mv, flips, side);
      }
    }
  EXPECT_EQ(g_allocations, before);
  EXPECT_NE(sink, 0.5);  // keeps the work from being optimised away
}

}  // namespace
