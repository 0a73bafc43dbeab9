#pragma once
// How the module's C++ code hands a Python exception to the interpreter.
#include <Python.h>

namespace flipstone {

// Thrown once a Python exception is set: the function boundary passes the
// exception to the caller as it is.
struct PythonErrorSet {};

[[noreturn]] inline void raise_set_error() { throw PythonErrorSet{}; }

// For an error that the caller's own code (a cell's __index__, a row's
// iterator, alpha's __float__) raised while an argument was read. A
// KeyboardInterrupt, SystemExit or MemoryError is the caller's to see and
// passes through; anything else means that the value does not convert, and is
// cleared. Returns false, for `return refuse();` in a reader.
inline bool refuse() {
  if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit) ||
      PyErr_ExceptionMatches(PyExc_MemoryError))
    raise_set_error();
  PyErr_Clear();
  return false;
}

}  // namespace flipstone
