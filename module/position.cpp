// PositionCore, the native half of flipstone.Position: the discs, the side to
// move and the game so far, as an immutable value. A position links to the
// one it was played from, so a move costs one small object however long the
// game, and the plies are read back along those links. The rule's answers
// for the side to move come from a mask worked out once, when the position
// is made. Moves are read here only when given as a (column, row) tuple of
// ints on the board that is legal; any other form, and every refusal, goes
// to the Python class's own methods (_play_other, _is_legal_other,
// _refuse_pass), which keep the package's conversions and messages in one
// place.
//
// bind_position gives that class these methods and attributes as its own:
// the interpreter's quick calls of a C method apply only to objects of
// exactly the method's class, and a call through the base class costs a
// third more.
#include <Python.h>

#include <cstdint>

#include "board.h"
#include "builds.h"
#include "core.h"
#include "fast_call.h"
#include "moves.h"
#include "step.h"

using namespace flipstone;

namespace {

constexpr Bitboard START_BLACK = (Bitboard{1} << 28) | (Bitboard{1} << 35);  // e4, d5
constexpr Bitboard START_WHITE = (Bitboard{1} << 27) | (Bitboard{1} << 36);  // d4, e5

struct PositionObject {
  PyObject_HEAD
  Bitboard black;
  Bitboard white;
  Bitboard legal;  // the side to move's legal moves
  int32_t turn;
  int32_t plies;          // since root
  PyObject* parent;       // the position before the last ply; null at a root
  PyObject* root;         // null at a root
  PyObject* ply;          // the last ply: a Move, or None for a pass; null at a root
};

PyTypeObject* core_type = nullptr;  // PositionCore

// Set by bind_position: the class of the positions made here, and the 64
// Move objects, by cell, that they give out.
PyTypeObject* position_class = nullptr;
PyObject* move_table = nullptr;
PyObject* play_other = nullptr;
PyObject* is_legal_other = nullptr;
PyObject* refuse_pass = nullptr;

PositionObject* as_position(PyObject* o) { return reinterpret_cast<PositionObject*>(o); }

Bitboard own_of(const PositionObject* p) { return p->turn == BLACK ? p->black : p->white; }
Bitboard opp_of(const PositionObject* p) { return p->turn == BLACK ? p->white : p->black; }

// A game's positions go all at once when it is dropped, and the next game
// makes as many: freed positions of the bound class wait here to be made
// again, which saves the allocator's two calls a move. Not in a free-threaded
// build, where threads would share the list without a lock.
#ifdef Py_GIL_DISABLED
constexpr int KEPT_POSITIONS = 0;
#else
constexpr int KEPT_POSITIONS = 256;
#endif
PositionObject* kept[KEPT_POSITIONS + 1];
int kept_count = 0;

// The bound class's instances hold their class and so take part in the
// collector, but a position refers only to older positions, to moves and to
// that class, so it can close no cycle of its own: it is never tracked, and
// the collector never walks a game's chain of positions. Other classes (a
// subclass of the bound one) are made as the interpreter makes them.
PyObject* new_position(PyTypeObject* type) {
  if (type != position_class) return type->tp_alloc(type, 0);
  if (kept_count > 0) return PyObject_Init(reinterpret_cast<PyObject*>(kept[--kept_count]), type);
  return reinterpret_cast<PyObject*>(PyObject_GC_New(PositionObject, type));
}

void free_position(PyObject* o) {
  if (Py_TYPE(o) == position_class && kept_count < KEPT_POSITIONS)
    kept[kept_count++] = as_position(o);
  else
    PyObject_GC_Del(o);
}

// Sets every field, so new_position need not clear the memory.
PyObject* make_with(PyTypeObject* type, Bitboard black, Bitboard white, int32_t turn, Bitboard legal) {
  PyObject* o = new_position(type);
  if (o == nullptr) return nullptr;
  PositionObject* p = as_position(o);
  p->plies = 0;
  p->parent = p->root = p->ply = nullptr;
  p->black = black;
  p->white = white;
  p->turn = turn;
  p->legal = legal;
  return o;
}

PyObject* make(PyTypeObject* type, Bitboard black, Bitboard white, int32_t turn) {
  return make_with(type, black, white, turn, turn == BLACK ? legal_mask(black, white) : legal_mask(white, black));
}

// The position after `ply` from `parent`, remembering both; `legal` is the
// legal moves of its side to move.
PyObject* make_child(PositionObject* parent, Bitboard black, Bitboard white, Bitboard legal, PyObject* ply) {
  PyObject* o = make_with(position_class, black, white, opponent_of(parent->turn), legal);
  if (o == nullptr) return nullptr;
  PositionObject* p = as_position(o);
  PyObject* self = reinterpret_cast<PyObject*>(parent);
  p->parent = Py_NewRef(self);
  p->root = Py_NewRef(parent->root == nullptr ? self : parent->root);
  p->ply = Py_NewRef(ply);
  p->plies = parent->plies + 1;
  return o;
}

bool bound() {
  if (position_class != nullptr) return true;
  PyErr_SetString(PyExc_RuntimeError, "bind_position() has not been called");
  return false;
}

// The cell of a (column, row) tuple of plain ints on the board, or -1.
int plain_cell(PyObject* move) {
  if (!PyTuple_Check(move) || PyTuple_GET_SIZE(move) != 2) return -1;
  PyObject* column = PyTuple_GET_ITEM(move, 0);
  PyObject* row = PyTuple_GET_ITEM(move, 1);
  if (!PyLong_CheckExact(column) || !PyLong_CheckExact(row) || !PyUnstable_Long_IsCompact(
      reinterpret_cast<PyLongObject*>(column)) || !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(row)))
    return -1;
  const Py_ssize_t c = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(column));
  const Py_ssize_t r = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(row));
  if (c < 0 || c > 7 || r < 0 || r > 7) return -1;
  return cell_index(static_cast<int>(c), static_cast<int>(r));
}

