#include "ready_first.h"

#include <deque>
#include <string>

#include "thread_ready.h"

namespace py = pybind11;

namespace flipstone {
namespace {

PyObject* call_ready(PyObject* target, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  prepare_thread();
  return PyObject_Vectorcall(target, args, nargs, kwnames);
}

// The method records and their docs must outlive the functions made from
// them, which live as long as the process (the module is never unloaded).
std::deque<PyMethodDef> g_defs;
std::deque<std::string> g_texts;

}  // namespace

void ready_first(py::module_& m, const char* name) {
  py::object target = m.attr(name);
  g_texts.emplace_back(name);
  const char* kept_name = g_texts.back().c_str();
  g_texts.emplace_back(py::str(target.attr("__doc__")));
  g_defs.push_back(PyMethodDef{kept_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_ready)),
                               METH_FASTCALL | METH_KEYWORDS, g_texts.back().c_str()});
  PyObject* front = PyCFunction_NewEx(&g_defs.back(), target.ptr(), m.attr("__name__").ptr());
  if (front == nullptr) throw py::error_already_set();
  m.attr(name) = py::reinterpret_steal<py::object>(front);
}

}  // namespace flipstone
