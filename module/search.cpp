// flipstone._search: the game search for the package. The arguments are
// checked by python/flipstone/search.py; this file refuses only what would
// break the engine's contract. The search runs without the interpreter's
// lock; in the main thread it looks for signals every GAME_HOOK_SECONDS, so
// Ctrl-C ends it with KeyboardInterrupt.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "board.h"
#include "game_search.h"

namespace py = pybind11;
using namespace flipstone;

namespace {

// Takes the lock back for a moment to run the signal handlers; an exception
// they raise stays set on this thread until the search has returned.
bool signal_pending(void*) {
  py::gil_scoped_acquire lock;
  return PyErr_CheckSignals() != 0;
}

py::tuple search(uint64_t black, uint64_t white, int32_t turn, int32_t depth, double seconds, uint64_t nodes,
                 uint64_t table_bytes, bool interruptible) {
  if (turn != BLACK && turn != WHITE) throw py::value_error("turn must be 1 (black) or 2 (white)");
  if ((black & white) != 0) throw py::value_error("black and white discs overlap");
  if (depth < 1) throw py::value_error("depth must be at least 1");
  GameLimits limits;
  limits.depth = depth;
  limits.seconds = seconds;
  limits.nodes = nodes;
  limits.table_bytes = static_cast<size_t>(table_bytes);
  GameHook hook;
  if (interruptible) hook.stop = signal_pending;
  GameResult r;
  {
    py::gil_scoped_release unlocked;
    r = game_search(Board{black, white}, turn, limits, hook);
  }
  if (r.interrupted) throw py::error_already_set();
  py::tuple cells(r.moves.count);
  for (int32_t i = 0; i < r.moves.count; ++i) cells[i] = py::int_(r.moves.cells[i]);
  return py::make_tuple(cells, r.value, r.depth, r.nodes, r.seconds, r.passes, r.game_over, r.exact);
}

}  // namespace

PYBIND11_MODULE(_search, m, py::mod_gil_not_used(), py::multiple_interpreters::not_supported()) {
  m.def("search", &search, py::arg("black"), py::arg("white"), py::arg("turn"), py::arg("depth"),
        py::arg("seconds"), py::arg("nodes"), py::arg("table_bytes"), py::arg("interruptible"),
        "Game search of one position: (cells, value, depth, nodes, seconds, passes, game_over, exact)");
}
