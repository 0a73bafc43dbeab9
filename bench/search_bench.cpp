// Search benchmark over the fixed suite. For each depth from 1 to the
// maximum (argument, default 8) every suite position is searched from an
// empty table with the full window. The last line, the total number of
// searched nodes, is a signature of the search's semantics: a change that
// alters it has changed which nodes the search visits.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "search.h"
#include "suite.h"
#include "transposition.h"
#include "zobrist.h"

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
  uint64_t entries = 0;
  uint64_t bytes = 0;

  void add(const Totals& o) {
    nodes += o.nodes;
    scored += o.scored;
    seconds += o.seconds;
    entries += o.entries;
    bytes += o.bytes;
  }
};

void print_row(const char* label, const Totals& t) {
  const double ns_per_scored = t.scored ? t.seconds * 1e9 / static_cast<double>(t.scored) : 0.0;
  const double bytes_per_entry = t.entries ? static_cast<double>(t.bytes) / static_cast<double>(t.entries) : 0.0;
  std::printf("%5s %14llu %14llu %10.4f %12.1f %12llu %9.1f\n", label, static_cast<unsigned long long>(t.nodes),
              static_cast<unsigned long long>(t.scored), t.seconds, ns_per_scored,
              static_cast<unsigned long long>(t.entries), bytes_per_entry);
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
  std::printf("entries: table entries after each search, summed; B/entry: table bytes / entries\n");
  std::printf("%5s %14s %14s %10s %12s %12s %9s\n", "depth", "nodes", "scored", "seconds", "ns/scored", "entries",
              "B/entry");

  Totals all;
  for (int depth = 1; depth <= max_depth; ++depth) {
    Totals row;
    for (const BenchPosition& p : suite) {
      tt_clear(tt);
      Board board = p.board;
      const uint64_t key = position_key(board, p.player);
      const SearchStats before = g_search_stats;
      const auto t0 = std::chrono::steady_clock::now();
      if (wide) minimax_wide(board, p.player, depth, -INF, INF, key);
      else minimax_portable(board, p.player, depth, -INF, INF, key);
      const auto t1 = std::chrono::steady_clock::now();
      row.nodes += g_search_stats.nodes - before.nodes;
      row.scored += g_search_stats.scored - before.scored;
      row.seconds += std::chrono::duration<double>(t1 - t0).count();
      row.entries += tt_size(tt);
      row.bytes += tt_bytes(tt);
    }
    print_row(std::to_string(depth).c_str(), row);
    all.add(row);
  }
  print_row("total", all);
  std::printf("nodes: %llu\n", static_cast<unsigned long long>(all.nodes));
  tt_clear(tt);
  return 0;
}
