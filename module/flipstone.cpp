// The Python face of the engine: argument checks, the engine lock, and the
// conversion of a search result into {"moves": [...], "val": float}.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "board.h"
#include "search.h"
#include "transposition.h"
#include "zobrist.h"

namespace py = pybind11;

namespace {

// Serialises engine work when a free-threaded interpreter runs with its GIL
// forced off. PyMutex detaches the waiting thread from the interpreter, so a
// waiter never stalls a stop-the-world pause; with the GIL on it is never
// contended.
PyMutex g_engine_lock = {0};

struct EngineLock {
  EngineLock() { PyMutex_Lock(&g_engine_lock); }
  ~EngineLock() { PyMutex_Unlock(&g_engine_lock); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
};

std::string cell_name(size_t column, size_t row) {
  return "(" + std::to_string(column) + ", " + std::to_string(row) + ")";
}

// Everything outside the engine's contract is refused here, before any
// engine state is touched.
Grid checked_grid(const std::vector<std::vector<int32_t>>& rows, int32_t player, int32_t depth) {
  if (rows.size() != 8)
    throw py::value_error("board must be 8 rows of 8 cells; got " + std::to_string(rows.size()) + " rows");
  Grid grid{};
  for (size_t r = 0; r < 8; ++r) {
    if (rows[r].size() != 8)
      throw py::value_error("board must be 8 rows of 8 cells; row " + std::to_string(r) + " has " +
                            std::to_string(rows[r].size()));
    for (size_t c = 0; c < 8; ++c) {
      const int32_t v = rows[r][c];
      if (v != EMPTY && v != BLACK && v != WHITE)
        throw py::value_error("board cell " + cell_name(c, r) + " (column, row) is " + std::to_string(v) +
                              "; cells must be 0 (empty), 1 (black) or 2 (white)");
      grid[r][c] = v;
    }
  }
  if (player != BLACK && player != WHITE)
    throw py::value_error("player must be 1 (black) or 2 (white); got " + std::to_string(player));
  if (depth < 0) throw py::value_error("depth must be 0 or more; got " + std::to_string(depth));
  return grid;
}

py::dict result_dict(const SearchResult& r) {
  py::list moves(r.moves.count);
  for (int32_t i = 0; i < r.moves.count; ++i) {
    const Move m = cell_move(r.moves.cells[i]);
    moves[i] = py::make_tuple(m.x, m.y);
  }
  py::dict d;
  d["moves"] = std::move(moves);
  d["val"] = py::float_(r.val);
  return d;
}

void init_engine() {
  EngineLock lock;
  init_zobrist_random();  // throws before anything changes if the device fails
  tt_clear(tt);
}

py::dict minimax_moves(const std::vector<std::vector<int32_t>>& rows, int32_t player, int32_t depth, double alpha,
                       double beta) {
  const Grid grid = checked_grid(rows, player, depth);
  SearchResult r;
  {
    EngineLock lock;
    Board board = board_from_grid(grid);
    r = minimax(board, player, depth, alpha, beta, position_key(board, player));
  }
  return result_dict(r);
}

}  // namespace

PYBIND11_MODULE(_flipstone, m, py::multiple_interpreters::not_supported()) {
  init_zobrist_random();
  m.def("init", &init_engine, "Initialize Zobrist hash keys and clear the transposition table");
  m.def("minimax_moves", &minimax_moves, "Run minimax. Returns {\"moves\": [(col, row), ...], \"val\": score}");
}