PyObject* position_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_ValueError,
                    "Position() takes no arguments and is the start position; "
                    "use Position.from_rows, from_text, from_masks or from_transcript for others");
    return nullptr;
  }
  return make(type, START_BLACK, START_WHITE, BLACK);
}

PyObject* position_at(PyObject*, PyObject* const* args, Py_ssize_t n) {
  Bitboard black, white;
  int32_t turn;
  if (!arg_count("position_at", n, 3) || !read_mask(args[0], black) || !read_mask(args[1], white) ||
      !read_turn(args[2], turn) || !bound())
    return nullptr;
  if (black & white) return PyErr_Format(PyExc_ValueError, "black and white disc masks overlap");
  return make(position_class, black, white, turn);
}

// Also the bound class's own deallocator: what that class adds is methods
// only, so the interpreter's general one for classes, which looks for a
// dictionary, weak references and finalizers, would have nothing to do.
void position_dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  PyObject_GC_UnTrack(o);  // made by tp_alloc, as positions of other classes are
  PositionObject* p = as_position(o);
  Py_XDECREF(p->parent);
  Py_XDECREF(p->root);
  Py_XDECREF(p->ply);
  free_position(o);
  Py_DECREF(type);
}

int position_traverse(PyObject* o, visitproc visit, void* arg) {
  PositionObject* p = as_position(o);
  Py_VISIT(p->parent);
  Py_VISIT(p->root);
  Py_VISIT(p->ply);
  return 0;
}

// The hash of the tuple (black, white, turn), which the Python class used:
// sets and dicts of positions keep the order they had.
Py_hash_t position_hash(PyObject* o) {
  const PositionObject* p = as_position(o);
  constexpr Py_uhash_t prime1 = 11400714785074694791ULL, prime2 = 14029467366897019727ULL,
                       prime5 = 2870177450012600261ULL;
  constexpr Bitboard modulus = (Bitboard{1} << 61) - 1;  // an int's hash is its value modulo this
  const auto int_hash = [](Bitboard v) {
    const Bitboard folded = (v & modulus) + (v >> 61);
    return static_cast<Py_uhash_t>(folded >= modulus ? folded - modulus : folded);
  };
  Py_uhash_t acc = prime5;
  for (const Py_uhash_t lane : {int_hash(p->black), int_hash(p->white), static_cast<Py_uhash_t>(p->turn)}) {
    acc += lane * prime2;
    acc = (acc << 31) | (acc >> 33);
    acc *= prime1;
  }
  acc += 3 ^ (prime5 ^ 3527539UL);
  return acc == static_cast<Py_uhash_t>(-1) ? 1546275796 : static_cast<Py_hash_t>(acc);
}

