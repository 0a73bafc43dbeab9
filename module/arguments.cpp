#include "arguments.h"

#include <limits>

#include "array_board.h"
#include "python_error.h"

namespace flipstone {
namespace {

constexpr int SIDE = 8;

// A strong reference, released with its owner.
struct Ref {
  PyObject* obj = nullptr;
  explicit Ref(PyObject* o) : obj(o) {}
  ~Ref() { Py_XDECREF(obj); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

// --- the common case: exact lists or tuples of exact small ints -------------

bool exact_seq_of_8(PyObject* o) {
  return (PyList_CheckExact(o) && PyList_GET_SIZE(o) == SIDE) || (PyTuple_CheckExact(o) && PyTuple_GET_SIZE(o) == SIDE);
}

// Reads 8 compact ints; false sends the whole board to the general reading,
// which takes exactly what this takes, and more.
bool read_exact_row(PyObject* row, std::array<int32_t, 8>& out) {
  bool ok = false;
  // The critical section keeps another thread from resizing a list while its
  // items are read; it compiles to nothing where the GIL does that.
  Py_BEGIN_CRITICAL_SECTION(row);
  if (exact_seq_of_8(row)) {
    ok = true;
    PyObject* const* cell = PySequence_Fast_ITEMS(row);
    for (int c = 0; c < SIDE && ok; ++c) {
      // A compact int has one 30-bit digit, so it always fits in 32 bits.
      ok = PyLong_CheckExact(cell[c]) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(cell[c]));
      if (ok) out[c] = static_cast<int32_t>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(cell[c])));
    }
  }
  Py_END_CRITICAL_SECTION();
  return ok;
}

bool read_exact_board(PyObject* board, Grid& grid) {
  PyObject* rows[SIDE];
  bool ok = false;
  Py_BEGIN_CRITICAL_SECTION(board);
  if (exact_seq_of_8(board)) {
    ok = true;
    PyObject* const* row = PySequence_Fast_ITEMS(board);
    // Strong references: the board may change once unlocked.
    for (int r = 0; r < SIDE; ++r) rows[r] = Py_NewRef(row[r]);
  }
  Py_END_CRITICAL_SECTION();
  if (!ok) return false;
  for (int r = 0; r < SIDE; ++r) ok = ok && read_exact_row(rows[r], grid[r]);
  for (int r = 0; r < SIDE; ++r) Py_DECREF(rows[r]);
  return ok;
}

// --- the general reading -----------------------------------------------------

// Cells, player and depth: an int or an object with __index__ (numpy
// integers), as Python's own indexing takes them. A float, Decimal or Fraction
// would lose its fraction, so it is refused.
bool read_int(PyObject* obj, int32_t& out) {
  if (!PyLong_Check(obj)) {
    if (!PyIndex_Check(obj)) return false;
    Ref index(PyNumber_Index(obj));
    if (index.obj == nullptr) return refuse();
    return read_int(index.obj, out);
  }
  int overflow = 0;
  const long v = PyLong_AsLongAndOverflow(obj, &overflow);
  if (v == -1 && PyErr_Occurred()) return refuse();
  if (overflow != 0 || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Window bounds: floats, ints and objects with __float__ or __index__.
bool read_float(PyObject* obj, double& out) {
  const double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) return refuse();
  out = v;
  return true;
}

// Boards and rows are read in iteration order, so a container that keeps no
// order of its own is refused, as is text.
bool ordered_container(PyObject* obj) {
  if (PyList_Check(obj) || PyTuple_Check(obj)) return true;
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PyAnySet_Check(obj) || PyDictKeys_Check(obj) ||
      PyDictValues_Check(obj) || PyDictItems_Check(obj) || PyType_HasFeature(Py_TYPE(obj), Py_TPFLAGS_MAPPING))
    return false;
  return PySequence_Check(obj) || PyGen_Check(obj) || PyObject_TypeCheck(obj, &PyMap_Type) ||
         PyObject_TypeCheck(obj, &PyZip_Type);
}

// The first items of a board or row, SIDE + 1 at most: a ninth is counted,
// never converted, and nothing past it is asked for.
struct Items {
  PyObject* item[SIDE + 1] = {};
  int count = 0;  // SIDE + 1: more than SIDE

  Items() = default;
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  ~Items() {
    for (int i = 0; i < count; ++i) Py_DECREF(item[i]);
  }

