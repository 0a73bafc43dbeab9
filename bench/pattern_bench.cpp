// Cost of one leaf evaluation: the classic evaluation against the learned
// one, on the same positions from seeded random games, both with each side's
// legal moves computed as a leaf of the game search computes them. Built twice:
// pattern_bench (portable) and pattern_bench_wide (AVX2 and BMI2, where the
// pattern indexes take PEXT).
//   pattern_bench [positions, default 200000] [rounds, default 20]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "evaluate.h"
#include "moves.h"
#include "pattern.h"

using namespace flipstone;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::vector<Board> positions(size_t count) {
  std::mt19937_64 rng(20261219u);
  std::vector<Board> out;
  while (out.size() < count) {
    Bitboard own = 0x0000000810000000ULL, opp = 0x0000001008000000ULL;
    bool black = true;
    for (int passes = 0; passes < 2 && out.size() < count;) {
      Bitboard m = legal_mask(own, opp);
      if (m == 0) {
        ++passes;
      } else {
        passes = 0;
        out.push_back(black ? Board{own, opp} : Board{opp, own});
        for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
        const int cell = lowest_cell(m);
        const Bitboard f = flip_mask(own, opp, cell);
        own |= f | cell_bit(cell);
        opp &= ~f;
      }
      std::swap(own, opp);
      black = !black;
    }
  }
  return out;
}

template <class F>
double nanoseconds_each(const std::vector<Board>& boards, int rounds, F evaluate, double& sink) {
  const double start = now();
  for (int r = 0; r < rounds; ++r)
    for (const Board& b : boards) sink += evaluate(b);
  return (now() - start) * 1e9 / (static_cast<double>(boards.size()) * rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::vector<Board> boards = positions(count);
  std::mt19937 rng(7);
  std::vector<int16_t> values(PATTERN_WEIGHT_COUNT);
  for (int16_t& v : values) v = static_cast<int16_t>(static_cast<int>(rng() % 401) - 200);
  PatternWeights weights;
  pattern_weights_from(values, weights);

  double sink = 0;
  const double classic = nanoseconds_each(boards, rounds, [](const Board& b) {
    return evaluate_kernel(b.black, b.white, 0, square_diff(b.black, b.white), legal_mask(b.black, b.white),
                           legal_mask(b.white, b.black));
  }, sink);
  const double pattern = nanoseconds_each(boards, rounds, [&weights](const Board& b) {
    return pattern_kernel(weights, b.black, b.white, legal_mask(b.black, b.white), legal_mask(b.white, b.black));
  }, sink);
#if defined(__BMI2__)
  const char* build = "wide";
#else
  const char* build = "portable";
#endif
  std::printf("%s build, %zu positions x %d rounds: classic %.1f ns, pattern %.1f ns per evaluation (x%.2f)%s\n",
              build, boards.size(), rounds, classic, pattern, pattern / classic, sink == 0.5 ? " " : "");
  return 0;
}