PyObject* position_compare(PyObject* a, PyObject* b, int op) {
  if (!PyObject_TypeCheck(b, core_type) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  const PositionObject* p = as_position(a);
  const PositionObject* q = as_position(b);
  const bool same = p->black == q->black && p->white == q->white && p->turn == q->turn;
  return PyBool_FromLong(same == (op == Py_EQ));
}

PyObject* get_black(PyObject* o, void*) { return PyLong_FromUnsignedLongLong(as_position(o)->black); }
PyObject* get_white(PyObject* o, void*) { return PyLong_FromUnsignedLongLong(as_position(o)->white); }
PyObject* get_turn(PyObject* o, void*) { return PyLong_FromLong(as_position(o)->turn); }
PyObject* get_black_count(PyObject* o, void*) { return PyLong_FromLong(popcount(as_position(o)->black)); }
PyObject* get_white_count(PyObject* o, void*) { return PyLong_FromLong(popcount(as_position(o)->white)); }

PyObject* get_plies(PyObject* o, void*) {
  const PositionObject* p = as_position(o);
  PyObject* out = PyTuple_New(p->plies);
  if (out == nullptr) return nullptr;
  for (Py_ssize_t i = p->plies - 1; i >= 0; --i, p = as_position(p->parent))
    PyTuple_SET_ITEM(out, i, Py_NewRef(p->ply));
  return out;
}

PyObject* legal_moves(PyObject* o, PyObject*) {
  if (!bound()) return nullptr;
  Bitboard moves = as_position(o)->legal;
  PyObject* out = PyTuple_New(popcount(moves));
  if (out == nullptr) return nullptr;
  for (Py_ssize_t i = 0; moves != 0; moves &= moves - 1, ++i)
    PyTuple_SET_ITEM(out, i, Py_NewRef(PyTuple_GET_ITEM(move_table, lowest_cell(moves))));
  return out;
}

PyObject* is_legal(PyObject* o, PyObject* move) {
  const int cell = plain_cell(move);
  if (cell < 0) return PyObject_CallMethodOneArg(o, is_legal_other, move);
  return PyBool_FromLong((as_position(o)->legal >> cell) & 1);
}

PyObject* play(PyObject* o, PyObject* move) {
  PositionObject* p = as_position(o);
  const int cell = plain_cell(move);
  if (cell < 0 || !((p->legal >> cell) & 1)) return PyObject_CallMethodOneArg(o, play_other, move);
  if (!bound()) return nullptr;
  const Step after = picked_build().play_step(p->black, p->white, p->turn, cell);
  return make_child(p, after.black, after.white, after.legal, PyTuple_GET_ITEM(move_table, cell));
}

bool passes(const PositionObject* p) { return p->legal == 0 && legal_mask(opp_of(p), own_of(p)) != 0; }
bool over(const PositionObject* p) { return p->legal == 0 && legal_mask(opp_of(p), own_of(p)) == 0; }

PyObject* must_pass(PyObject* o, PyObject*) { return PyBool_FromLong(passes(as_position(o))); }
PyObject* is_over(PyObject* o, PyObject*) { return PyBool_FromLong(over(as_position(o))); }

PyObject* pass_turn(PyObject* o, PyObject*) {
  PositionObject* p = as_position(o);
  if (!passes(p)) return PyObject_CallMethodNoArgs(o, refuse_pass);
  return make_child(p, p->black, p->white, legal_mask(opp_of(p), own_of(p)), Py_None);
}

PyObject* winner(PyObject* o, PyObject*) {
  const PositionObject* p = as_position(o);
  if (!over(p)) Py_RETURN_NONE;
  const int32_t lead = popcount(p->black) - popcount(p->white);
  return PyLong_FromLong(lead > 0 ? BLACK : lead < 0 ? WHITE : EMPTY);
}

PyObject* root(PyObject* o, PyObject*) {
  PyObject* r = as_position(o)->root;
  return Py_NewRef(r == nullptr ? o : r);
}

PyGetSetDef position_getset[] = {
    {"black", get_black, nullptr, PyDoc_STR("Black's discs: bit row * 8 + column."), nullptr},
    {"white", get_white, nullptr, PyDoc_STR("White's discs: bit row * 8 + column."), nullptr},
    {"turn", get_turn, nullptr, PyDoc_STR("The side to move, BLACK (1) or WHITE (2)."), nullptr},
    {"black_count", get_black_count, nullptr, PyDoc_STR("Black's discs on the board."), nullptr},
    {"white_count", get_white_count, nullptr, PyDoc_STR("White's discs on the board."), nullptr},
    {"plies", get_plies, nullptr, PyDoc_STR("Everything played since root(): each move, and None for each forced pass."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef position_methods[] = {
    {"legal_moves", legal_moves, METH_NOARGS,
     PyDoc_STR("legal_moves($self, /)\n--\n\n"
               "The moves of the side to move, in row-major order (a1, b1, ..., h8); () when it has none.")},
    {"is_legal", is_legal, METH_O,
     PyDoc_STR("is_legal($self, move, /)\n--\n\n"
               "Whether the side to move may play `move` (a Move, (column, row) or a name like \"d3\").")},
    {"play", play, METH_O,
     PyDoc_STR("play($self, move, /)\n--\n\n"
               "The position after the side to move plays `move`: a Move, (column, row) or a name like \"d3\".\n\n"
               "ValueError when the move is malformed or not legal, including when the\n"
               "side to move has no legal move (then use pass_turn()).")},
    {"must_pass", must_pass, METH_NOARGS,
     PyDoc_STR("must_pass($self, /)\n--\n\nTrue when the side to move has no legal move but the other side has one.")},
    {"pass_turn", pass_turn, METH_NOARGS,
     PyDoc_STR("pass_turn($self, /)\n--\n\n"
               "The position after a forced pass: the same discs, the other side to move.\n\n"
               "ValueError unless the side to move must pass (see must_pass()).")},
    {"is_over", is_over, METH_NOARGS, PyDoc_STR("is_over($self, /)\n--\n\nTrue when neither side has a legal move.")},
    {"winner", winner, METH_NOARGS,
     PyDoc_STR("winner($self, /)\n--\n\n"
               "Once the game is over, BLACK or WHITE for the side with more discs, or 0 (EMPTY) for a draw.\n\n"
               "None while the game goes on.")},
    {"root", root, METH_NOARGS,
     PyDoc_STR("root($self, /)\n--\n\nThe position this position's history starts from (itself when it has none).")},
    {nullptr, nullptr, 0, nullptr},
};

bool add_attribute(PyTypeObject* cls, const char* name, PyObject* made) {
  const int failed = made == nullptr ? -1 : PyObject_SetAttrString(reinterpret_cast<PyObject*>(cls), name, made);
  Py_XDECREF(made);
  return failed == 0;
}

PyObject* bind_position(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (!arg_count("bind_position", n, 2)) return nullptr;
  PyObject* cls = args[0];
  PyObject* table = args[1];
  PyTypeObject* type = reinterpret_cast<PyTypeObject*>(cls);
  if (!PyType_Check(cls) || type->tp_base != core_type || type->tp_basicsize != core_type->tp_basicsize ||
      type->tp_dictoffset != 0 || type->tp_weaklistoffset != 0 || type->tp_finalize != nullptr ||
      type->tp_del != nullptr) {
    PyErr_SetString(PyExc_TypeError, "bind_position() takes a subclass of PositionCore with empty __slots__");
    return nullptr;
  }
  if (!PyTuple_Check(table) || PyTuple_GET_SIZE(table) != 64) {
    PyErr_SetString(PyExc_ValueError, "the move table must be a tuple of 64 moves");
    return nullptr;
  }
  for (PyMethodDef* d = position_methods; d->ml_name != nullptr; ++d)
    if (!add_attribute(type, d->ml_name, PyDescr_NewMethod(type, d))) return nullptr;
  for (PyGetSetDef* d = position_getset; d->name != nullptr; ++d)
    if (!add_attribute(type, d->name, PyDescr_NewGetSet(type, d))) return nullptr;
  type->tp_dealloc = position_dealloc;
  Py_XSETREF(move_table, Py_NewRef(table));
  Py_XSETREF(position_class, reinterpret_cast<PyTypeObject*>(Py_NewRef(cls)));
  Py_RETURN_NONE;
}

PyMethodDef module_functions[] = {
    {"bind_position", fast<bind_position>(), METH_FASTCALL,
     PyDoc_STR("bind_position(cls, table, /)\n--\n\n"
               "Makes `cls` the class of the positions made here, with the 64 moves of `table` (by cell).")},
    {"position_at", fast<position_at>(), METH_FASTCALL,
     PyDoc_STR("position_at(black, white, turn, /)\n--\n\nThe position with these disc masks and side to move, "
               "and no history.")},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot core_slots[] = {
    {Py_tp_doc, const_cast<char*>("The native half of flipstone.Position: discs, side to move and the game so far.")},
    {Py_tp_new, reinterpret_cast<void*>(position_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(position_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(position_traverse)},
    {Py_tp_hash, reinterpret_cast<void*>(position_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(position_compare)},
    {Py_tp_getset, position_getset},
    {Py_tp_methods, position_methods},
    {0, nullptr},
};

PyType_Spec core_spec = {
    "flipstone._core.PositionCore", sizeof(PositionObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE, core_slots,
};

}  // namespace

void flipstone::register_position(pybind11::module_& m) {
  play_other = PyUnicode_InternFromString("_play_other");
  is_legal_other = PyUnicode_InternFromString("_is_legal_other");
  refuse_pass = PyUnicode_InternFromString("_refuse_pass");
  core_type = reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(m.ptr(), &core_spec, nullptr));
  if (play_other == nullptr || is_legal_other == nullptr || refuse_pass == nullptr || core_type == nullptr ||
      PyModule_AddObjectRef(m.ptr(), "PositionCore", reinterpret_cast<PyObject*>(core_type)) != 0 ||
      PyModule_AddFunctions(m.ptr(), module_functions) != 0)
    throw pybind11::error_already_set();
}
