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

py::object front_of(py::module_& m, py::handle target, const char* name) {
  g_texts.emplace_back(name);
  const char* kept_name = g_texts.back().c_str();
  g_texts.emplace_back(py::str(target.attr("__doc__")));
  g_defs.push_back(PyMethodDef{kept_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_ready)),
                               METH_FASTCALL | METH_KEYWORDS, g_texts.back().c_str()});
  PyObject* front = PyCFunction_NewEx(&g_defs.back(), target.ptr(), m.attr("__name__").ptr());
  if (front == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(front);
}

}  // namespace

void ready_first(py::module_& m, const char* name) { m.attr(name) = front_of(m, m.attr(name), name); }

void ready_first(py::module_& m, py::handle cls, const char* name) {
  // The class keeps its methods as instance methods around the bound
  // function; the front goes inside one in its place.
  py::object method = cls.attr("__dict__")[name];
  PyObject* wrapped = PyInstanceMethod_New(front_of(m, method.attr("__func__"), name).ptr());
  if (wrapped == nullptr) throw py::error_already_set();
  py::setattr(cls, name, py::reinterpret_steal<py::object>(wrapped));
}

}  // namespace flipstone
