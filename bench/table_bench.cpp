// Memory and speed of the transposition table: for each size N, stores N
// random keys with short tie lists into a fresh table, then probes them all.
// For the largest N it also times every store on its own and tracks the
// resident set across each growth.
//   table_bench [N ...]   (default 100000 300000 1000000 3000000 30000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "minimax/transposition.h"

using namespace flipstone;

namespace {

// A size in bytes from a /proc/self file: "VmHWM:" in status is the peak
// resident size; "Rss:" in smaps_rollup the resident size now, counted page by
// page (status's VmRSS is summed from per-CPU counters and can be off by
// hundreds of kilobytes).
long proc_bytes(const char* file, const char* field) {
  std::ifstream status(file);
  std::string line;
  const size_t len = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0) return std::atol(line.c_str() + len) * 1024;
  return -1;
}
long rss_bytes() { return proc_bytes("/proc/self/smaps_rollup", "Rss:"); }

// Starts the peak resident size afresh from the current one.
bool reset_peak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr double INF = std::numeric_limits<double>::infinity();

std::vector<uint64_t> random_keys(size_t n) {
  std::vector<uint64_t> keys(n);
  std::mt19937_64 rng(n);
  for (uint64_t& k : keys) k = rng();
  return keys;
}

void store(TranspositionTable& table, size_t i, uint64_t k) {
  CellList moves;
  moves.count = 1 + static_cast<int32_t>(k % 3);  // 1 to 3 tied moves
  for (int32_t c = 0; c < moves.count; ++c) moves.cells[c] = static_cast<uint8_t>((k >> (8 * c)) % 64);
  tt_store(table, k, static_cast<int32_t>(i % 9) + 1, -INF, INF, static_cast<double>(k >> 11), moves);
}

void run(size_t n) {
  const double inf = INF;
  std::vector<uint64_t> keys = random_keys(n);
  std::mt19937_64 rng(n + 1);
  CellList moves;

  const long rss_before = rss_bytes();
  TranspositionTable table;
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < n; ++i) store(table, i, keys[i]);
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

// The same stores as run(n), each timed. Before each store that starts a
// growth, the peak resident size is started afresh, and when the stores after
// it have finished that growth compared with the resident size then, both
// above what the process held before the table.
void growth(size_t n) {
  const std::vector<uint64_t> keys = random_keys(n);
  const long base = rss_bytes();
  TranspositionTable table;
  double longest = 0, fill = 0;
  double worst_peak = 0;  // peak during a growth / resident size after it
  long last_peak = 0, last_after = 0;
  bool peaks = true, watched = false;
  for (size_t i = 0; i < n; ++i) {
    const bool growing = table.moved_from != TT_NOT_GROWING;
    const bool starts = !growing && (tt_size(table) + 1) * TT_LOAD_DEN > table.next_homes * TT_LOAD_NUM;
    if (starts && tt_bytes(table) >= (size_t{64} << 20)) {
      peaks = reset_peak() && peaks;
      watched = true;
    }
    const auto start = std::chrono::steady_clock::now();
    store(table, i, keys[i]);
    const double s = seconds_since(start);
    fill += s;
    longest = std::max(longest, s);
    if (watched && growing && table.moved_from == TT_NOT_GROWING) {
      watched = false;
      last_peak = proc_bytes("/proc/self/status", "VmHWM:") - base;
      last_after = rss_bytes() - base;
      worst_peak = std::max(worst_peak, static_cast<double>(last_peak) / static_cast<double>(last_after));
    }
  }
  std::printf("growth to %zu entries: fill %.3f s, longest store %.4f s (%.4f of the fill)\n", tt_size(table), fill,
              longest, longest / fill);
  if (peaks && last_after > 0)
    std::printf("  last growth: peak %.1f MB resident, %.1f MB after it (%.3fx); worst growth of 64 MB or more: "
                "%.3fx\n",
                last_peak / 1e6, last_after / 1e6, static_cast<double>(last_peak) / last_after, worst_peak);
  else
    std::printf("  peak resident size not measured (needs /proc/self/clear_refs and a table of 64 MB)\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {100000, 300000, 1000000, 3000000, 30000000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  // A first small table faults in the code and buffers every run uses, so
  // the first size's resident growth is the table's alone.
  {
    TranspositionTable warm;
    for (size_t i = 0; i < 2000; ++i) store(warm, i, i * 0x9e3779b97f4a7c15ULL);
    std::printf("%s\n", tt_size(warm) == 2000 ? "entries, bytes per entry (table's own count and resident growth)" : "");
  }
  size_t largest = 0;
  for (size_t n : sizes)
    if (n > 0) {
      run(n);
      largest = std::max(largest, n);
    }
  if (largest > 0) growth(largest);
  return 0;
}
