// The engine's move rule for the package's Position, on two 64-bit disc
// masks (bit row * 8 + column). The package checks every argument before it
// gets here; these functions only compute, in fast calls (fast_call.h).
// perft, which runs long, releases the interpreter lock.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "board.h"
#include "core.h"
#include "evaluate.h"
#include "fast_call.h"
#include "moves.h"

namespace py = pybind11;
using namespace flipstone;

namespace {

// Leaves `depth` plies below a position. A forced pass is a ply. A finished
// game (neither side can move) ends its branch and counts once, as a leaf,
// however many plies remain: the published counts are made so. Without
// passes, a side that cannot move ends its branch with no leaves, as the
// engine's search has no child there.
uint64_t perft(Bitboard own, Bitboard opp, int depth, bool passes) {
  // Tested before the masks, so a position reached with no plies left is one leaf whatever its
  // state, even when its side to move is stuck and passes is false.
  if (depth == 0) return 1;
  const Bitboard moves = legal_mask(own, opp);
  if (moves == 0) {
    // With passes false, a stuck side gives 0 whether the other side could move or the game is
    // over.
    if (!passes) return 0;
    if (legal_mask(opp, own) == 0) return 1;
    // The line above showed that the other side can move, so two passes never follow each other.
    // At depth 1 the call returns 1, the pass itself being the leaf.
    return perft(opp, own, depth - 1, passes);
  }
  // On the last ply each legal move is exactly one leaf, so counting bits saves playing them: 4
  // moves give 4. This has to follow the test for no moves, or a pass or finished game at depth 1
  // would count 0 instead of 1.
  if (depth == 1) return static_cast<uint64_t>(popcount(moves));
  uint64_t leaves = 0;
  // Clearing the lowest set bit visits each move once, in rising cell order: 0b10100 gives cell 2,
  // then 0b10000 gives cell 4, then 0 ends the loop.
  for (Bitboard rest = moves; rest != 0; rest &= rest - 1) {
    const int cell = lowest_cell(rest);
    const Bitboard flips = flip_mask(own, opp, cell);
    // The sides swap for the child: its `own` is the opponent's discs less those turned over, and
    // its `opp` is the mover's discs with the turned ones and the new disc.
    leaves += perft(opp & ~flips, own | flips | cell_bit(cell), depth - 1, passes);
  }
  return leaves;
}

PyObject* legal_mask_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard own, opp;
  // The count comes first in the chain because || stops at the first refusal, so args is not read
  // past its n entries.
  if (!arg_count("legal_mask", n, 2) || !read_mask(args[0], own) || !read_mask(args[1], opp)) return nullptr;
  return PyLong_FromUnsignedLongLong(legal_mask(own, opp));
}

PyObject* flip_mask_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard own, opp;
  int cell;
  if (!arg_count("flip_mask", n, 3) || !read_mask(args[0], own) || !read_mask(args[1], opp) ||
      !read_cell(args[2], cell))
    return nullptr;
  return PyLong_FromUnsignedLongLong(flip_mask(own, opp, cell));
}

PyObject* play_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard black, white;
  int32_t turn;
  int cell;
  if (!arg_count("play", n, 4) || !read_mask(args[0], black) || !read_mask(args[1], white) ||
      !read_turn(args[2], turn) || !read_cell(args[3], cell))
    return nullptr;
  const Board board{black, white};
  // flip_mask answers for an empty cell only.
  const bool empty = ((black | white) & cell_bit(cell)) == 0;
  const Bitboard flips = empty ? flip_mask(discs_of(board, turn), discs_of(board, opponent_of(turn)), cell) : 0;
  // An occupied cell and an empty one that turns nothing over both arrive here as 0, and both are
  // illegal moves, answered with None and no exception.
  if (flips == 0) Py_RETURN_NONE;
  const Board after = after_move(board, turn, cell, flips);
  PyObject* b = PyLong_FromUnsignedLongLong(after.black);
  PyObject* w = b ? PyLong_FromUnsignedLongLong(after.white) : nullptr;
  // Each step runs only if the one before it succeeded. PyTuple_Pack takes references of its own,
  // so b and w are released on success and failure alike, and pair is null with the exception set
  // if anything failed.
  PyObject* pair = w ? PyTuple_Pack(2, b, w) : nullptr;
  Py_XDECREF(b);
  Py_XDECREF(w);
  return pair;
}

PyObject* legal_moves_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard own, opp;
  if (!arg_count("legal_moves", n, 3) || !read_mask(args[0], own) || !read_mask(args[1], opp)) return nullptr;
  PyObject* table = args[2];
  // PyTuple_GET_ITEM below checks neither type nor bounds, so the table must have an item for
  // every cell from 0 to 63.
  if (!PyTuple_Check(table) || PyTuple_GET_SIZE(table) != 64) {
    PyErr_SetString(PyExc_ValueError, "table must be a tuple of 64 items");
    return nullptr;
  }
  Bitboard moves = legal_mask(own, opp);
  // The size equals the number of passes through the loop, so every slot gets filled; with no
  // moves the result is ().
  PyObject* out = PyTuple_New(popcount(moves));
  if (out == nullptr) return nullptr;
  for (Py_ssize_t i = 0; moves != 0; moves &= moves - 1, ++i) {
    PyObject* item = PyTuple_GET_ITEM(table, lowest_cell(moves));
    // PyTuple_SET_ITEM takes over a reference while the table keeps its own, hence the new one.
    PyTuple_SET_ITEM(out, i, Py_NewRef(item));
  }
  return out;
}

