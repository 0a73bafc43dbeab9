// The learned evaluation for the package: its features for the training
// pipeline, the classic evaluation beside it for comparison, and a loaded
// weight table that evaluates positions. Arrays of disc masks come in as
// numpy arrays of unsigned 64-bit integers; the work runs without the
// interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <string>

#include "board.h"
#include "core.h"
#include "evaluate.h"
#include "moves.h"
#include "pattern.h"
#include "ready_first.h"

namespace py = pybind11;
using namespace flipstone;

namespace {

using Masks = py::array_t<uint64_t, py::array::c_style | py::array::forcecast>;

// Returns the length that bounds the loops over both arrays. Masks has forcecast and the bindings
// do not say noconvert, so lists and other dtypes arrive here already converted. A single number
// becomes a 0-dimensional array, which is why ndim is tested before shape(0) is read.
py::ssize_t same_length(const Masks& black, const Masks& white) {
  if (black.ndim() != 1 || white.ndim() != 1 || black.shape(0) != white.shape(0))
    throw py::value_error("black and white must be 1-d arrays of one length");
  return black.shape(0);
}

py::tuple features(const Masks& black, const Masks& white) {
  const py::ssize_t n = same_length(black, white);
  py::array_t<int32_t> indexes({n, static_cast<py::ssize_t>(PATTERN_INSTANCES)});
  py::array_t<int32_t> mobility(n);
  const uint64_t* b = black.data();
  const uint64_t* w = white.data();
  int32_t* idx = indexes.mutable_data();
  int32_t* mob = mobility.mutable_data();
  {
    // Released for the loop only; the raw pointers were taken before it, and the tuple below needs
    // the lock again.
    py::gil_scoped_release release;
    for (py::ssize_t i = 0; i < n; ++i) {
      PatternIndexes row;
      pattern_indexes(b[i], w[i], row);
      // The output is row-major, so position i fills the PATTERN_INSTANCES values that start at i
      // * PATTERN_INSTANCES.
      std::copy(row.begin(), row.end(), idx + i * PATTERN_INSTANCES);
      // Both sides are counted on the same discs, whoever is to move. With 5 moves for black and 8
      // for white this gives -3.
      mob[i] = popcount(legal_mask(b[i], w[i])) - popcount(legal_mask(w[i], b[i]));
    }
  }
  return py::make_tuple(indexes, mobility);
}

// Applies `value` to each pair of masks. It runs without the interpreter's lock, so it must not
// touch Python objects.
template <class F>
py::array_t<double> each_position(const Masks& black, const Masks& white, F value) {
  const py::ssize_t n = same_length(black, white);
  py::array_t<double> out(n);
  const uint64_t* b = black.data();
  const uint64_t* w = white.data();
  double* v = out.mutable_data();
  // Declared after the array so that it is destroyed first, which takes the lock back before
  // anything else is cleaned up, also when `value` throws.
  py::gil_scoped_release release;
  for (py::ssize_t i = 0; i < n; ++i) v[i] = value(b[i], w[i]);
  return out;
}

PatternWeights weights_from_bytes(const py::bytes& data) {
  const std::string_view raw = data;
  // Each value takes two bytes: 8 bytes give 4 values, while 7 are refused rather than cut short.
  if (raw.size() % sizeof(int16_t) != 0)
    throw py::value_error("pattern weights: " + std::to_string(raw.size()) + " bytes is not a whole number of values");
  std::vector<int16_t> values(raw.size() / sizeof(int16_t));
  // The file is little-endian, as is every machine the package builds for.
  std::memcpy(values.data(), raw.data(), raw.size());
  PatternWeights w;
  // The fault comes back as text, and an empty text means success. Otherwise it becomes the
  // ValueError's message and w is discarded, so Python gets no partly filled table.
  const std::string fault = pattern_weights_from(values, w);
  if (!fault.empty()) throw py::value_error(fault);
  return w;
}

}  // namespace

void flipstone::register_pattern(py::module_& m) {
  m.attr("PATTERN_INSTANCES") = PATTERN_INSTANCES;
  m.attr("PATTERN_PHASES") = PATTERN_PHASES;
  m.attr("PATTERN_PHASE_EMPTIES") = PATTERN_PHASE_EMPTIES;
  m.attr("PATTERN_PHASE_SIZE") = PATTERN_PHASE_SIZE;
  m.attr("PATTERN_TABLE_SIZE") = PATTERN_TABLE_SIZE;
  m.attr("PATTERN_SCALE") = PATTERN_SCALE;
  py::list masks, offsets;
  for (Bitboard mask : PATTERN_MASKS) masks.append(mask);
  for (int32_t offset : PATTERN_OFFSETS) offsets.append(offset);
  // Turned into tuples so that Python code cannot change the exported constants in place.
  m.attr("PATTERN_MASKS") = py::tuple(masks);
  m.attr("PATTERN_OFFSETS") = py::tuple(offsets);
  m.def("pattern_features", &features, py::arg("black"), py::arg("white"),
        "Each position's weight-table index for every pattern instance (n x instances, int32) and black's "
        "mobility minus white's (n, int32)");
  m.def(
      "classic_values",
      [](const Masks& black, const Masks& white) {
        return each_position(black, white, [](Bitboard b, Bitboard w) { return evaluate_kernel(b, w, 0); });
      },
      py::arg("black"), py::arg("white"), "The engine's own static value of each position, no final-position rule");
  // The class handle is kept because ready_first needs it below to replace the methods.
  const auto weights = py::class_<PatternWeights>(m, "PatternWeights", "A loaded weight table of the learned evaluation")
      .def(py::init(&weights_from_bytes), py::arg("data"),
           "From the little-endian 16-bit values of a weights file, phase by phase")
      .def(
          "values",
          [](const PatternWeights& self, const Masks& black, const Masks& white) {
            // The table is captured by reference, not copied. The call's own argument keeps the
            // instance alive while the loop reads it unlocked.
            return each_position(black, white,
                                 [&self](Bitboard b, Bitboard w) { return pattern_value(self, b, w); });
          },
          py::arg("black"), py::arg("white"), "The predicted final margin of each position, black's point of view")
      .def(
          "value", [](const PatternWeights& self, Bitboard black, Bitboard white) {
            // The same pattern_value as in `values`, so both give the same result for a position.
            // This one takes two integers and keeps the lock.
            return pattern_value(self, black, white);
          },
          py::arg("black"), py::arg("white"));
  for (const char* name : {"pattern_features", "classic_values"}) ready_first(m, name);
  // Methods need the overload that takes the class, as they are replaced there and not in the
  // module. The constructor is included, so creating a table also readies the thread first.
  for (const char* name : {"__init__", "values", "value"}) ready_first(m, weights, name);
}
