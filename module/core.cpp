// flipstone._core: the package's compiled half. The minimax behind
// _flipstone is not part of it: its process-wide table and keys stay out
// (a test reads the link map).
#include <pybind11/pybind11.h>

#include "core.h"
#include "interrupt.h"
#include "thread_ready.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, m, py::mod_gil_not_used(), py::multiple_interpreters::not_supported()) {
  flipstone::prepare_thread();
  flipstone::take_address_reserve();
  flipstone::interrupt_watch();
  m.doc() = "Positions, the move rule on disc masks (bit row * 8 + column), the game search and batches of boards, for the flipstone package";
  flipstone::register_rules(m);
  flipstone::register_position(m);
  flipstone::register_search(m);
  // The weights' class first: the batch search's signature names it.
  flipstone::register_pattern(m);
  flipstone::register_boards(m);
}
