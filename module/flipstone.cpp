// The Python face of the engine: argument checks, the engine lock, and the
// conversion of a search result into {"moves": [...], "val": float}.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "search.h"
#include "transposition.h"
#include "zobrist.h"

namespace py = pybind11;
using namespace flipstone;

// The board argument. Most callers pass a list of 8 lists of 8 small ints;
// those are read straight into a Grid. Anything else goes through pybind11's
// standard sequence conversion, which decides what is accepted and raises its
// usual TypeError for the rest, so both paths accept exactly the same inputs.
struct BoardArg {
  bool direct = false;
  Grid grid{};                                // when direct
  std::vector<std::vector<int32_t>> rows;     // otherwise
};

namespace pybind11::detail {
template <>
struct type_caster<BoardArg> {
  using standard = make_caster<std::vector<std::vector<int32_t>>>;
  PYBIND11_TYPE_CASTER(BoardArg, standard::name);

  bool load(handle src, bool convert) {
    if (load_direct(src.ptr())) {
      value.direct = true;
      return true;
    }
    standard conv;
    if (!conv.load(src, convert)) return false;
    value.direct = false;
    value.rows = cast_op<std::vector<std::vector<int32_t>>&&>(std::move(conv));
    return true;
  }

 private:
  static bool exact_seq_of_8(PyObject* o) {
    return (PyList_CheckExact(o) && PyList_GET_SIZE(o) == 8) || (PyTuple_CheckExact(o) && PyTuple_GET_SIZE(o) == 8);
  }

  // Reads 8 small exact ints; false sends the whole board to the standard path.
  bool load_row(PyObject* row, std::array<int32_t, 8>& out) {
    bool ok = false;
    // The critical section keeps another thread from resizing a list while
    // its items are read; it compiles to nothing where the GIL does that.
    Py_BEGIN_CRITICAL_SECTION(row);
    if (exact_seq_of_8(row)) {
      ok = true;
      PyObject* const* cell = PySequence_Fast_ITEMS(row);
      for (int c = 0; c < 8 && ok; ++c) {
        // A compact int has one 30-bit digit, so it always fits in 32 bits.
        ok = PyLong_CheckExact(cell[c]) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(cell[c]));
        if (ok) out[c] = static_cast<int32_t>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(cell[c])));
      }
    }
    Py_END_CRITICAL_SECTION();
    return ok;
  }

  bool load_direct(PyObject* src) {
    std::array<object, 8> rows;  // strong references: the outer list may change once unlocked
    bool ok = false;
    Py_BEGIN_CRITICAL_SECTION(src);
    if (exact_seq_of_8(src)) {
      ok = true;
      PyObject* const* row = PySequence_Fast_ITEMS(src);
      for (int r = 0; r < 8; ++r) rows[r] = reinterpret_borrow<object>(row[r]);
    }
    Py_END_CRITICAL_SECTION();
    for (int r = 0; r < 8 && ok; ++r) ok = load_row(rows[r].ptr(), value.grid[r]);
    return ok;
  }
};
}  // namespace pybind11::detail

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

void check_cell(int32_t v, size_t column, size_t row) {
  if (v != EMPTY && v != BLACK && v != WHITE)
    throw py::value_error("board cell (column " + std::to_string(column) + ", row " + std::to_string(row) +
                          ") is " + std::to_string(v) + "; cells must be 0 (empty), 1 (black) or 2 (white)");
}

// Everything outside the engine's contract is refused here, before any
// engine state is touched.
Grid checked_grid(const BoardArg& board, int32_t player, int32_t depth) {
  Grid grid = board.grid;
  if (!board.direct) {
    const auto& rows = board.rows;
    if (rows.size() != 8)
      throw py::value_error("board must be 8 rows of 8 cells; got " + std::to_string(rows.size()) + " rows");
    for (size_t r = 0; r < 8; ++r) {
      if (rows[r].size() != 8)
        throw py::value_error("board must be 8 rows of 8 cells; row " + std::to_string(r) + " has " +
                              std::to_string(rows[r].size()));
      for (size_t c = 0; c < 8; ++c) grid[r][c] = rows[r][c];
    }
  }
  for (size_t r = 0; r < 8; ++r)
    for (size_t c = 0; c < 8; ++c) check_cell(grid[r][c], c, r);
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

py::dict minimax_moves(const BoardArg& board_arg, int32_t player, int32_t depth, double alpha, double beta) {
  const Grid grid = checked_grid(board_arg, player, depth);
  SearchResult r;
  {
    EngineLock lock;
    const Board board = board_from_grid(grid);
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
