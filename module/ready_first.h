#pragma once
// A function bound through pybind11's dispatcher allocates before its body
// runs, so a thread's first call with memory exhausted would throw its first
// C++ exception there, before prepare_thread() could ready the thread (see
// thread_ready.h). ready_first puts a fast call in front that readies the
// thread and then hands the call on unchanged.
#include <pybind11/pybind11.h>

namespace flipstone {

// Replaces the function `name` of `m` by that front; call after defining it.
void ready_first(pybind11::module_& m, const char* name);

// The same for the method (or constructor, "__init__") `name` of the bound
// class `cls`, which stays a method: the front receives the instance first.
void ready_first(pybind11::module_& m, pybind11::handle cls, const char* name);

}  // namespace flipstone
