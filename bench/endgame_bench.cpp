// The solver's speed and results. Two sets: positions from the project's own
// seeded random games at 14 to 24 empty cells, and the published positions
// #40 to #59. Each set is solved with one thread, then with `threads`; every
// line gives the score, whether it matches (the published score and best
// moves; for the random set in the second run, the one-thread result), the
// time, the nodes and the nodes per second, and each run ends with totals.
// Last, how soon a solve returns once its hook asks it to stop.
//   endgame_bench [threads, default every core] [random positions per count of empty cells, default 1]
//                 [sets: all, published, random, or published positions by number such as 45,49
//                  or 40-49; default all] [only: the run with `threads` alone]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "endgame/endgame.h"
#include "endgame_positions.h"
#include "moves.h"
#include "cpu.h"

using namespace flipstone;

namespace {

constexpr int RANDOM_FIRST_EMPTIES = 14;
constexpr int RANDOM_LAST_EMPTIES = 24;
constexpr uint64_t RANDOM_SEED = 2026;

struct Case {
  std::string name;
  Board board;
  int32_t player;
  bool published;
  int32_t score;     // for the side to move, when published
  CellList best;     // published best moves, in the solver's order
};

// Seeded random play (the generator's output is fixed by the C++ standard)
// until `empties` cells are left; a game that ends sooner is dropped.
bool random_endgame(std::mt19937_64& rng, int empties, Board& board, int32_t& player) {
  Board b{0x0000000810000000ull, 0x0000001008000000ull};
  int32_t p = BLACK;
  while (64 - popcount(b.black | b.white) > empties) {
    Bitboard m = legal_mask(discs_of(b, p), discs_of(b, opponent_of(p)));
    if (m == 0) {
      p = opponent_of(p);
      if (legal_mask(discs_of(b, p), discs_of(b, opponent_of(p))) == 0) return false;
      continue;
    }
    for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
    const int cell = lowest_cell(m);
    b = after_move(b, p, cell, flip_mask(discs_of(b, p), discs_of(b, opponent_of(p)), cell));
    p = opponent_of(p);
  }
  if (legal_mask(discs_of(b, p), discs_of(b, opponent_of(p))) == 0) return false;
  board = b;
  player = p;
  return true;
}

std::string cell_names(const CellList& list) {
  std::string out;
  for (int i = 0; i < list.count; ++i) {
    if (i) out += ',';
    out += static_cast<char>('a' + list.cells[i] % 8);
    out += static_cast<char>('1' + list.cells[i] / 8);
  }
  return out.empty() ? "-" : out;
}

bool same_set(const CellList& a, const CellList& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    bool found = false;
    for (int j = 0; j < b.count; ++j) found |= a.cells[i] == b.cells[j];
    if (!found) return false;
  }
  return true;
}

