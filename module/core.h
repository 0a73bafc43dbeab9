#pragma once
// flipstone._core, the package's extension: each source file registers its
// own functions into the module, as fast calls (fast_call.h).
#include <pybind11/pybind11.h>

namespace flipstone {

void register_rules(pybind11::module_& m);   // rules.cpp
void register_position(pybind11::module_& m);  // position.cpp
void register_search(pybind11::module_& m);  // search.cpp
void register_boards(pybind11::module_& m);  // boards.cpp
void register_pattern(pybind11::module_& m); // pattern.cpp

}  // namespace flipstone
