#pragma once
// The deepening on several threads. Every searcher runs the same iteration
// from the root over the call's one table; in a node with plies enough left,
// a searcher defers a move (after the first) whose child another searcher is
// in, and searches it once the node's other moves are done, by when the
// other's result is usually in the table. The first searcher through the
// root gives the iteration's result and stops the others. Every table answer
// holds for the depth it answers whoever stored it (game_table.h), so any
// searcher's root result is the value and the ties one searcher alone finds.
// Such a search keeps the nodes one ply above the leaves out of the table
// (game_search_node.h), so its line may end a ply sooner.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "game_search.h"

namespace flipstone {

// Nodes with this many plies left or more tell the others they are in them.
constexpr int32_t GAME_BUSY_DEPTH = 4;
constexpr size_t GAME_BUSY_SLOTS = size_t{1} << 16;

// An iteration after one of this many nodes runs on every searcher; below
// it, waking them costs more than they save.
constexpr uint64_t GAME_SHARE_NODES = 4096;

// How long a helper looks for the next iteration before it sleeps: waking a
// sleeping thread takes up to milliseconds on a busy machine, and the gap
// between two iterations is mostly shorter.
constexpr double GAME_SPIN_SECONDS = 0.005;
constexpr uint32_t GAME_SPINS_PER_YIELD = 64;

// A shared table cannot grow while its searchers run: before each shared
// iteration it makes room for the last one's nodes times this (an iteration
// grows by about as much).
constexpr uint64_t GAME_SHARE_GROWTH = 4;

struct GameShare {
  // Read at every node, so on a cache line no searcher writes.
  std::atomic<uint64_t>* busy = nullptr;  // a key per slot: a searcher is in that node
  GameTable* table = nullptr;
  GameState* helpers = nullptr;  // the other searchers' states, one per thread
  alignas(64) std::atomic<bool> stop{false};  // this iteration is over for everyone
  std::atomic<bool> halted{false};            // the limits or the hook stopped the search
  std::atomic<uint64_t> nodes{0};             // every searcher's, as of its last poll
  int32_t helper_count = 0;
  int32_t threads = 1;  // asked for, the caller's included
  // The helper threads and the round they run.
  std::unique_ptr<std::atomic<uint64_t>[]> busy_slots;
  std::unique_ptr<GameState[]> helper_states;
  std::vector<std::thread> crew;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<uint64_t> round{0};
  std::atomic<int32_t> running{0};
  std::atomic<bool> quit{false};
  bool opened = false;
  void (*work)(void* data, int32_t searcher) noexcept = nullptr;
  void* data = nullptr;
  ~GameShare();
};

// Before an iteration on every searcher (none runs): starts them the first
// time, makes room in the table for `entries`, and hands the main state's
// limits on. False when no other thread could be started.
bool game_share_begin(GameState& main, uint64_t entries) noexcept;

// work(data, 0) on the caller, work(data, i) on helper i (1 to helper_count);
// returns once every one has.
void game_share_run(GameShare& share, void (*work)(void*, int32_t) noexcept, void* data) noexcept;

// After it: the helpers' nodes counted in the main state's, which is stopped
// only if the search is.
void game_share_end(GameState& main) noexcept;

// game_node_check of a searcher in a shared iteration.
bool game_share_check(GameControl& control) noexcept;

}  // namespace flipstone
