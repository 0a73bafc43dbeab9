// The game search's midgame ordering against plain alpha-beta: each of a
// seeded set of midgame positions (random legal play from the start) searched
// to a fixed depth from a fresh table, by the plain search (static order, full
// windows) and by the ordered one, in one run. Per position the values must
// be equal (and the ties); the totals give the ratio of time and nodes.
//   midgame_bench [depth, default 12] [positions, default 20] [plies played, default 24]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "game/game_search.h"
#include "midgame_positions.h"

using namespace flipstone;

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 12;
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const int plies = argc > 3 ? std::atoi(argv[3]) : 24;
  std::mt19937_64 rng(MIDGAME_SEED);
  std::printf("midgame: %d positions after %d random plies (seed %llu), depth %d, fresh table each\n", count, plies,
              static_cast<unsigned long long>(MIDGAME_SEED), depth);
  std::printf("%3s %12s %12s %10s %12s %10s %6s\n", "#", "value", "plain nodes", "plain s", "nodes", "s", "same");
  double plain_s = 0, new_s = 0;
  uint64_t plain_n = 0, new_n = 0;
  int same = 0;
  for (int i = 0; i < count;) {
    Board board;
    int32_t player;
    if (!random_midgame(rng, plies, board, player)) continue;
    GameLimits limits;
    limits.depth = depth;
    limits.ordered = false;
    const GameResult plain = game_search(board, player, limits);
    limits.ordered = true;
    const GameResult ordered = game_search(board, player, limits);
    const bool equal =
        plain.value == ordered.value && plain.moves == ordered.moves && plain.depth == ordered.depth;
    same += equal;
    plain_s += plain.seconds;
    new_s += ordered.seconds;
    plain_n += plain.nodes;
    new_n += ordered.nodes;
    std::printf("%3d %12.4f %12llu %10.3f %12llu %10.3f %6s\n", ++i, ordered.value,
                static_cast<unsigned long long>(plain.nodes), plain.seconds,
                static_cast<unsigned long long>(ordered.nodes), ordered.seconds, equal ? "yes" : "NO");
  }
  std::printf("total: plain %llu nodes %.3f s, ordered %llu nodes %.3f s; time %.3f and nodes %.3f of plain; %d of %d "
              "the same\n",
              static_cast<unsigned long long>(plain_n), plain_s, static_cast<unsigned long long>(new_n), new_s,
              new_s / plain_s, static_cast<double>(new_n) / static_cast<double>(plain_n), same, count);
  return same == count ? 0 : 1;
}
