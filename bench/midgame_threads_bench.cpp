// The midgame deepening on several threads: the seeded midgame positions of
// midgame_bench, each searched to a fixed depth from a fresh table (the
// classic evaluation, no solver) on each thread count given, in one run.
// Every count must give the first count's value, ties and exactness for
// every position; the totals give the time and the speed-up over the first.
//   midgame_threads_bench [depth, default 12] [positions, default 20] [plies played, default 24] [threads... default 1 2 4]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "game/game_search.h"
#include "midgame_positions.h"

using namespace flipstone;

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 12;
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const int plies = argc > 3 ? std::atoi(argv[3]) : 24;
  std::vector<int32_t> thread_counts;
  for (int i = 4; i < argc; ++i) thread_counts.push_back(std::atoi(argv[i]));
  if (thread_counts.empty()) thread_counts = {1, 2, 4};
  std::mt19937_64 rng(MIDGAME_SEED);
  std::vector<Board> boards;
  std::vector<int32_t> players;
  while (static_cast<int>(boards.size()) < count) {
    Board board;
    int32_t player;
    if (!random_midgame(rng, plies, board, player)) continue;
    boards.push_back(board);
    players.push_back(player);
  }
  std::printf("midgame: %d positions after %d random plies (seed %llu), depth %d, fresh table each\n", count, plies,
              static_cast<unsigned long long>(MIDGAME_SEED), depth);
  std::printf("%7s %14s %10s %14s %9s %6s\n", "threads", "nodes", "seconds", "nodes/s", "speed-up", "same");
  std::vector<GameResult> first;
  double base = 0;
  bool all_same = true;
  for (const int32_t threads : thread_counts) {
    GameLimits limits;
    limits.depth = depth;
    limits.solver = false;
    limits.threads = threads;
    double seconds = 0;
    uint64_t nodes = 0;
    int same = 0;
    for (int i = 0; i < count; ++i) {
      const GameResult r = game_search(boards[i], players[i], limits);
      seconds += r.seconds;
      nodes += r.nodes;
      if (first.size() < boards.size()) first.push_back(r);
      const GameResult& want = first[i];
      same += r.value == want.value && r.moves == want.moves && r.exact == want.exact && r.depth == want.depth;
    }
    if (base == 0) base = seconds;
    all_same &= same == count;
    std::printf("%7d %14llu %10.3f %14.0f %9.2f %3d/%d\n", threads, static_cast<unsigned long long>(nodes), seconds,
                static_cast<double>(nodes) / seconds, base / seconds, same, count);
  }
  return all_same ? 0 : 1;
}
