// The game search for the package, in a fast call (fast_call.h). The
// arguments are checked by python/flipstone/searches.py; this file refuses only
// what would break the engine's contract. The search runs without the
// interpreter's lock; in the main thread it looks for signals every
// HOOK_SECONDS, so Ctrl-C ends it with KeyboardInterrupt (or, asked to
// keep them, with the finished iterations). In any other thread it looks at
// the count of SIGINTs (interrupt.h) as often, and ends the same way.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <new>
#include <system_error>

#include "board.h"
#include "core.h"
#include "fast_call.h"
#include "game/game_search.h"
#include "interrupt.h"
#include "pattern.h"
#include "thread_ready.h"

namespace py = pybind11;
using namespace flipstone;

namespace {

// What the hooks of one call need. `watch` is the caller's callable or
// nullptr: watch(info) after every completed iteration, watch(None) every
// HOOK_SECONDS to ask whether to stop. The first exception it raises
// stops the search and is kept for the caller.
struct Watch {
  bool signals;
  PyObject* watch;
  uint64_t interrupts;  // SIGINTs counted when the search began
  bool failed = false;
  bool counted = false;  // a SIGINT since then stopped a search outside the main thread
};

PyObject* cells_tuple(const CellList& list) {
  PyObject* cells = PyTuple_New(list.count);
  if (cells == nullptr) return nullptr;
  for (int32_t i = 0; i < list.count; ++i) {
    PyObject* cell = list.cells[i] == PASS_CELL ? Py_NewRef(Py_None) : PyLong_FromLong(list.cells[i]);  // small ints are cached: never fails
    PyTuple_SET_ITEM(cells, i, cell);
  }
  return cells;
}

// (cells, value, depth, nodes, seconds, passes, game_over, exact, line, interrupted, solved, solve_stopped, bound,
// proven_low, proven_high)
PyObject* result_tuple(const GameResult& r) {
  PyObject* cells = cells_tuple(r.moves);
  if (cells == nullptr) return nullptr;
  PyObject* line = cells_tuple(r.line);
  if (line == nullptr) {
    Py_DECREF(cells);
    return nullptr;
  }
  return Py_BuildValue("(NdiKdOOONOOOiii)", cells, r.value, r.depth, static_cast<unsigned long long>(r.nodes), r.seconds,
                       r.passes ? Py_True : Py_False, r.game_over ? Py_True : Py_False,
                       r.exact ? Py_True : Py_False, line, r.interrupted ? Py_True : Py_False,
                       r.solved ? Py_True : Py_False, r.solve_stopped ? Py_True : Py_False, static_cast<int>(r.bound),
                       static_cast<int>(r.proven_low), static_cast<int>(r.proven_high));
}

// Takes the lock back for a moment to run the signal handlers and ask the
// caller's watch; an exception either raises stays set on this thread until
// the search has returned.
bool should_stop(void* data) {
  Watch& w = *static_cast<Watch*>(data);
  if (!w.signals) {
    interrupt_watch();
    if (interrupt_count() != w.interrupts) return w.counted = true;
    if (w.watch == nullptr) return false;
  }
  PyGILState_STATE state = PyGILState_Ensure();
  bool stop = w.signals && PyErr_CheckSignals() != 0;
  if (!stop && w.watch != nullptr) {
    PyObject* answer = PyObject_CallOneArg(w.watch, Py_None);
    const int truth = answer == nullptr ? -1 : PyObject_IsTrue(answer);
    Py_XDECREF(answer);
    w.failed = truth < 0;
    stop = truth != 0;
  }
  PyGILState_Release(state);
  return stop;
}

void iteration_done(void* data, const GameResult& so_far) noexcept {
  Watch& w = *static_cast<Watch*>(data);
  if (w.failed) return;
  PyGILState_STATE state = PyGILState_Ensure();
  PyObject* info = result_tuple(so_far);
  PyObject* answer = info == nullptr ? nullptr : PyObject_CallOneArg(w.watch, info);
  Py_XDECREF(info);
  w.failed = answer == nullptr;
  Py_XDECREF(answer);
  PyGILState_Release(state);
}

PyObject* search_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  // The game table may fail to allocate: the first C++ exception of a thread
  // needs the runtime's thread state ready.
  prepare_thread();
  Bitboard black, white;
  int32_t turn, depth, threads;
  double seconds;
  uint64_t nodes, table_bytes;
  bool interruptible, keep;
  // A twelfth argument, the learned evaluation's weights, replaces the
  // classic evaluation at the leaves; None or no twelfth argument keeps it.
  const PatternWeights* pattern = nullptr;
  if (n == 12 && args[11] != Py_None) {
    try {
      pattern = py::handle(args[11]).cast<const PatternWeights*>();
    } catch (const py::cast_error&) {
      return PyErr_Format(PyExc_TypeError, "search() evaluation must be PatternWeights or None");
    }
  }
  if (!arg_count("search", n, n == 12 ? 12 : 11) || !read_mask(args[0], black) || !read_mask(args[1], white) ||
      !read_int32(args[2], turn) || !read_int32(args[3], depth) || !read_double(args[4], seconds) ||
      !read_mask(args[5], nodes) || !read_mask(args[6], table_bytes) || !read_bool(args[7], interruptible) ||
      !read_bool(args[9], keep) || !read_int32(args[10], threads))
    return nullptr;
  if (turn != BLACK && turn != WHITE) return PyErr_Format(PyExc_ValueError, "turn must be 1 (black) or 2 (white)");
  if ((black & white) != 0) return PyErr_Format(PyExc_ValueError, "black and white discs overlap");
  if (depth < 1) return PyErr_Format(PyExc_ValueError, "depth must be at least 1");
  if (threads < 1) return PyErr_Format(PyExc_ValueError, "threads must be at least 1");
  if (args[8] != Py_None && !PyCallable_Check(args[8]))
    return PyErr_Format(PyExc_TypeError, "watch must be callable or None");
  GameLimits limits;
  limits.depth = depth;
  limits.seconds = seconds;
  limits.nodes = nodes;
  limits.table_bytes = static_cast<size_t>(table_bytes);
  limits.threads = threads;
  limits.pattern = pattern;
  Watch watch{interruptible, args[8] == Py_None ? nullptr : args[8], interrupt_count()};
  SearchHook hook;
  hook.data = &watch;
  hook.stop = should_stop;
  if (watch.watch != nullptr) hook.iteration = iteration_done;
  GameResult r;
  bool no_memory = false;
  bool no_thread = false;
  PyThreadState* const saved = PyEval_SaveThread();
  try {
    r = game_search(Board{black, white}, turn, limits, hook);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  } catch (const std::system_error&) {
    no_thread = true;
  }
  PyEval_RestoreThread(saved);
  if (no_memory) return PyErr_NoMemory();
  if (no_thread) return PyErr_Format(PyExc_OSError, "the search could not start its threads");
  if (watch.failed) return nullptr;  // the watch's exception is set
  if (watch.counted && !keep) return PyErr_SetNone(PyExc_KeyboardInterrupt), nullptr;
  if (r.interrupted && PyErr_Occurred() != nullptr) {
    // A signal handler's exception: raised, or dropped for the finished iterations.
    if (!keep || !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) return nullptr;
    PyErr_Clear();
  }
  return result_tuple(r);
}

PyMethodDef search_functions[] = {
    {"search", fast<search_py>(), METH_FASTCALL,
     PyDoc_STR("search(black, white, turn, depth, seconds, nodes, table_bytes, interruptible, watch, keep, threads, "
               "evaluation=None, /)\n--\n\n"
               "Game search of one position: (cells, value, depth, nodes, seconds, passes, game_over, exact, "
               "line, interrupted, solved, solve_stopped, bound, proven_low, proven_high); line holds None for a pass; "
               "bound 1 or -1 marks a solve's stage, its value a lower or upper bound for black; proven_low and "
               "proven_high bound black's final margin as a solve proved it (-64 and 64: nothing proven). watch(info) after each iteration and stage, watch(None) "
               "polled to stop; keep: Ctrl-C returns the finished iterations; evaluation: PatternWeights for the "
               "learned evaluation, None for the classic one.")},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void flipstone::register_search(py::module_& m) {
  if (PyModule_AddFunctions(m.ptr(), search_functions) != 0) throw py::error_already_set();
}
