/*
 * Drives a solve around the root search it is handed. The driver settles who moves, lists the
 * root's moves, opens one table for all searchers, starts the helpers and searches the root on the
 * calling thread, then joins the helpers before reading what they counted. Meanwhile the search
 * calls back here: one function adds up nodes and decides whether a searcher stops, another
 * narrows the shared bounds on the root's score. Scores belong to the root's side to move during
 * the search and become black's on the way out.
 */
#include "endgame.h"

#include <algorithm>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "endgame_search.h"
#include "endgame_split.h"
#include "game_keys.h"
#include "move_order.h"

namespace flipstone {

bool endgame_poll(EndgameSearcher& s) {
  EndgameShared& sh = *s.shared;
  const uint64_t fresh = s.nodes - s.polled;
  s.polled = s.nodes;
  const uint64_t total = sh.nodes.fetch_add(fresh, std::memory_order_relaxed) + fresh;
  uint64_t next_poll = s.nodes + ENDGAME_POLL_NODES;
  bool stop = sh.stop.load(std::memory_order_relaxed);
  const uint64_t node_limit = sh.clock.node_limit;
  // The next poll is drawn in when less than a full interval is left: with a limit of 10000 and
  // 8192 nodes counted, it comes after 1808 more nodes, not 4096.
  if (total >= node_limit) stop = true;
  else if (node_limit - total < ENDGAME_POLL_NODES) next_poll = s.nodes + (node_limit - total);
  // Stored before the splits are looked at: a cut-off made after the look
  // resets it for the next node.
  s.next_poll.store(next_poll);
  if (!stop) {
    const ClockPoll poll = clock_poll(sh.clock, s.calls_hook);
    if (poll == ClockPoll::interrupted) sh.interrupted.store(true, std::memory_order_relaxed);
    stop = poll != ClockPoll::go;
  }
  if (stop) {
    s.stopped = true;
    sh.stop.store(true, std::memory_order_relaxed);
  } else if (endgame_split_cut_above(s.split)) {
    // Only this searcher unwinds: a cut-off in an enclosing split does not end the solve, so the
    // shared stop flag is left alone.
    s.stopped = true;
  }
  return s.stopped;
}

bool endgame_root_portable(EndgameSearcher& s, EndgameRoot& root) { return endgame_root(s, root); }

namespace {

using RootSearch = bool (*)(EndgameSearcher&, EndgameRoot&);

}  // namespace

void endgame_proved(EndgameSearcher& s, bool lower, int32_t score, int cell) noexcept {
  EndgameShared& sh = *s.shared;
  const std::lock_guard<std::mutex> hold(sh.proving);
  if (lower) sh.proven_lower = std::max(sh.proven_lower, score);
  else sh.proven_upper = std::min(sh.proven_upper, score);
  const SearchHook& hook = sh.clock.hook;
  if (hook.stage == nullptr) return;
  // A lower bound without its move leaves told_lower as it was, so endgame_root can still tell the
  // same score once it finds a cell that reaches it.
  if (lower ? cell == NO_CELL || score <= sh.told_lower : score >= sh.told_upper) return;
  (lower ? sh.told_lower : sh.told_upper) = score;
  hook.stage(hook.data, lower ? cell : NO_CELL, margin_value(sh.side == BLACK ? score : -score), lower);
}

namespace {

struct TableOwner {
  EndgameTable& table;
  ~TableOwner() { endgame_table_close(table); }
};

GameResult run(const Board& board, int32_t player, const EndgameLimits& limits, const SearchHook& hook,
                  RootSearch search) {
  GameResult result;
  const SearchClock clock = clock_start(limits.seconds, limits.nodes, hook);
  const double start = clock.start;
  int32_t side = player;
  Bitboard moves = legal_mask(discs_of(board, side), discs_of(board, opponent_of(side)));
  // When `player` must pass, the other side becomes the root's side; when neither can move, the
  // margin is counted without opening a table.
  if (moves == 0) {
    side = opponent_of(player);
    moves = legal_mask(discs_of(board, side), discs_of(board, player));
    if (moves == 0) {
      result.game_over = result.exact = true;
      result.score = game_margin(popcount(board.black), popcount(board.white));
      result.value = margin_value(result.score);
      result.proven_low = result.proven_high = static_cast<int8_t>(result.score);
      result.seconds = search_clock() - start;
      return result;
    }
    result.passes = true;
  }

  EndgameRoot root;
  root.own = discs_of(board, side);
  root.opp = discs_of(board, opponent_of(side));
  // The game search's root order, so that ties come out as it lists them.
  Candidates order;
  generate(GAME_KEYS, board, side, 0, moves, square_diff(board.black, board.white), order);
  sort_candidates(order, side == BLACK);
  root.count = order.count;
  for (int32_t i = 0; i < order.count; ++i) root.cells[i] = static_cast<uint8_t>(order.list[i].cell);

  EndgameShared shared;
  if (!endgame_table_open(shared.table, limits.table_bytes, 64 - popcount(board.black | board.white)))
    throw std::bad_alloc();
  TableOwner owner{shared.table};
  shared.clock = clock;
  shared.side = side;
  const int32_t threads = std::max(1, limits.threads);
  // Sized once and never grown, because the pool and the helper threads refer to the elements in
  // place.
  std::vector<EndgameSearcher> searchers(threads);
  for (int32_t i = 0; i < threads; ++i) {
    searchers[i].shared = &shared;
    searchers[i].next_poll = std::min<uint64_t>(ENDGAME_POLL_NODES, shared.clock.node_limit);
  }
  searchers[0].calls_hook = hook.stop != nullptr;
  EndgamePool pool;
  pool.searchers = searchers.data();
  pool.count = threads;
  if (threads > 1) shared.pool = &pool;
  std::vector<std::thread> helpers;
  // Normal and failing paths both join through here, since destroying a std::thread that is still
  // joinable terminates the program.
  const auto finish = [&] {
    pool.done.store(true);
    for (std::thread& t : helpers) t.join();
  };
  try {
    for (int32_t i = 1; i < threads; ++i) helpers.emplace_back(endgame_help, std::ref(searchers[i]));
  } catch (...) {
    // No thread may outlive the state it searches.
    finish();
    throw;
  }
  const bool solved = search(searchers[0], root);
  // The joins must precede the sums below: each searcher's node count is a plain integer, and the
  // proven bounds are read without the lock.
  finish();

  for (const EndgameSearcher& s : searchers) result.nodes += s.nodes;
  result.interrupted = shared.interrupted.load();
  // Black's view of what was proven; a bound still unproven is the whole range's end.
  const int32_t low = std::max(shared.proven_lower, -EG_MAX_SCORE), high = std::min(shared.proven_upper, EG_MAX_SCORE);
  // Changing sides negates the bounds and swaps them: 4 to 10 for white is -10 to -4 for black.
  result.proven_low = static_cast<int8_t>(side == BLACK ? low : -high);
  result.proven_high = static_cast<int8_t>(side == BLACK ? high : -low);
  if (solved) {
    result.exact = true;
    result.score = side == BLACK ? root.score : -root.score;
    result.value = margin_value(result.score);
    result.proven_low = result.proven_high = static_cast<int8_t>(result.score);
    // After a pass the best moves are the other side's, not `player`'s, so none are listed.
    if (!result.passes)
      for (int32_t i = 0; i < root.count; ++i)
        if (root.best[i]) push_cell(result.moves, root.cells[i]);
  }
  result.seconds = search_clock() - start;
  return result;
}

}  // namespace

GameResult endgame_solve(const Board& board, int32_t player, const EndgameLimits& limits, const SearchHook& hook,
                         const Build& build) {
  return run(board, player, limits, hook, build.endgame_root);
}

}  // namespace flipstone
