#pragma once
// How the module's C++ code hands a Python exception to the interpreter.
#include <Python.h>

namespace flipstone {

// Thrown once a Python exception is set: the function boundary passes the
// exception to the caller as it is.
struct PythonErrorSet {};

[[noreturn]] inline void raise_set_error() { throw PythonErrorSet{}; }

// For an error raised while an argument was read, by the conversion itself or
// by the caller's own code (a cell's __index__, a row's iterator, alpha's
// __float__). TypeError, ValueError and OverflowError say that the value does
// not convert: the error is cleared and the call refused. Anything else,
// KeyboardInterrupt, SystemExit and MemoryError above all, is the caller's to
// see and passes through as it is. Returns false, for `return refuse();` in a
// reader; with no error set it only returns false.
inline bool refuse() {
  if (PyErr_Occurred() != nullptr && !PyErr_ExceptionMatches(PyExc_TypeError) &&
      !PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_OverflowError))
    raise_set_error();
  PyErr_Clear();
  return false;
}

}  // namespace flipstone
