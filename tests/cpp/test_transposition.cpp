#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <vector>

#include "minimax/transposition.h"

using namespace flipstone;

// Allocation failure on demand: the n-th allocation from now fails, counting
// operator new and the kernel calls that map or grow the slot array.
namespace {
long g_allocs_until_failure = -1;  // negative: never fail

bool next_allocation_fails() {
  if (g_allocs_until_failure == 0) {
    g_allocs_until_failure = -1;
    return true;
  }
  if (g_allocs_until_failure > 0) --g_allocs_until_failure;
  return false;
}
}  // namespace

void* operator new(std::size_t n) {
  if (next_allocation_fails()) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

// These stand in for the C library's own, which the C allocator does not use.
extern "C" void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  if (next_allocation_fails()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(syscall(SYS_mmap, addr, len, prot, flags, fd, offset));
}
extern "C" void* mremap(void* old_addr, size_t old_len, size_t new_len, int flags, ...) {
  if (next_allocation_fails() || (flags & MREMAP_FIXED)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(syscall(SYS_mremap, old_addr, old_len, new_len, flags));
}
// Out of line, so the compiler does not pair the inlined free with a new.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

CellList cells(std::initializer_list<int> list) {
  CellList out;
  for (int c : list) push_cell(out, c);
  return out;
}

// n distinct-looking cells that include 0 and 63 once n is large enough.
CellList run(int n, int start = 0) {
  CellList out;
  for (int i = 0; i < n; ++i) push_cell(out, (start + 37 * i) % 64);
  return out;
}

bool same_value(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool same_entry(const TTEntry& a, const TTEntry& b) {
  return same_value(a.val, b.val) && a.flag == b.flag && a.depth == b.depth && a.moves == b.moves;
}

// Stores an entry with the given flag by choosing the window the store sees.
void put(TranspositionTable& t, uint64_t key, int32_t depth, char flag, double val, const CellList& moves) {
  if (flag == FLAG_UPPER)
    tt_store(t, key, depth, val, val, val, moves);  // val <= alpha_in
  else if (flag == FLAG_LOWER)
    tt_store(t, key, depth, NaN, val, val, moves);  // not <= NaN, but >= beta_in
  else
    tt_store(t, key, depth, -INF, INF, val, moves);
  TTEntry e;
  ASSERT_TRUE(tt_lookup(t, key, e));
  ASSERT_EQ(e.flag, flag);
}

TEST(TranspositionTable, GlobalTableStartsEmpty) {
  EXPECT_EQ(tt_size(tt), 0u);
  EXPECT_EQ(tt_bytes(tt), 0u);
  TTEntry e;
  EXPECT_FALSE(tt_lookup(tt, 0, e));
  EXPECT_FALSE(tt_lookup(tt, 0x123456789abcdefULL, e));
}

struct ProbeCase {
  const char* what;
  bool stored;
  int32_t entry_depth;
  char flag;
  double val;
  int32_t depth;
  double alpha, beta;
  bool answered;
  double alpha_after, beta_after;  // checked when not answered
};

TEST(TranspositionProbe, RulesTable) {
  const ProbeCase cases[] = {
      {"miss", false, 0, 0, 0, 3, -1, 1, false, -1, 1},
      // Depth: the entry must be at least as deep, compared as signed numbers.
      {"shallower entry ignored", true, 3, FLAG_EXACT, 0, 5, -1, 1, false, -1, 1},
      {"equal depth answers", true, 5, FLAG_EXACT, 0, 5, -1, 1, true, 0, 0},
      {"deeper entry answers", true, 5, FLAG_EXACT, 0, 3, -1, 1, true, 0, 0},
      {"positive entry, negative probe", true, 1, FLAG_EXACT, 0, -1, -1, 1, true, 0, 0},
      {"negative entry, positive probe", true, -1, FLAG_EXACT, 0, 1, -1, 1, false, -1, 1},
      {"more negative entry ignored", true, -2, FLAG_EXACT, 0, -1, -1, 1, false, -1, 1},
      {"less negative entry answers", true, -1, FLAG_EXACT, 0, -2, -1, 1, true, 0, 0},
      {"extreme depths", true, INT32_MIN, FLAG_EXACT, 0, INT32_MAX, -1, 1, false, -1, 1},
      {"shallower bound ignored on a closed window", true, 2, FLAG_LOWER, 0, 3, 1, 0, false, 1, 0},
      // 'E' answers whatever the window.
      {"exact above window", true, 4, FLAG_EXACT, 7.5, 4, -1, 1, true, 0, 0},
      {"exact below window", true, 4, FLAG_EXACT, -7.5, 4, -1, 1, true, 0, 0},
      {"exact with NaN window", true, 4, FLAG_EXACT, 0.5, 4, NaN, NaN, true, 0, 0},
      {"exact NaN value", true, 4, FLAG_EXACT, NaN, 4, -1, 1, true, 0, 0},
      // 'U' lowers beta, 'L' raises alpha; a window closed by that is answered.
      {"upper narrows beta", true, 4, FLAG_UPPER, 0.25, 4, -1, 1, false, -1, 0.25},
      {"upper at beta leaves window", true, 4, FLAG_UPPER, 1, 4, -1, 1, false, -1, 1},
      {"upper above beta leaves window", true, 4, FLAG_UPPER, 3, 4, -1, 1, false, -1, 1},
      {"upper at alpha closes", true, 4, FLAG_UPPER, -1, 4, -1, 1, true, 0, 0},
      {"upper below alpha closes", true, 4, FLAG_UPPER, -2, 4, -1, 1, true, 0, 0},
      {"upper -inf closes", true, 4, FLAG_UPPER, -INF, 4, -1, 1, true, 0, 0},
      {"lower narrows alpha", true, 4, FLAG_LOWER, 0.25, 4, -1, 1, false, 0.25, 1},
      {"lower at alpha leaves window", true, 4, FLAG_LOWER, -1, 4, -1, 1, false, -1, 1},
      {"lower below alpha leaves window", true, 4, FLAG_LOWER, -3, 4, -1, 1, false, -1, 1},
      {"lower at beta closes", true, 4, FLAG_LOWER, 1, 4, -1, 1, true, 0, 0},
      {"lower above beta closes", true, 4, FLAG_LOWER, 2, 4, -1, 1, true, 0, 0},
      {"lower +inf closes", true, 4, FLAG_LOWER, INF, 4, -INF, INF, true, 0, 0},
      {"upper on infinite window narrows", true, 4, FLAG_UPPER, 0.5, 4, -INF, INF, false, -INF, 0.5},
      // A window that arrives closed is answered by any deep enough entry.
      {"closed window, upper not narrowing", true, 4, FLAG_UPPER, 5, 4, 1, 0, true, 0, 0},
      {"closed window, lower not narrowing", true, 4, FLAG_LOWER, -5, 4, 1, 0, true, 0, 0},
      {"empty window alpha == beta", true, 4, FLAG_LOWER, -5, 4, 0.5, 0.5, true, 0, 0},
      // NaN bounds and values never compare true.
      {"NaN alpha stays, lower", true, 4, FLAG_LOWER, 0.5, 4, NaN, 1, false, NaN, 1},
      {"NaN alpha, upper narrows beta only", true, 4, FLAG_UPPER, 0.5, 4, NaN, 1, false, NaN, 0.5},
      {"NaN alpha, upper far below", true, 4, FLAG_UPPER, -9, 4, NaN, 1, false, NaN, -9},
      {"NaN beta stays, upper", true, 4, FLAG_UPPER, 0.5, 4, 0, NaN, false, 0, NaN},
      {"NaN beta, lower far above", true, 4, FLAG_LOWER, 9, 4, 0, NaN, false, 9, NaN},
      {"NaN window, lower", true, 4, FLAG_LOWER, 0.5, 4, NaN, NaN, false, NaN, NaN},
      {"NaN window, upper", true, 4, FLAG_UPPER, 0.5, 4, NaN, NaN, false, NaN, NaN},
  };
  const CellList stored_moves = cells({19, 26, 37});
  const uint64_t key = 0x9e3779b97f4a7c15ULL;
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TranspositionTable t;
    put(t, key ^ 1, 9, FLAG_EXACT, 42, cells({1}));  // a neighbour, never returned
    if (c.stored) put(t, key, c.entry_depth, c.flag, c.val, stored_moves);
    double alpha = c.alpha, beta = c.beta, val = 1234;
    CellList moves = cells({60});
    const bool answered = tt_probe(t, key, c.depth, alpha, beta, val, moves);
    ASSERT_EQ(answered, c.answered);
    if (answered) {
      EXPECT_TRUE(same_value(val, c.val)) << val;
      EXPECT_EQ(moves, stored_moves);
    } else {
      EXPECT_TRUE(same_value(alpha, c.alpha_after)) << alpha;
      EXPECT_TRUE(same_value(beta, c.beta_after)) << beta;
    }
  }
}

TEST(TranspositionProbe, EntryClosedWindowWithNaNValue) {
  // A NaN best value is always stored 'E' (neither bound test holds), so it
  // answers; a closed window is answered by it as by any entry.
  TranspositionTable t;
  tt_store(t, 5, 3, 1, 0, NaN, cells({2, 3}));
  double alpha = 1, beta = 0, val = 0;
  CellList moves;
  ASSERT_TRUE(tt_probe(t, 5, 3, alpha, beta, val, moves));
  EXPECT_TRUE(std::isnan(val));
  EXPECT_EQ(moves, cells({2, 3}));
}

struct StoreCase {
  const char* what;
  double alpha_in, beta_in, best;
  char flag;
};

TEST(TranspositionStore, FlagFromReceivedWindow) {
  const StoreCase cases[] = {
      {"strictly inside", 0, 1, 0.5, FLAG_EXACT},
      {"at alpha", 0, 1, 0, FLAG_UPPER},
      {"below alpha", 0, 1, -3, FLAG_UPPER},
      {"at beta", 0, 1, 1, FLAG_LOWER},
      {"above beta", 0, 1, 3, FLAG_LOWER},
      {"infinite window, finite best", -INF, INF, -35.53583333333333, FLAG_EXACT},
      {"infinite window, -inf best", -INF, INF, -INF, FLAG_UPPER},
      {"infinite window, +inf best", -INF, INF, INF, FLAG_LOWER},
      {"closed window, best between", 1, 0, 0.5, FLAG_UPPER},
      {"closed window, best above both", 1, 0, 2, FLAG_LOWER},
      {"alpha == beta == best", 0.5, 0.5, 0.5, FLAG_UPPER},
      {"NaN alpha, best inside", NaN, 1, 0.5, FLAG_EXACT},
      {"NaN alpha, best at beta", NaN, 1, 1, FLAG_LOWER},
      {"NaN beta, best at alpha", 0, NaN, 0, FLAG_UPPER},
      {"NaN beta, best above alpha", 0, NaN, 9, FLAG_EXACT},
      {"NaN window", NaN, NaN, 0.5, FLAG_EXACT},
      {"NaN best", 0, 1, NaN, FLAG_EXACT},
      {"NaN best, closed window", 1, 0, NaN, FLAG_EXACT},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    TranspositionTable t;
    tt_store(t, 77, 6, c.alpha_in, c.beta_in, c.best, cells({9, 10}));
    TTEntry e;
    ASSERT_TRUE(tt_lookup(t, 77, e));
    EXPECT_EQ(e.flag, c.flag);
    EXPECT_TRUE(same_value(e.val, c.best));
    EXPECT_EQ(e.depth, 6);
    EXPECT_EQ(e.moves, cells({9, 10}));
    EXPECT_EQ(tt_size(t), 1u);
  }
}

TEST(TranspositionStore, OverwritesEveryFieldWhateverTheOldDepth) {
  TranspositionTable t;
  tt_store(t, 11, 9, -INF, INF, 1.5, run(20));
  tt_store(t, 12, 9, -INF, INF, 2.5, cells({4}));
  tt_store(t, 11, 2, 0, 1, -3, cells({5}));  // shallower, other flag, short list
  TTEntry e;
  ASSERT_TRUE(tt_lookup(t, 11, e));
  EXPECT_TRUE(same_entry(e, TTEntry{-3, FLAG_UPPER, 2, cells({5})}));
  tt_store(t, 11, -7, 0, 1, 0.5, run(63, 5));  // and back to a long list
  ASSERT_TRUE(tt_lookup(t, 11, e));
  EXPECT_TRUE(same_entry(e, TTEntry{0.5, FLAG_EXACT, -7, run(63, 5)}));
  ASSERT_TRUE(tt_lookup(t, 12, e));
  EXPECT_TRUE(same_entry(e, TTEntry{2.5, FLAG_EXACT, 9, cells({4})}));
  EXPECT_EQ(tt_size(t), 2u);
}

TEST(TranspositionStore, TieListsOfEveryShape) {
  TranspositionTable t;
  const int counts[] = {0, 1, 2, 3, 4, 5, 20, 63};
  for (int n : counts) tt_store(t, 1000 + n, 1, -INF, INF, n, run(n, n));
  for (int n : counts) {
    SCOPED_TRACE(n);
    TTEntry e;
    ASSERT_TRUE(tt_lookup(t, 1000 + n, e));
    EXPECT_EQ(e.moves, run(n, n));
    double alpha = -INF, beta = INF, val;
    CellList moves;
    ASSERT_TRUE(tt_probe(t, 1000 + n, 1, alpha, beta, val, moves));
    EXPECT_EQ(moves, run(n, n));
    EXPECT_EQ(val, n);
  }
  // Every 6-bit cell value survives the inline packing in every position.
  for (int c = 0; c < 64; ++c) {
    const CellList list = cells({c, 63 - c, c, (c * 5) % 64});
    tt_store(t, 7, 1, -INF, INF, 0, list);
    TTEntry e;
    ASSERT_TRUE(tt_lookup(t, 7, e));
    ASSERT_EQ(e.moves, list) << c;
  }
}

// Random stores over a few keys and list lengths on both sides of the inline
// limit, checked against a plain map: side records must be reused and freed,
// never shared between two live entries, never leaked.
TEST(TranspositionStore, LongAndShortListsReplaceEachOther) {
  TranspositionTable t;
  std::map<uint64_t, CellList> expected;
  std::mt19937_64 rng(7);
  const int lengths[] = {0, 1, 4, 5, 6, 20, 63};
  const uint64_t keys[] = {0, 1, 2, 3, 0xffffffffffffffffULL, 0x8000000000000000ULL};
  for (int step = 0; step < 4000; ++step) {
    const uint64_t key = keys[rng() % std::size(keys)];
    const CellList list = run(lengths[rng() % std::size(lengths)], static_cast<int>(rng() % 64));
    tt_store(t, key, step, -INF, INF, step, list);
    expected[key] = list;
    size_t live_long = 0;
    for (const auto& [k, want] : expected) {
      TTEntry e;
      ASSERT_TRUE(tt_lookup(t, k, e));
      ASSERT_EQ(e.moves, want) << "step " << step << " key " << k;
      if (want.count > 4) ++live_long;
    }
    ASSERT_EQ(t.side.size() - t.side_free.size(), live_long) << "step " << step;
    ASSERT_LE(t.side.size(), std::size(keys));
  }
}

TEST(TranspositionTable, KeyZeroIsAnOrdinaryKey) {
  TranspositionTable t;
  tt_store(t, 1, 3, -INF, INF, 1, cells({1}));
  TTEntry e;
  double alpha = -INF, beta = INF, val;
  CellList moves;
  EXPECT_FALSE(tt_lookup(t, 0, e));  // empty slots must not read as key 0
  EXPECT_FALSE(tt_probe(t, 0, 1, alpha, beta, val, moves));
  tt_store(t, 0, 3, -INF, INF, -2, cells({0, 0}));
  ASSERT_TRUE(tt_lookup(t, 0, e));
  EXPECT_TRUE(same_entry(e, TTEntry{-2, FLAG_EXACT, 3, cells({0, 0})}));
  ASSERT_TRUE(tt_lookup(t, 1, e));
  EXPECT_EQ(e.val, 1);
  EXPECT_EQ(tt_size(t), 2u);
}

// Keys near 0 all want the first slot and keys near 2^64 the last one, so the
// probe runs wrap around the array's end, through growth.
TEST(TranspositionTable, CrowdedSlotsAndWrapAround) {
  TranspositionTable t;
  constexpr uint64_t N = 700;
  for (uint64_t i = 0; i < N; ++i) {
    tt_store(t, i, 1, -INF, INF, static_cast<double>(i), cells({static_cast<int>(i % 64)}));
    tt_store(t, ~i, 2, -INF, INF, -static_cast<double>(i), run(static_cast<int>(i % 8)));
  }
  EXPECT_EQ(tt_size(t), 2 * N);
  for (uint64_t i = 0; i < N; ++i) {
    TTEntry e;
    ASSERT_TRUE(tt_lookup(t, i, e)) << i;
    ASSERT_TRUE(same_entry(e, TTEntry{static_cast<double>(i), FLAG_EXACT, 1, cells({static_cast<int>(i % 64)})}));
    ASSERT_TRUE(tt_lookup(t, ~i, e)) << i;
    ASSERT_TRUE(same_entry(e, TTEntry{-static_cast<double>(i), FLAG_EXACT, 2, run(static_cast<int>(i % 8))}));
  }
  TTEntry e;
  EXPECT_FALSE(tt_lookup(t, N, e));
  EXPECT_FALSE(tt_lookup(t, ~N, e));
}

TEST(TranspositionTable, ClearReleasesAndTableStaysUsable) {
  TranspositionTable t;
  for (uint64_t k = 0; k < 3000; ++k) tt_store(t, k * 0x9e3779b97f4a7c15ULL, 4, -INF, INF, 1, run(k % 2 ? 3 : 9));
  ASSERT_GT(tt_bytes(t), 0u);
  tt_clear(t);
  EXPECT_EQ(tt_size(t), 0u);
  EXPECT_EQ(tt_bytes(t), 0u);
  TTEntry e;
  double alpha = -INF, beta = INF, val;
  CellList moves;
  EXPECT_FALSE(tt_lookup(t, 0, e));
  EXPECT_FALSE(tt_probe(t, 0x9e3779b97f4a7c15ULL, 1, alpha, beta, val, moves));
  tt_store(t, 0x9e3779b97f4a7c15ULL, 2, 0, 1, 5, run(9));
  ASSERT_TRUE(tt_lookup(t, 0x9e3779b97f4a7c15ULL, e));
  EXPECT_TRUE(same_entry(e, TTEntry{5, FLAG_LOWER, 2, run(9)}));
  EXPECT_EQ(tt_size(t), 1u);
}

// A table is a value: a copy reads the same, then each goes its own way,
// through growth of either.
TEST(TranspositionTable, CopiesAreIndependent) {
  TranspositionTable a;
  for (uint64_t k = 1; k <= 500; ++k) tt_store(a, k * 0x9e3779b97f4a7c15ULL, 3, -INF, INF, 1, run(k % 2 ? 2 : 7));
  TranspositionTable b = a;
  for (uint64_t k = 1; k <= 2000; ++k) tt_store(b, k * 0x9e3779b97f4a7c15ULL, 5, -INF, INF, 2, cells({1}));
  EXPECT_EQ(tt_size(a), 500u);
  EXPECT_EQ(tt_size(b), 2000u);
  for (uint64_t k = 1; k <= 2000; ++k) {
    TTEntry e;
    const uint64_t key = k * 0x9e3779b97f4a7c15ULL;
    ASSERT_EQ(tt_lookup(a, key, e), k <= 500) << k;
    if (k <= 500) {
      ASSERT_TRUE(same_entry(e, TTEntry{1, FLAG_EXACT, 3, run(k % 2 ? 2 : 7)})) << k;
    }
    ASSERT_TRUE(tt_lookup(b, key, e));
    ASSERT_TRUE(same_entry(e, TTEntry{2, FLAG_EXACT, 5, cells({1})})) << k;
  }
  a = TranspositionTable();
  EXPECT_EQ(tt_bytes(a), 0u);
}

TEST(TranspositionTable, GrowthKeepsMillionsOfEntries) {
  constexpr int N = 3'000'000;
  auto entry_for = [](int i, uint64_t k) {
    TTEntry e;
    e.val = static_cast<double>(k >> 11) * 0x1p-53;  // uniform in [0, 1)
    e.flag = e.val <= 0.25 ? FLAG_UPPER : e.val >= 0.75 ? FLAG_LOWER : FLAG_EXACT;
    e.depth = static_cast<int32_t>(k);
    const int count = i % 1000 == 0 ? 5 + static_cast<int>(k % 59) : static_cast<int>(k % 5);
    e.moves = run(count, static_cast<int>((k >> 32) % 64));
    return e;
  };
  TranspositionTable t;
  std::mt19937_64 rng(2024);
  for (int i = 0; i < N; ++i) {
    const uint64_t k = rng();
    const TTEntry e = entry_for(i, k);
    tt_store(t, k, e.depth, 0.25, 0.75, e.val, e.moves);
  }
  EXPECT_EQ(tt_size(t), static_cast<size_t>(N));
  rng.seed(2024);
  for (int i = 0; i < N; ++i) {
    const uint64_t k = rng();
    TTEntry got;
    ASSERT_TRUE(tt_lookup(t, k, got)) << i;
    ASSERT_TRUE(same_entry(got, entry_for(i, k))) << i;
  }
}

// Each store is retried with its 1st, 2nd, ... allocation failing until it
// needs no more; after every failure the table must read exactly as before.
int expect_all_or_nothing(TranspositionTable& t, const std::vector<uint64_t>& keys, uint64_t key, const CellList& list,
                          bool must_allocate = true) {
  std::vector<uint64_t> watched = keys;
  watched.push_back(key);
  auto snapshot = [&] {
    std::vector<std::pair<bool, TTEntry>> s;
    for (uint64_t k : watched) {
      TTEntry e{};
      const bool found = tt_lookup(t, k, e);
      s.emplace_back(found, e);
    }
    return s;
  };
  int failures = 0;
  for (long n = 0;; ++n) {
    const auto before = snapshot();
    const size_t size_before = tt_size(t);
    g_allocs_until_failure = n;
    bool thrown = false;
    try {
      tt_store(t, key, 8, -INF, INF, 0.125, list);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    g_allocs_until_failure = -1;
    if (!thrown) break;
    ++failures;
    const auto after = snapshot();
    EXPECT_EQ(tt_size(t), size_before) << "allocation " << n;
    size_t changed = 0;
    for (size_t i = 0; i < watched.size(); ++i)
      if (after[i].first != before[i].first || (before[i].first && !same_entry(after[i].second, before[i].second)))
        ++changed;
    EXPECT_EQ(changed, 0u) << "entries changed by a store that failed at allocation " << n;
  }
  if (must_allocate) {
    EXPECT_GT(failures, 0) << "the store allocated nothing";
  }
  TTEntry e;
  EXPECT_TRUE(tt_lookup(t, key, e) && same_entry(e, TTEntry{0.125, FLAG_EXACT, 8, list}));
  return failures;
}

TEST(TranspositionStore, FailedAllocationLeavesTableAsItWas) {
  TranspositionTable t;
  std::vector<uint64_t> keys = {0, 42};
  {
    SCOPED_TRACE("first store into an empty table");
    expect_all_or_nothing(t, keys, 0, cells({3}));
  }
  {
    SCOPED_TRACE("first long list");
    expect_all_or_nothing(t, keys, 42, run(6));
  }
  {
    SCOPED_TRACE("long list replacing a short one, side store full");
    expect_all_or_nothing(t, keys, 0, run(30));
  }
  {
    SCOPED_TRACE("short list replacing a long one frees its record");
    expect_all_or_nothing(t, keys, 42, cells({1, 2}));
  }
  // Fill up to the growth threshold, then make the side store full with no
  // free record, so the next new key with a long list allocates twice.
  std::vector<uint64_t> short_keys;
  std::mt19937_64 rng(5);
  while ((tt_size(t) + 1) * TT_LOAD_DEN <= t.homes * TT_LOAD_NUM) {
    const uint64_t k = rng();
    const bool long_list = rng() % 3 == 0;
    tt_store(t, k, 1, -INF, INF, 1, long_list ? run(12) : cells({7}));
    keys.push_back(k);
    if (!long_list) short_keys.push_back(k);
  }
  while (!t.side_free.empty() || t.side.size() < t.side.capacity()) {
    ASSERT_FALSE(short_keys.empty());
    tt_store(t, short_keys.back(), 1, -INF, INF, 1, run(12));
    short_keys.pop_back();
  }
  ASSERT_EQ(t.homes, TT_FIRST_HOMES);
  {
    SCOPED_TRACE("overwriting at the threshold allocates nothing");
    g_allocs_until_failure = 0;
    EXPECT_NO_THROW(tt_store(t, 42, 1, -INF, INF, 1, cells({9})));
    g_allocs_until_failure = -1;
  }
  {
    SCOPED_TRACE("new key with a long list at the threshold: growth, then the side store");
    EXPECT_EQ(expect_all_or_nothing(t, keys, 0xabcdefULL, run(40)), 2);
  }
  EXPECT_GT(t.next_homes, TT_FIRST_HOMES);
}

// Stores while a growth is under way: each moves entries on first, and the
// step's allocations (its list of new places, the array's tail) come before
// any move. A crowd of keys on the last home outgrows the array's pages when
// the first step moves it, and a larger crowd on the first home needs the
// longest list of new places, at the last step.
TEST(TranspositionStore, FailedAllocationDuringGrowthMovesNothing) {
  TranspositionTable t;
  std::vector<uint64_t> keys;
  for (uint64_t j = 0; j < 300; ++j) {
    keys.push_back(j);
    if (j < 240) keys.push_back(~j);
  }
  std::mt19937_64 rng(6);
  while (keys.size() < TT_FIRST_HOMES * TT_LOAD_NUM / TT_LOAD_DEN) keys.push_back(rng());
  for (uint64_t k : keys) tt_store(t, k, 1, -INF, INF, 1, cells({7}));
  ASSERT_EQ(t.moved_from, TT_NOT_GROWING);
  keys.push_back(rng());
  tt_store(t, keys.back(), 1, -INF, INF, 1, cells({2}));  // starts the growth
  ASSERT_NE(t.moved_from, TT_NOT_GROWING);
  int failures = 0;
  for (int step = 0; t.moved_from != TT_NOT_GROWING; ++step) {
    SCOPED_TRACE("store during growth " + std::to_string(step));
    const uint64_t k = rng();
    failures += expect_all_or_nothing(t, keys, k, cells({5}), false);
    keys.push_back(k);
  }
  EXPECT_EQ(failures, 3);  // the first step's list and pages, the last step's list
  EXPECT_EQ(t.homes, t.next_homes);
}

// Every stored key reads back after every store, through growth steps that
// end anywhere: random keys, keys sharing the first home and keys crowding
// the array's top.
TEST(TranspositionTable, EveryEntryReadsBackDuringGrowth) {
  TranspositionTable t;
  std::mt19937_64 rng(11);
  std::vector<uint64_t> keys;
  int growing_stores = 0;
  for (int i = 0; i < 4000; ++i) {
    const uint64_t k = i % 5 == 0 ? static_cast<uint64_t>(i) : i % 5 == 1 ? ~static_cast<uint64_t>(i) : rng();
    tt_store(t, k, i, -INF, INF, static_cast<double>(i), cells({i % 64}));
    keys.push_back(k);
    if (i % 7 == 0) tt_store(t, keys[static_cast<size_t>(i) / 2], i, -INF, INF, -1.0, cells({1, 2}));
    if (t.moved_from != TT_NOT_GROWING) ++growing_stores;
    for (size_t j = 0; j < keys.size(); ++j) {
      TTEntry e;
      ASSERT_TRUE(tt_lookup(t, keys[j], e)) << "store " << i << ", key " << j;
    }
  }
  EXPECT_EQ(tt_size(t), keys.size());
  EXPECT_GT(growing_stores, 100);
  TTEntry e;
  EXPECT_FALSE(tt_lookup(t, 4001, e));
}

}  // namespace
