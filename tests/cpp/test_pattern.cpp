/*
 * Checks the pattern evaluation against slower, independent readings of the same quantities.
 * Boards come from seeded random games and weights from seeded generators, so a failure repeats on
 * the next run. The tests build on one another: first the table index of each pattern instance,
 * then the weighted sum for a whole board, then the same sum derived from a parent position, and
 * last the game search that uses it at its leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "board.h"
#include "evaluate.h"
#include "game/game_search.h"
#include "moves.h"
#include "pattern.h"

using namespace flipstone;

namespace {

// Random positions from random legal play, passes included, so that every
// phase and many disc shapes turn up.
std::vector<Board> played_positions(uint32_t seed, int games) {
  std::mt19937 rng(seed);
  std::vector<Board> out;
  for (int g = 0; g < games; ++g) {
    Bitboard own = 0x0000000810000000ULL;
    Bitboard opp = 0x0000001008000000ULL;
    bool black_to_move = true;
    // A game ends after two passes in a row. The board is recorded before the move, so each pass
    // leaves the same board in the list twice.
    for (int passes = 0; passes < 2;) {
      // own and opp trade places every turn, while Board takes black first, so the colours are put
      // back here.
      out.push_back(black_to_move ? Board{own, opp} : Board{opp, own});
      Bitboard moves = legal_mask(own, opp);
      if (moves == 0) {
        ++passes;
      } else {
        passes = 0;
        // Clears the k lowest moves, so the lowest one left is the random pick: with moves at 19,
        // 26 and 37, k = 2 leaves 37. The mask is not zero here, so the remainder is defined.
        for (int k = static_cast<int>(rng() % popcount(moves)); k > 0; --k) moves &= moves - 1;
        const int cell = lowest_cell(moves);
        const Bitboard flips = flip_mask(own, opp, cell);
        own |= flips | cell_bit(cell);
        opp &= ~flips;
      }
      std::swap(own, opp);
      black_to_move = !black_to_move;
    }
  }
  return out;
}

// An instance's index read cell by cell from the unmoved board: the cell
// that pattern cell c stands for is transform_cell(c, s).
int32_t walked_index(const Board& b, const PatternInstance& inst) {
  // Base-3 number with the lowest pattern cell as its least significant digit: 0 empty, 1 black, 2
  // white. Three cells reading black, empty, white give 1 + 0 * 3 + 2 * 9 = 19.
  int32_t index = 0;
  int32_t place = 1;
  for (int c = 0; c < 64; ++c) {
    if (!(PATTERN_MASKS[inst.pattern] & cell_bit(c))) continue;
    const Bitboard bit = cell_bit(transform_cell(c, inst.symmetry));
    index += place * ((b.black & bit) ? 1 : (b.white & bit) ? 2 : 0);
    place *= 3;
  }
  return PATTERN_OFFSETS[inst.pattern] + index;
}

TEST(PatternInstances, AreTheDistinctImagesOfEachPattern) {
  // A pattern has fewer than 8 distinct images when some board symmetries map it onto itself. The
  // counts add up to 46 instances.
  const int expected[PATTERN_COUNT] = {4, 4, 4, 4, 4, 4, 4, 2, 4, 8, 4};
  std::set<Bitboard> images;
  int count[PATTERN_COUNT] = {};
  for (const PatternInstance& inst : INSTANCES) {
    ++count[inst.pattern];
    const Bitboard image = symmetric_mask(inst.symmetry, PATTERN_MASKS[inst.pattern]);
    EXPECT_EQ(__builtin_popcountll(image), pattern_cells(inst.pattern));
    // One set serves all patterns, so an image shared by two different patterns fails as well.
    EXPECT_TRUE(images.insert(image).second) << "pattern " << inst.pattern << " symmetry " << inst.symmetry;
  }
  for (int p = 0; p < PATTERN_COUNT; ++p) EXPECT_EQ(count[p], expected[p]) << "pattern " << p;
  // The diagonal of 8 cells runs from the top-right to the bottom-left.
  EXPECT_EQ(symmetric_mask(SYM_MIRROR, PATTERN_MASKS[7]), 0x8040201008040201ULL);
}

TEST(PatternIndexes, MatchACellByCellReading) {
  for (const Board& b : played_positions(7, 40)) {
    PatternIndexes idx;
    pattern_indexes(b.black, b.white, idx);
    for (int i = 0; i < PATTERN_INSTANCES; ++i) {
      ASSERT_EQ(idx[i], walked_index(b, INSTANCES[i])) << "instance " << i;
      // The index must also stay inside its own pattern's table, which ends where the next offset
      // begins.
      ASSERT_LT(idx[i], PATTERN_OFFSETS[INSTANCES[i].pattern + 1]);
    }
  }
}

TEST(PatternPhase, BucketsOfEmptyCells) {
  // The cases fit empties / 5 capped at 11: 14 gives 2, and 60 would give 12 but stays in 11.
  const std::pair<int, int> cases[] = {{0, 0}, {4, 0}, {5, 1}, {14, 2}, {55, 11}, {59, 11}, {60, 11}};
  for (auto [empties, phase] : cases) EXPECT_EQ(pattern_phase(empties), phase) << empties;
}

TEST(PatternValue, SumsThePhasesWeightsAndClamps) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> weight(-300, 300);
  std::vector<int16_t> values(PATTERN_WEIGHT_COUNT);
  for (int16_t& v : values) v = static_cast<int16_t>(weight(rng));
  PatternWeights w;
  ASSERT_EQ(pattern_weights_from(values, w), "");
  for (const Board& b : played_positions(11, 20)) {
    const int phase = pattern_phase(64 - popcount(b.black | b.white));
    // Each phase has its own block of weights, holding the bias and mobility weights as well as
    // the pattern tables.
    const int16_t* pw = values.data() + phase * PATTERN_PHASE_SIZE;
    int32_t sum = pw[PATTERN_BIAS] +
                  pw[PATTERN_MOBILITY] * (popcount(legal_mask(b.black, b.white)) - popcount(legal_mask(b.white, b.black)));
    for (const PatternInstance& inst : INSTANCES) sum += pw[walked_index(b, inst)];
    // The clamp works on the integer sum, before scaling.
    sum = std::clamp(sum, -PATTERN_LIMIT, PATTERN_LIMIT);
    ASSERT_EQ(pattern_value(w, b.black, b.white), sum / PATTERN_SCALE);
  }
  // Every table entry at its largest: the value stops at a whole board.
  std::fill(values.begin(), values.end(), INT16_MAX);
  ASSERT_EQ(pattern_weights_from(values, w), "");
  // In the starting position both sides have four moves, so mobility cancels and the sum is 47 *
  // 32767 = 1540049: the bias and 46 instances.
  EXPECT_EQ(pattern_value(w, 0x0000000810000000ULL, 0x0000001008000000ULL), 64.0);
}

PatternWeights random_weights(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> values(PATTERN_WEIGHT_COUNT);
  // The remainder is unsigned, so it is cast before subtracting; the weights then run from -400 to
  // 400.
  for (int16_t& v : values) v = static_cast<int16_t>(static_cast<int>(rng() % 801) - 400);
  PatternWeights w;
  pattern_weights_from(values, w);
  return w;
}

// Goes by the parity of the discs alone, so after a pass it can name the side that was not on turn
// in the recorded game. The tests hand the same player to the search and to their own check.
int32_t side_to_move(const Board& b) { return (popcount(b.black | b.white) % 2 == 0) ? BLACK : WHITE; }

// A leaf's value is the learned one, or the final value of a finished game.
double leaf(const PatternWeights& w, const Board& b) {
  if (legal_mask(b.black, b.white) == 0 && legal_mask(b.white, b.black) == 0)
    return final_value(popcount(b.black), popcount(b.white));
  return pattern_value(w, b.black, b.white);
}

// A child's digits from its parent's, for every move of either side, are
// the ones read from its board (and each digit is its index less the
// table's offset); and its value from its parent's parts is
// the whole sum, where large weights make the clamp bite on some of them.
TEST(PatternChild, EqualsTheWholeSumForEveryMove) {
  for (const uint32_t seed : {21u, 22u}) {
    PatternWeights w = random_weights(seed);
    if (seed == 22u)
      for (int16_t& v : w.w) v = static_cast<int16_t>(v * 40);
    for (const Board& b : played_positions(seed, 8)) {
      for (const int32_t player : {BLACK, WHITE}) {
        const Bitboard own = discs_of(b, player), opp = discs_of(b, opponent_of(player));
        PatternIndexes idx;
        pattern_indexes(b.black, b.white, idx);
        PatternDigits digits, moved, read;
        pattern_digits(b.black, b.white, digits);
        for (int i = 0; i < PATTERN_INSTANCES; ++i) ASSERT_EQ(INSTANCE_OFFSETS[i] + digits.d[i], idx[i]);
        PatternParent parent;
        // Prepared once per board and player, with the parent's count of empty cells. A move can
        // cross into another phase: from 5 empties (phase 1) to 4 (phase 0).
        pattern_parent(w, digits, 64 - popcount(b.black | b.white), parent);
        for (Bitboard m = legal_mask(own, opp); m; m &= m - 1) {
          const int cell = lowest_cell(m);
          const Bitboard flips = flip_mask(own, opp, cell);
          const Board child = after_move(b, player, cell, flips);
          // The result goes to moved because digits must stay the parent's for the remaining
          // moves.
          pattern_move(digits, player, cell, flips, moved);
          pattern_digits(child.black, child.white, read);
          ASSERT_EQ(moved, read);
          const Bitboard bm = legal_mask(child.black, child.white), wm = legal_mask(child.white, child.black);
          ASSERT_EQ(pattern_child(parent, digits, player, cell, flips, bm, wm),
                    pattern_kernel(w, child.black, child.white, bm, wm));
        }
      }
    }
  }
}

TEST(PatternGameSearch, OnePlyIsTheBestLeafAndBothBuildsAgree) {
  const PatternWeights w = random_weights(5);
  GameLimits limits;
  limits.pattern = &w;
  int checked = 0;
  for (const Board& b : played_positions(13, 6)) {
    const int32_t player = side_to_move(b);
    const Bitboard moves = legal_mask(discs_of(b, player), discs_of(b, opponent_of(player)));
    // The side chosen by parity may have no move, and finished boards are in the list too.
    if (moves == 0) continue;
    limits.depth = 1;
    const GameResult r = game_search(b, player, limits, {}, PORTABLE_BUILD);
    // Start values beyond every leaf. Values are from black's point of view, so black maximises
    // and white minimises.
    double best = player == BLACK ? -1e300 : 1e300;
    for (Bitboard m = moves; m; m &= m - 1) {
      const int cell = lowest_cell(m);
      const Board child = after_move(b, player, cell, flip_mask(discs_of(b, player), discs_of(b, opponent_of(player)), cell));
      const double v = leaf(w, child);
      best = player == BLACK ? std::max(best, v) : std::min(best, v);
    }
    ASSERT_EQ(r.value, best);
    for (int32_t depth : {2, 4}) {
      limits.depth = depth;
      const GameResult p = game_search(b, player, limits, {}, PORTABLE_BUILD);
      const GameResult q = game_search(b, player, limits, {}, WIDE_BUILD);
      ASSERT_EQ(p.value, q.value);
      ASSERT_EQ(p.moves, q.moves);
      // Equal node counts show that both builds walked trees of the same size, beyond agreeing on
      // the answer.
      ASSERT_EQ(p.nodes, q.nodes);
    }
    ++checked;
  }
  // Keeps the test from passing because nearly every board was skipped.
  EXPECT_GT(checked, 200);
}

TEST(PatternGameSearch, ASolvedPositionHasTheSameValueAndTiesUnderEitherEvaluation) {
  const PatternWeights w = random_weights(9);
  GameLimits learned;
  learned.pattern = &w;
  const GameLimits classic;
  int solved = 0;
  for (const Board& b : played_positions(17, 12)) {
    // Nine empty cells are few enough for both searches to report an exact result under the
    // default limits, as asserted below.
    if (64 - popcount(b.black | b.white) != 9) continue;
    const int32_t player = side_to_move(b);
    const GameResult p = game_search(b, player, learned);
    const GameResult c = game_search(b, player, classic);
    ASSERT_TRUE(p.exact && c.exact);
    ASSERT_EQ(p.value, c.value);
    ASSERT_EQ(p.passes, c.passes);
    // The same set of best moves: each is proven equal to the value.
    std::set<int> pm(p.moves.cells.begin(), p.moves.cells.begin() + p.moves.count);
    std::set<int> cm(c.moves.cells.begin(), c.moves.cells.begin() + c.moves.count);
    ASSERT_EQ(pm, cm);
    ++solved;
  }
  EXPECT_GT(solved, 5);
}

TEST(PatternWeightsFrom, RefusesAWrongCount) {
  PatternWeights w;
  // One value short of a full set; the refusal must also leave the weights empty.
  std::vector<int16_t> values(PATTERN_WEIGHT_COUNT - 1);
  EXPECT_NE(pattern_weights_from(values, w).find("expected"), std::string::npos);
  EXPECT_TRUE(w.w.empty());
}

}  // namespace
