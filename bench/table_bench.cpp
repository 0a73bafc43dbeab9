// Memory and speed of the transposition table: for each size N, stores N
// random keys with short tie lists into a fresh table, then probes them all.
//   table_bench [N ...]   (default 100000 300000 1000000 3000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "transposition.h"

using namespace flipstone;

namespace {

// Resident set size in bytes, from /proc/self/status.
long rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
  return -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(size_t n) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<uint64_t> keys(n);
  std::mt19937_64 rng(n);
  for (uint64_t& k : keys) k = rng();
  CellList moves;

  const long rss_before = rss_bytes();
  TranspositionTable table;
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < n; ++i) {
    const uint64_t k = keys[i];
    moves.count = 1 + static_cast<int32_t>(k % 3);  // 1 to 3 tied moves
    for (int32_t c = 0; c < moves.count; ++c) moves.cells[c] = static_cast<uint8_t>((k >> (8 * c)) % 64);
    tt_store(table, k, static_cast<int32_t>(i % 9) + 1, -inf, inf, static_cast<double>(k >> 11), moves);
  }
  const double store_s = seconds_since(start);
  const long rss_after = rss_bytes();

  // Probe in a different order than the stores went in.
  std::shuffle(keys.begin(), keys.end(), rng);
  double sum = 0;
  size_t hits = 0;
  start = std::chrono::steady_clock::now();
  for (uint64_t k : keys) {
    double alpha = -inf, beta = inf, val;
    if (tt_probe(table, k, 1, alpha, beta, val, moves)) {
      ++hits;
      sum += val + moves.count;
    }
  }
  const double probe_s = seconds_since(start);

  std::printf("%9zu entries  %6.2f table B/entry  %6.2f RSS B/entry  %6.1f ns/store  %6.1f ns/probe%s\n",
              tt_size(table), static_cast<double>(tt_bytes(table)) / tt_size(table),
              static_cast<double>(rss_after - rss_before) / tt_size(table), store_s * 1e9 / n, probe_s * 1e9 / n,
              hits == n && sum > 0 ? "" : "  (missing entries)");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {100000, 300000, 1000000, 3000000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  for (size_t n : sizes)
    if (n > 0) run(n);
  return 0;
}
