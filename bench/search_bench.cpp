// Search benchmark over the fixed suite. For each depth from 1 to the
// maximum (argument, default 8) every suite position is searched from an
// empty table with the full window. The last line, the total number of
// searched nodes, is a signature of the search's semantics: a change that
// alters it has changed which nodes the search visits. Each search runs a
// second time, untimed, to collect the nodes that scored moves; the floor
// column is the time per move of scoring those moves with the kernels alone
// (bench/floor.h), and the ratio column is ns/scored over it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "floor.h"
#include "minimax/search.h"
#include "suite.h"
#include "minimax/transposition.h"
#include "evaluate.h"
#include "minimax/zobrist.h"

using namespace flipstone;

namespace {

// A fixed seed so that runs are reproducible: the keys only matter through
// collisions, but a run should not depend on them even so.
uint32_t fixed_seed() { return 20240611u; }

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown";
}

struct Totals {
  uint64_t nodes = 0;
  uint64_t scored = 0;
  double seconds = 0;
  double floor_seconds = 0;
  uint64_t entries = 0;
  uint64_t bytes = 0;

  void add(const Totals& o) {
    nodes += o.nodes;
    scored += o.scored;
    seconds += o.seconds;
    floor_seconds += o.floor_seconds;
    entries += o.entries;
    bytes += o.bytes;
  }
};

void print_row(const char* label, const Totals& t) {
  const double per_scored = t.scored ? 1e9 / static_cast<double>(t.scored) : 0.0;
  const double bytes_per_entry = t.entries ? static_cast<double>(t.bytes) / static_cast<double>(t.entries) : 0.0;
  std::printf("%5s %14llu %14llu %10.4f %12.1f %8.1f %6.2f %12llu %9.1f\n", label,
              static_cast<unsigned long long>(t.nodes), static_cast<unsigned long long>(t.scored), t.seconds,
              t.seconds * per_scored, t.floor_seconds * per_scored, t.floor_seconds > 0 ? t.seconds / t.floor_seconds : 0.0,
              static_cast<unsigned long long>(t.entries), bytes_per_entry);
}

std::vector<ScoringNode> g_scoring;

void collect(const Board& board, int32_t player, Bitboard moves) {
  if (moves != 0) g_scoring.push_back({board, moves, player, square_diff(board.black, board.white)});
}

}  // namespace

int main(int argc, char** argv) {
  // `--portable` times the portable build of the search on any CPU.
  const bool portable = argc > 1 && std::string(argv[argc - 1]) == "--portable";
  const int depth_args = argc - (portable ? 1 : 0);
  const int max_depth = depth_args > 1 ? std::atoi(argv[1]) : 8;
  if (max_depth < 1) {
    std::fprintf(stderr, "usage: %s [max depth >= 1] [--portable]\n", argv[0]);
    return 2;
  }
  const bool wide = !portable && wide_search_available();
  constexpr double INF = std::numeric_limits<double>::infinity();
  const std::vector<BenchPosition> suite = bench_suite();
  init_zobrist_random(fixed_seed);

  std::printf("cpu: %s\n", cpu_model().c_str());
  std::printf("search build: %s\n", wide ? "wide (AVX2, BMI, BMI2, POPCNT, LZCNT)" : "portable");
  std::printf("positions: %zu, depths 1 to %d, empty table per search, window (-inf, inf)\n", suite.size(),
              max_depth);
  std::printf("floor: ns per scored move of the scoring kernels alone on the same moves; ratio: ns/scored / floor\n");
  std::printf("entries: table entries after each search, summed; B/entry: table bytes / entries\n");
  std::printf("%5s %14s %14s %10s %12s %8s %6s %12s %9s\n", "depth", "nodes", "scored", "seconds", "ns/scored",
              "floor", "ratio", "entries", "B/entry");

  Totals all;
  double sink = 0;
  for (int depth = 1; depth <= max_depth; ++depth) {
    Totals row;
    g_scoring.clear();
    for (const BenchPosition& p : suite) {
      const uint64_t key = position_key(p.board, p.player);
      auto search = [&] {
        tt_clear(tt);
        if (wide) minimax_wide(p.board, p.player, depth, -INF, INF, key);
        else minimax_portable(p.board, p.player, depth, -INF, INF, key);
      };
      const SearchStats before = g_search_stats;
      const auto t0 = std::chrono::steady_clock::now();
      search();
      const auto t1 = std::chrono::steady_clock::now();
      row.nodes += g_search_stats.nodes - before.nodes;
      row.scored += g_search_stats.scored - before.scored;
      row.seconds += std::chrono::duration<double>(t1 - t0).count();
      row.entries += tt_size(tt);
      row.bytes += tt_bytes(tt);
      g_search_stats.trace = collect;
      search();
      g_search_stats.trace = nullptr;
    }
    const auto t0 = std::chrono::steady_clock::now();
    sink += wide ? score_moves_wide(g_scoring) : score_moves_portable(g_scoring);
    row.floor_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    print_row(std::to_string(depth).c_str(), row);
    all.add(row);
  }
  print_row("total", all);
  std::printf("nodes: %llu\n", static_cast<unsigned long long>(all.nodes));
  if (sink == 1.5) std::printf("\n");  // keeps the floor's work from being optimised away
  tt_clear(tt);
  return 0;
}
