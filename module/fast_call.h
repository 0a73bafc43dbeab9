#pragma once
// Reading the arguments of the package extension's functions, which take
// CPython's fast calling convention: pybind11's dispatch costs about half a
// microsecond a call, many times what the move rule itself costs, and it
// allocates before the function runs, where a thread's first C++ exception
// could end the process (thread_ready.h). Each reader returns false with a
// Python error set.
#include <Python.h>

#include <cstdint>

#include "board.h"

namespace flipstone {
namespace {

using FastFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t);
using FastKeywordFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The method table stores every function as a PyCFunction.
template <FastFunction F>
PyCFunction fast() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}
template <FastKeywordFunction F>
PyCFunction fast() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

inline bool arg_count(const char* name, Py_ssize_t given, Py_ssize_t wanted) {
  if (given == wanted) return true;
  PyErr_Format(PyExc_TypeError, "%s() takes %zd arguments (%zd given)", name, wanted, given);
  return false;
}

inline bool read_mask(PyObject* o, uint64_t& out) {
  out = PyLong_AsUnsignedLongLong(o);
  return !(out == ~uint64_t{0} && PyErr_Occurred());
}

inline bool read_long(PyObject* o, long& out) {
  out = PyLong_AsLong(o);
  return !(out == -1 && PyErr_Occurred());
}

inline bool read_int32(PyObject* o, int32_t& out) {
  long v;
  if (!read_long(o, v)) return false;
  if (v < INT32_MIN || v > INT32_MAX) {
    PyErr_Format(PyExc_OverflowError, "%ld does not fit in 32 bits", v);
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

inline bool read_cell(PyObject* o, int& out) {
  long v;
  if (!read_long(o, v)) return false;
  if (v < 0 || v > 63) {
    PyErr_Format(PyExc_ValueError, "cell must be 0 to 63; got %ld", v);
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

inline bool read_turn(PyObject* o, int32_t& out) {
  long v;
  if (!read_long(o, v)) return false;
  if (v != BLACK && v != WHITE) {
    PyErr_Format(PyExc_ValueError, "turn must be 1 or 2; got %ld", v);
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

inline bool read_double(PyObject* o, double& out) {
  out = PyFloat_AsDouble(o);
  return !(out == -1.0 && PyErr_Occurred());
}

// True or False only, as a flag should be given.
inline bool read_bool(PyObject* o, bool& out) {
  if (o != Py_True && o != Py_False) {
    PyErr_Format(PyExc_TypeError, "expected True or False, got %.200s", Py_TYPE(o)->tp_name);
    return false;
  }
  out = o == Py_True;
  return true;
}

}  // namespace
}  // namespace flipstone