  // False when the container refuses to be iterated.
  bool read(PyObject* container) {
    Ref it(PyObject_GetIter(container));
    if (it.obj == nullptr) return refuse();
    while (count <= SIDE) {
      PyObject* next = PyIter_Next(it.obj);
      if (next == nullptr) break;
      item[count++] = next;
    }
    return PyErr_Occurred() == nullptr || refuse();
  }
};

// A board of the wrong shape, refused once every argument has converted.
struct ShapeFault {
  int row = -2;    // -1: the number of rows; -2: no fault
  int count = 0;   // items found, SIDE + 1 meaning more than SIDE
};

// False when something does not convert. A shape fault stops the reading.
bool read_general_board(PyObject* board, Grid& grid, ShapeFault& fault) {
  if (!ordered_container(board)) return false;
  Items rows;
  if (!rows.read(board)) return false;
  if (rows.count != SIDE) {
    fault = {-1, rows.count};
    return true;
  }
  for (int r = 0; r < SIDE; ++r) {
    if (!ordered_container(rows.item[r])) return false;
    Items cells;
    if (!cells.read(rows.item[r])) return false;
    if (cells.count != SIDE) {
      fault = {r, cells.count};
      return true;
    }
    for (int c = 0; c < SIDE; ++c)
      if (!read_int(cells.item[c], grid[r][c])) return false;
  }
  return true;
}

bool read_board(PyObject* board, Grid& grid, ShapeFault& fault) {
  if (read_exact_board(board, grid)) return true;
  switch (read_int_array(board, grid)) {
    case ArrayRead::read: return true;
    case ArrayRead::out_of_range: return false;
    case ArrayRead::not_taken: break;
  }
  return read_general_board(board, grid, fault);
}

// --- refusals ----------------------------------------------------------------

// Each argument's repr for the TypeError, shortened (a board shows its first
// rows and cells) so that refusing a huge board stays cheap. A repr that fails
// shows as such, unless its error is one that passes through.
PyObject* shown_arguments(PyObject* const (&args)[5]) {
  Ref repr_type(PyImport_ImportModuleAttrString("reprlib", "Repr"));
  if (repr_type.obj == nullptr) return nullptr;
  Ref no_args(PyTuple_New(0));
  Ref limits(Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i}", "maxlevel", 3, "maxlist", SIDE, "maxtuple", SIDE,
                           "maxdeque", SIDE, "maxarray", SIDE, "maxset", SIDE, "maxfrozenset", SIDE, "maxdict", 4,
                           "maxother", 80));
  if (no_args.obj == nullptr || limits.obj == nullptr) return nullptr;
  Ref shortener(PyObject_Call(repr_type.obj, no_args.obj, limits.obj));
  Ref shown(PyList_New(0));
  if (shortener.obj == nullptr || shown.obj == nullptr) return nullptr;
  for (PyObject* arg : args) {
    Ref text(PyObject_CallMethod(shortener.obj, "repr", "O", arg));
    if (text.obj == nullptr) {
      refuse();
      text.obj = PyUnicode_FromString("<repr raised Error>");
    }
    if (text.obj == nullptr || PyList_Append(shown.obj, text.obj) != 0) return nullptr;
  }
  Ref comma(PyUnicode_FromString(", "));
  return comma.obj == nullptr ? nullptr : PyUnicode_Join(comma.obj, shown.obj);
}

// The binding library's message for arguments that do not convert.
[[noreturn]] void refuse_call(PyObject* const (&args)[5], const char* signature) {
  Ref shown(shown_arguments(args));
  if (shown.obj != nullptr)
    PyErr_Format(PyExc_TypeError,
                 "minimax_moves(): incompatible function arguments. The following argument types are supported:\n"
                 "    1. %s\n\nInvoked with: %U",
                 signature, shown.obj);
  raise_set_error();
}

[[noreturn]] void refuse_shape(const ShapeFault& fault) {
  const int shown = fault.count > SIDE ? SIDE + 1 : fault.count;
  const char* more = fault.count > SIDE ? " or more" : "";
  if (fault.row < 0)
    PyErr_Format(PyExc_ValueError, "board must be 8 rows of 8 cells; got %d rows%s", shown, more);
  else
    PyErr_Format(PyExc_ValueError, "board must be 8 rows of 8 cells; row %d has %d%s", fault.row, shown, more);
  raise_set_error();
}

}  // namespace

SearchCall read_search_call(PyObject* const (&args)[5], const char* signature) {
  SearchCall call{};
  ShapeFault fault;
  if (!read_board(args[0], call.grid, fault) || !read_int(args[1], call.player) || !read_int(args[2], call.depth) ||
      !read_float(args[3], call.alpha) || !read_float(args[4], call.beta))
    refuse_call(args, signature);
  if (fault.row != -2) refuse_shape(fault);
  for (int r = 0; r < SIDE; ++r)
    for (int c = 0; c < SIDE; ++c) {
      const int32_t v = call.grid[r][c];
      if (v != EMPTY && v != BLACK && v != WHITE) {
        PyErr_Format(PyExc_ValueError,
                     "board cell (column %d, row %d) is %d; cells must be 0 (empty), 1 (black) or 2 (white)", c, r,
                     static_cast<int>(v));
        raise_set_error();
      }
    }
  if (call.player != BLACK && call.player != WHITE) {
    PyErr_Format(PyExc_ValueError, "player must be 1 (black) or 2 (white); got %d", static_cast<int>(call.player));
    raise_set_error();
  }
  if (call.depth < 0) {
    PyErr_Format(PyExc_ValueError, "depth must be 0 or more; got %d", static_cast<int>(call.depth));
    raise_set_error();
  }
  return call;
}

}  // namespace flipstone