PyObject* classic_leaf_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard black, white;
  if (!arg_count("classic_leaf", n, 2) || !read_mask(args[0], black) || !read_mask(args[1], white)) return nullptr;
  return PyFloat_FromDouble(
      game_leaf_value(black, white, square_diff(black, white), legal_mask(black, white), legal_mask(white, black)));
}

PyObject* rows_py(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard black, white;
  if (!arg_count("rows", n, 2) || !read_mask(args[0], black) || !read_mask(args[1], white)) return nullptr;
  PyObject* out = PyTuple_New(8);
  for (int r = 0; r < 8 && out != nullptr; ++r) {
    PyObject* row = PyTuple_New(8);
    // Dropping out also frees the rows already placed in it, and its null ends the outer loop, so
    // the function returns null with the memory error set.
    if (row == nullptr) Py_CLEAR(out);
    for (int c = 0; c < 8 && row != nullptr; ++c) {
      const Bitboard bit = cell_bit(cell_index(c, r));
      // 0, 1 and 2 are the interpreter's cached small ints; this never fails.
      PyTuple_SET_ITEM(row, c, PyLong_FromLong((black & bit) ? BLACK : (white & bit) ? WHITE : EMPTY));
    }
    if (row != nullptr) PyTuple_SET_ITEM(out, r, row);
  }
  return out;
}

PyObject* perft_py(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kwnames) {
  const Py_ssize_t given = n;
  // n counts positional arguments only, so a fourth one is `passes`; otherwise the default stands
  // unless a keyword replaces it below.
  PyObject* passes_arg = given == 4 ? args[3] : Py_True;
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (keywords > 1 || given + keywords > 4 || given < 3) {
    PyErr_SetString(PyExc_TypeError, "perft() takes own, opp, depth and passes");
    return nullptr;
  }
  if (keywords == 1) {
    if (given == 4 || PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "passes") != 0) {
      PyErr_SetString(PyExc_TypeError, "perft() takes own, opp, depth and passes");
      return nullptr;
    }
    // A fast call puts keyword values right after the positional ones: for perft(own, opp, 3,
    // passes=False), given is 3 and the value is args[3].
    passes_arg = args[given];
  }
  Bitboard own, opp;
  int32_t depth;
  bool passes;
  if (!read_mask(args[0], own) || !read_mask(args[1], opp) || !read_int32(args[2], depth) ||
      !read_bool(passes_arg, passes))
    return nullptr;
  // A negative depth would never reach a leaf and walk every game to its end.
  if (depth < 0) return PyErr_Format(PyExc_ValueError, "perft depth must be 0 or more; got %d", depth);
  // Everything perft needs has been copied into plain integers by now, so it touches no Python
  // object while other threads run. The lock must be back before the result object is made.
  PyThreadState* const saved = PyEval_SaveThread();
  const uint64_t leaves = perft(own, opp, depth, passes);
  PyEval_RestoreThread(saved);
  return PyLong_FromUnsignedLongLong(leaves);
}

// The function objects keep pointers to these records, so the table must have static lifetime; the
// null entry marks its end.
PyMethodDef fast_functions[] = {
    {"legal_mask", fast<legal_mask_py>(), METH_FASTCALL,
     PyDoc_STR("legal_mask(own, opp, /)\n--\n\nMask of the empty cells where the side with discs `own` may move.")},
    {"flip_mask", fast<flip_mask_py>(), METH_FASTCALL,
     PyDoc_STR("flip_mask(own, opp, cell, /)\n--\n\n"
               "Mask of the discs a disc of `own` placed on the empty `cell` turns over.")},
    {"play", fast<play_py>(), METH_FASTCALL,
     PyDoc_STR("play(black, white, turn, cell, /)\n--\n\n"
               "(black, white) after `turn` (1 or 2) plays on `cell`, or None when that is not a legal move.")},
    {"legal_moves", fast<legal_moves_py>(), METH_FASTCALL,
     PyDoc_STR("legal_moves(own, opp, table, /)\n--\n\n"
               "Tuple of table[cell] for each legal move of `own`, in row-major order.")},
    {"classic_leaf", fast<classic_leaf_py>(), METH_FASTCALL,
     PyDoc_STR("classic_leaf(black, white, /)\n--\n\n"
               "The classic evaluation of a leaf under the game's rules: the final value once neither side can "
               "move.")},
    {"rows", fast<rows_py>(), METH_FASTCALL,
     PyDoc_STR("rows(black, white, /)\n--\n\n8 tuples of 8 cell codes (0, 1, 2), row 0 first.")},
    {"perft", fast<perft_py>(), METH_FASTCALL | METH_KEYWORDS,
     PyDoc_STR("perft(own, opp, depth, /, passes=True)\n--\n\n"
               "Leaves `depth` plies below the position with `own` to move; passes=True counts a forced pass as a "
               "ply.")},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void flipstone::register_rules(py::module_& m) {
  if (PyModule_AddFunctions(m.ptr(), fast_functions) != 0) throw py::error_already_set();
}
