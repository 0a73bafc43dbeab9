#pragma once
// Split points: with several searchers, a node whose first move did not cut
// off may hand its other moves to searchers with nothing to do. Each member
// of a split takes one move at a time; a move that cuts off closes the split
// and sends every searcher below it back, as a poll finds the cut in its
// chain of splits. The owner waits for its helpers, helping below its own
// split meanwhile, so a split lives on its owner's stack. A split's result is
// the same null-window answer whoever searched its moves.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "board.h"

namespace flipstone {

struct EndgameSearcher;
struct EndgameSplit;

// The split's moves as one instruction set's search runs them.
using EndgameSplitWork = void (*)(EndgameSearcher&, EndgameSplit&);

struct EndgameSplitMove {
  int32_t cell;
  Bitboard flips;
};

struct EndgameSplit {
  // Fixed before the split is opened.
  const EndgameSplit* parent = nullptr;  // the split its owner searches under
  EndgameSplitWork work = nullptr;
  Bitboard own = 0;
  Bitboard opp = 0;
  int alpha = 0;
  int empties = 0;
  int32_t count = 0;
  EndgameSplitMove moves[32];
  std::mutex lock;
  // Under lock.
  int32_t next = 0;  // the next move to take
  int best = 0;
  int best_move = 0;
  // Searchers working in it, the owner among them (joining under lock).
  std::atomic<int32_t> inside{1};
  std::atomic<bool> cut{false};
  // Open splits under it: what its owner, waiting, may join.
  mutable std::atomic<int32_t> open_below{0};
  // The pool's list of splits with moves left, under the pool's lock.
  EndgameSplit* prev_open = nullptr;
  EndgameSplit* next_open = nullptr;
  bool listed = false;
};

// The searchers of one solve beyond the first, and the splits they may join.
struct EndgamePool {
  std::mutex lock;
  EndgameSplit* open = nullptr;
  std::atomic<int32_t> open_count{0};
  std::atomic<int32_t> idle{0};  // helpers looking for a split
  std::atomic<bool> done{false};  // the root is solved or stopped
  EndgameSearcher* searchers = nullptr;
  int32_t count = 0;
};

// Whether `split` or a split it lies under was cut off.
inline bool endgame_split_cut_above(const EndgameSplit* split) {
  for (; split != nullptr; split = split->parent)
    if (split->cut.load(std::memory_order_seq_cst)) return true;
  return false;
}

// Lists `split` for helpers to join; closing it again is safe at any time.
void endgame_split_open(EndgamePool& pool, EndgameSplit& split);
void endgame_split_close(EndgamePool& pool, EndgameSplit& split);

// Marks `split` cut off and has every searcher poll at its next node.
void endgame_split_cut(EndgamePool& pool, EndgameSplit& split);

// Joins an open split (one under `within`, if given) and works in it until
// it has no move left; false when there was none to join. The caller is
// counted idle, except while it works.
bool endgame_split_join(EndgamePool& pool, EndgameSearcher& s, const EndgameSplit* within);

// A helper's life: joins splits until the pool is done.
void endgame_help(EndgameSearcher& s);

// Spins before a waiting searcher gives its core away: with more searchers
// than cores, spinning alone would starve the ones with work.
constexpr int ENDGAME_SPINS_BEFORE_YIELD = 256;

// Waits a moment in a loop that counts its turns in `spins`.
inline void endgame_spin(int& spins) {
  if (++spins < ENDGAME_SPINS_BEFORE_YIELD) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else {
    std::this_thread::yield();
  }
}

}  // namespace flipstone