// Whether `number` is in the comma-separated list `only` of numbers and
// ranges such as 50-59 (empty: every one).
bool chosen(std::string_view only, int number) {
  if (only.empty()) return true;
  for (size_t at = 0; at < only.size();) {
    const size_t end = std::min(only.find(',', at), only.size());
    const std::string item(only.substr(at, end - at));
    const size_t dash = item.find('-');
    const int first = std::atoi(item.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
    if (number >= first && number <= last) return true;
    at = end + 1;
  }
  return false;
}

std::vector<Case> cases(bool published, bool random, int per_count, std::string_view only) {
  std::vector<Case> out;
  if (random) {
    std::mt19937_64 rng(RANDOM_SEED);
    for (int empties = RANDOM_FIRST_EMPTIES; empties <= RANDOM_LAST_EMPTIES; ++empties)
      for (int n = 0; n < per_count;) {
        Case c;
        if (!random_endgame(rng, empties, c.board, c.player)) continue;
        char name[16];
        std::snprintf(name, sizeof name, "r%d.%d", empties, ++n);
        c.name = name;
        c.published = false;
        c.score = 0;
        out.push_back(c);
      }
  }
  if (published)
    for (const PublishedEndgame& e : PUBLISHED_ENDGAMES) {
      if (!chosen(only, e.number)) continue;
      char name[16];
      std::snprintf(name, sizeof name, "#%d", e.number);
      Case c{name, published_board(e.cells), e.player, true, e.score, {}};
      for (size_t at = 0; at < e.best.size(); at += 3) push_cell(c.best, published_cell(e.best.substr(at, 2)));
      out.push_back(c);
    }
  return out;
}

struct Run {
  double seconds = 0;
  uint64_t nodes = 0;
  int wrong = 0;
};

Run run(const std::vector<Case>& set, int threads, std::vector<GameResult>& results) {
  std::printf("\n%d thread%s\n%-6s %7s %6s %-12s %5s %10s %14s %12s\n", threads, threads == 1 ? "" : "s", "pos",
              "empties", "score", "moves", "ok", "seconds", "nodes", "nodes/s");
  Run total;
  const bool reference = results.empty();
  for (size_t i = 0; i < set.size(); ++i) {
    const Case& c = set[i];
    EndgameLimits limits;
    limits.threads = threads;
    const GameResult r = endgame_solve(c.board, c.player, limits);
    const int32_t mover_score = c.player == BLACK ? r.score : -r.score;
    const char* ok = "-";
    bool right = true;
    if (c.published) right = r.exact && mover_score == c.score && same_set(r.moves, c.best);
    else if (!reference) right = r.exact && r.score == results[i].score && r.moves == results[i].moves;
    if (c.published || !reference) ok = right ? "yes" : "NO";
    if (reference) results.push_back(r);
    total.wrong += right ? 0 : 1;
    total.seconds += r.seconds;
    total.nodes += r.nodes;
    std::printf("%-6s %7d %+6d %-12s %5s %10.3f %14llu %12.0f\n", c.name.c_str(),
                64 - popcount(c.board.black | c.board.white), mover_score, cell_names(r.moves).c_str(), ok,
                r.seconds, static_cast<unsigned long long>(r.nodes), static_cast<double>(r.nodes) / r.seconds);
  }
  std::printf("%-6s %7s %6s %-12s %5s %10.3f %14llu %12.0f\n", "total", "", "", "",
              total.wrong ? "NO" : "yes", total.seconds, static_cast<unsigned long long>(total.nodes),
              static_cast<double>(total.nodes) / total.seconds);
  return total;
}

struct StopClock {
  int calls = 0;
  double asked = 0;
};

// How long a solve takes to return once its hook asks it to stop.
void stop_latency(int threads) {
  const PublishedEndgame& e = PUBLISHED_ENDGAMES[9];
  StopClock clock;
  SearchHook hook;
  hook.data = &clock;
  hook.stop = [](void* data) {
    StopClock& c = *static_cast<StopClock*>(data);
    if (++c.calls < 3) return false;
    c.asked = search_clock();
    return true;
  };
  EndgameLimits limits;
  limits.threads = threads;
  const GameResult r = endgame_solve(published_board(e.cells), e.player, limits, hook);
  std::printf("stop with %d thread%s: returned %.3f ms after the hook asked (interrupted: %s)\n", threads,
              threads == 1 ? "" : "s", (search_clock() - clock.asked) * 1e3, r.interrupted ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::thread::hardware_concurrency());
  const int per_count = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::string_view sets = argc > 3 ? argv[3] : "all";
  const bool numbers = !sets.empty() && sets[0] >= '0' && sets[0] <= '9';
  const std::vector<Case> set =
      cases(sets != "random", sets != "published" && !numbers, per_count, numbers ? sets : std::string_view{});
  std::printf("solver build: %s; scores for the side to move\n", picked_build().name);
  const bool only = argc > 4 && std::string_view(argv[4]) == "only";
  std::vector<GameResult> results;
  if (only) {
    const int wrong = run(set, threads, results).wrong;
    return wrong ? 1 : 0;
  }
  const Run one = run(set, 1, results);
  int wrong = one.wrong;
  if (threads > 1) {
    const Run many = run(set, threads, results);
    wrong += many.wrong;
    std::printf("\n%d threads: %.2f times as fast as one\n", threads, one.seconds / many.seconds);
  }
  std::printf("\n");
  stop_latency(1);
  if (threads > 1) stop_latency(threads);
  return wrong ? 1 : 0;
}
