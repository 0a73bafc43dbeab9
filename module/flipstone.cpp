// The Python face of the engine: the two functions, the engine lock, Ctrl-C
// during a search, and the conversion of a search result into
// {"moves": [...], "val": float}. Arguments are read in arguments.cpp.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "board.h"
#include "python_error.h"
#include "minimax/search.h"
#include "thread_ready.h"
#include "minimax/transposition.h"
#include "minimax/zobrist.h"

namespace py = pybind11;
using namespace flipstone;

// minimax_moves gets the caller's objects as they are and reads them itself
// (arguments.cpp); these casters take any object and only give the signature
// the binding library's usual types.
struct BoardObj {
  PyObject* obj = nullptr;
};
struct IntObj {
  PyObject* obj = nullptr;
};
struct FloatObj {
  PyObject* obj = nullptr;
};

namespace pybind11::detail {
template <typename T, typename Shown>
struct object_caster {
  PYBIND11_TYPE_CASTER(T, make_caster<Shown>::name);
  bool load(handle src, bool) {
    value.obj = src.ptr();
    return true;
  }
};
template <>
struct type_caster<BoardObj> : object_caster<BoardObj, std::vector<std::vector<int32_t>>> {};
template <>
struct type_caster<IntObj> : object_caster<IntObj, int32_t> {};
template <>
struct type_caster<FloatObj> : object_caster<FloatObj, double> {};
}  // namespace pybind11::detail

namespace {

// minimax_moves's parameter list with types, as its signature line shows it.
std::string g_signature;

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

// The search's stop hook. The search runs with the interpreter's lock held,
// so this may ask the interpreter; it runs no Python code. It takes the
// pending flag, which search() sets again before the handlers run. Only the
// main thread sees signals, as everywhere in CPython.
bool interrupt_pending(void*) { return PyOS_InterruptOccurred() != 0; }

// A search that saw Ctrl-C unwinds and leaves the engine; the interpreter then
// runs its signal handlers. The default one raises KeyboardInterrupt; after
// one that returns, the search starts again from the root, helped by the
// entries of the nodes that finished.
MinimaxResult search(const SearchCall& call) {
  const Board board = board_from_grid(call.grid);
  for (;;) {
    {
      EngineLock lock;
      try {
        return minimax(board, call.player, call.depth, call.alpha, call.beta, position_key(board, call.player));
      } catch (const SearchStopped&) {
      }
    }
    PyErr_SetInterruptEx(SIGINT);
    if (PyErr_CheckSignals() != 0) raise_set_error();
  }
}

py::dict result_dict(const MinimaxResult& r) {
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

void init() {
  prepare_thread();
  init_engine();
}

py::dict minimax_moves(BoardObj board, IntObj player, IntObj depth, FloatObj alpha, FloatObj beta) {
  prepare_thread();
  PyObject* const args[5] = {board.obj, player.obj, depth.obj, alpha.obj, beta.obj};
  return result_dict(search(read_search_call(args, g_signature.c_str())));
}

}  // namespace

PYBIND11_MODULE(_flipstone, m, py::multiple_interpreters::not_supported()) {
  prepare_thread();
  take_address_reserve();
  // As init() does: a legacy subinterpreter that imports the module runs this
  // again, and entries filed under the old keys must not outlive them.
  init_engine();
  g_minimax_clock = clock_start(0, 0, SearchHook{.stop = interrupt_pending});
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const PythonErrorSet&) {
      // already set
    }
  });
  m.def("init", &init, "Initialize Zobrist hash keys and clear the transposition table");
  m.def("minimax_moves", &minimax_moves, "Run minimax. Returns {\"moves\": [(col, row), ...], \"val\": score}");
  const std::string doc = py::str(m.attr("minimax_moves").attr("__doc__"));
  g_signature = doc.substr(0, doc.find('\n')).substr(std::string("minimax_moves").size());
}
