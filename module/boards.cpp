// Batches of positions for flipstone.Boards: numpy arrays in, numpy arrays
// out. The package checks dtypes, shapes and values before it gets here;
// this file only refuses what would read or write out of bounds. Every loop
// runs without the interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "batch/boards.h"
#include "core.h"
#include "interrupt.h"
#include "ready_first.h"
#include "batch/playout.h"

namespace py = pybind11;
using namespace flipstone;

namespace {

// Without the forcecast flag, pybind11 makes no lossy cast into T. The c_style flag makes the data
// one unbroken run, so the loops can walk it with a bare pointer.
template <typename T>
using Array = py::array_t<T, py::array::c_style>;

// Holds references to the three arrays, so their buffers stay alive while a loop uses the pointers
// from rows() without the lock.
struct Batch {
  Array<uint64_t> black;
  Array<uint64_t> white;
  Array<uint8_t> turn;

  // Reads only fields of the array headers, so it may be called with the lock released. The count
  // is black's size alone; batch() has to have matched the other two to it.
  BoardRows rows() const {
    return BoardRows{black.data(), white.data(), turn.data(), static_cast<size_t>(black.size())};
  }
};

Batch batch(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn) {
  // Equal lengths keep the loops in bounds: with 4 masks and 3 turns, rows() would still report 4
  // and the last turn would be read past the end. Three empty arrays pass as a batch of 0 rows.
  if (black.ndim() != 1 || white.ndim() != 1 || turn.ndim() != 1 || white.size() != black.size() ||
      turn.size() != black.size())
    throw py::value_error("black, white and turn must be 1-dimensional arrays of one length");
  return Batch{black, white, turn};
}

// Fresh result arrays together with the raw pointers the loops write through. The pointers hold
// only while the member arrays live.
struct NewBoards {
  Array<uint64_t> black;
  Array<uint64_t> white;
  Array<uint8_t> turn;
  BoardsOut out;

  // The new arrays start with unset memory, so a row the loop does not write holds arbitrary
  // values.
  explicit NewBoards(py::ssize_t n) : black(n), white(n), turn(n) {
    out = BoardsOut{black.mutable_data(), white.mutable_data(), turn.mutable_data()};
  }
  // Hands out the same buffers without copying; call it with the lock held, since it creates a
  // Python object.
  py::tuple arrays() const { return py::make_tuple(black, white, turn); }
};

// Symmetries one for all rows, or one a row.
size_t sym_step(const Array<uint8_t>& syms, py::ssize_t n) {
  // Size 0 needs its own test: with n = 0 it would equal the row count and pass.
  if (syms.ndim() != 1 || (syms.size() != 1 && syms.size() != n) || syms.size() == 0)
    throw py::value_error("symmetries must be one, or one a row");
  // The step from one row's symmetry to the next: 5 rows with 1 symmetry give 0, 5 rows with 5
  // give 1. One row with one symmetry gives 0 too, which is the same entry.
  return syms.size() == 1 ? 0 : 1;
}

py::tuple check(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn) {
  const Batch b = batch(black, white, turn);
  BoardFault fault;
  size_t row;
  {
    // The inner block ends the release before the tuple is built, because creating Python objects
    // needs the lock.
    py::gil_scoped_release unlocked;
    row = check_boards(b.rows(), fault);
  }
  // A result equal to the row count means no fault: for 4 rows, 4 becomes -1, while 2 stays 2 and
  // names the third row.
  const py::ssize_t at = row == b.rows().count ? -1 : static_cast<py::ssize_t>(row);
  return py::make_tuple(at, static_cast<int>(fault));
}

Array<uint64_t> legal(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn) {
  const Batch b = batch(black, white, turn);
  Array<uint64_t> out(black.size());
  uint64_t* o = out.mutable_data();
  // Declared last and so destroyed first: the lock is back before b drops its references.
  // Returning out moves the handle or builds it in place, which touches no reference count.
  py::gil_scoped_release unlocked;
  legal_masks(b.rows(), o);
  return out;
}

Array<uint8_t> states(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn) {
  const Batch b = batch(black, white, turn);
  Array<uint8_t> out(black.size());
  uint8_t* o = out.mutable_data();
  py::gil_scoped_release unlocked;
  board_states(b.rows(), o);
  return out;
}

py::tuple play(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn,
               const Array<int64_t>& moves) {
  const Batch b = batch(black, white, turn);
  // Only the number of moves is checked here; play_moves judges the moves themselves and reports
  // through the row and fault.
  if (moves.ndim() != 1 || moves.size() != black.size()) throw py::value_error("moves must be one a row");
  NewBoards out(black.size());
  MoveFault fault;
  size_t row;
  {
    py::gil_scoped_release unlocked;
    row = play_moves(b.rows(), moves.data(), out.out, fault);
  }
  const py::ssize_t at = row == b.rows().count ? -1 : static_cast<py::ssize_t>(row);
  // The arrays come back even when a row is at fault, so the caller has to look at the index
  // before using them.
  return py::make_tuple(out.arrays(), at, static_cast<int>(fault));
}

Array<uint8_t> random_move(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn,
                           uint64_t seed) {
  const Batch b = batch(black, white, turn);
  Array<uint8_t> out(black.size());
  uint8_t* o = out.mutable_data();
  py::gil_scoped_release unlocked;
  random_moves(b.rows(), seed, o);
  return out;
}

py::tuple playout(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn,
                  uint64_t seed, int threads, bool record) {
  const Batch b = batch(black, white, turn);
  NewBoards out(black.size());
  py::object plies = py::none();
  // Stays null when nothing is recorded, and None is then returned in place of the plies.
  uint8_t* p = nullptr;
  if (record) {
    Array<uint8_t> recorded({black.size(), static_cast<py::ssize_t>(MAX_PLIES)});
    p = recorded.mutable_data();
    // Takes a reference before recorded goes out of scope, which keeps the buffer behind p alive
    // during the playouts.
    plies = recorded;
  }
  {
    py::gil_scoped_release unlocked;
    random_playouts(b.rows(), seed, threads, out.out, p);
  }
  return py::make_tuple(out.arrays(), plies);
}

py::array cells_of(const Array<uint64_t>& masks) {
  if (masks.ndim() != 1) throw py::value_error("masks must be 1-dimensional");
  // 64 bytes a mask in row order, so the cells of mask 2 start at byte 128.
  py::array_t<bool> out({masks.size(), static_cast<py::ssize_t>(64)});
  // numpy's bool is one byte holding 0 or 1.
  uint8_t* o = reinterpret_cast<uint8_t*>(out.mutable_data());
  const uint64_t* m = masks.data();
  const size_t n = static_cast<size_t>(masks.size());
  py::gil_scoped_release unlocked;
  mask_cells(m, n, o);
  return out;
}

// Returns false without writing when out has another dtype, so that planes() can try the next one.
template <typename T>
bool fill_planes(const Batch& b, py::array& out) {
  if (!py::isinstance<Array<T>>(out)) return false;
  // Borrows the caller's own array instead of converting it; a converted copy would take the
  // writes and leave out unchanged.
  auto planes = py::reinterpret_borrow<Array<T>>(out);
  T* o = planes.mutable_data();
  py::gil_scoped_release unlocked;
  board_planes(b.rows(), o);
  return true;
}

void planes(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn, py::array out) {
  const Batch b = batch(black, white, turn);
  // ndim comes first, since asking shape() for a dimension that is not there throws.
  const bool shaped = out.ndim() == 4 && out.shape(0) == black.size() && out.shape(1) == PLANES &&
                      out.shape(2) == 8 && out.shape(3) == 8;
  if (!shaped || !out.writeable() || !(out.flags() & py::array::c_style))
    throw py::value_error("out must be a writable C-contiguous array of shape (N, 4, 8, 8)");
  // The first call that matches fills the array and the second is then skipped; the error is
  // raised only when neither dtype fits.
  if (!fill_planes<float>(b, out) && !fill_planes<uint8_t>(b, out))
    throw py::value_error("out must be float32 or uint8");
}

py::tuple transform(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn,
                    const Array<uint8_t>& syms) {
  const Batch b = batch(black, white, turn);
  const size_t step = sym_step(syms, black.size());
  NewBoards out(black.size());
  {
    py::gil_scoped_release unlocked;
    transform_boards(b.rows(), syms.data(), step, out.out);
  }
  return out.arrays();
}

Array<uint64_t> transform_mask_array(const Array<uint64_t>& masks, const Array<uint8_t>& syms) {
  if (masks.ndim() != 1) throw py::value_error("masks must be 1-dimensional");
  const size_t step = sym_step(syms, masks.size());
  Array<uint64_t> out(masks.size());
  uint64_t* o = out.mutable_data();
  py::gil_scoped_release unlocked;
  transform_masks(masks.data(), static_cast<size_t>(masks.size()), syms.data(), step, o);
  return out;
}

// Signed 64-bit cells, the same type play() takes for moves, so codes outside 0 to 63 can be
// passed along as well.
Array<int64_t> transform_cell_array(const Array<int64_t>& cells, const Array<uint8_t>& syms) {
  if (cells.ndim() != 1) throw py::value_error("cells must be 1-dimensional");
  const size_t step = sym_step(syms, cells.size());
  Array<int64_t> out(cells.size());
  int64_t* o = out.mutable_data();
  py::gil_scoped_release unlocked;
  transform_cells(cells.data(), static_cast<size_t>(cells.size()), syms.data(), step, o);
  return out;
}

// Ctrl-C during a batch search: the calling thread, while it searches rows of
// its own, looks for signals every HOOK_SECONDS when it is the main
// thread, and every thread looks at the count of SIGINTs (interrupt.h); once
// either has seen one, no thread takes a new row and every running search stops.
struct BatchStop {
  std::thread::id caller;
  bool interruptible;
  uint64_t interrupts;  // SIGINTs counted when the batch began
  std::atomic<bool> stopped{false};
};

// Called from any search thread, so the shared flag is atomic. It is set and never cleared within
// a batch, which makes one sighting enough for every thread.
bool batch_stop(void* data) {
  auto* stop = static_cast<BatchStop*>(data);
  if (interrupt_count() != stop->interrupts) stop->stopped = true;
  // Once stopped is set the interpreter is not asked again, so no further signal handler runs on
  // top of an error already raised.
  if (stop->interruptible && std::this_thread::get_id() == stop->caller && !stop->stopped.load()) {
    py::gil_scoped_acquire lock;
    // The handlers run here, and an exception from one stays set on the calling thread until
    // search() throws it.
    if (PyErr_CheckSignals() != 0) stop->stopped = true;
  }
  return stop->stopped.load();
}

// Allocates one result array per field, searches with the lock released, then either throws the
// interrupt or returns the arrays. A stopped batch returns no partial results.
py::dict search(const Array<uint64_t>& black, const Array<uint64_t>& white, const Array<uint8_t>& turn,
                int32_t depth, double seconds, uint64_t nodes, uint64_t table_bytes, int threads, bool interruptible,
                const PatternWeights* pattern) {
  const Batch b = batch(black, white, turn);
  if (depth < 1) throw py::value_error("depth must be at least 1");
  if (threads < 1) throw py::value_error("threads must be at least 1");
  const py::ssize_t n = black.size();
  Array<double> value(n);
  Array<uint8_t> best(n);
  Array<uint64_t> moves(n);
  Array<int32_t> done(n);
  Array<uint64_t> searched(n);
  py::array_t<bool> exact(n);
  const SearchRowsOut out{value.mutable_data(),    best.mutable_data(),     moves.mutable_data(),
                          done.mutable_data(),     searched.mutable_data(),
                          reinterpret_cast<uint8_t*>(exact.mutable_data())};
  GameLimits limits;
  limits.depth = depth;
  limits.seconds = seconds;
  limits.nodes = nodes;
  limits.table_bytes = static_cast<size_t>(table_bytes);
  // Null selects the classic evaluation. The pointer is borrowed from the argument, which the call
  // keeps alive.
  limits.pattern = pattern;
  BatchStop stop;
  stop.caller = std::this_thread::get_id();
  stop.interruptible = interruptible;
  // Python code may have replaced the SIGINT handler since import, so the counting one is put back
  // in front before the count is read.
  interrupt_watch();
  // Only the difference matters: with 3 counted here, a later 3 lets the search go on and a 4
  // stops it, so an earlier Ctrl-C does not end this batch.
  stop.interrupts = interrupt_count();
  // The hook points into this stack frame, so search_rows must be done with it before it returns.
  const SearchHook hook{batch_stop, &stop};
  {
    py::gil_scoped_release unlocked;
    search_rows(b.rows(), limits, hook, threads, &stop.stopped, out);
  }
  // An exception already raised in batch_stop is kept. A handler that returns normally does not
  // resume the search: KeyboardInterrupt is set instead.
  if (stop.stopped.load()) {
    // Stopped by the count: the main thread runs the handlers of the signal
    // now, so that it is not raised a second time; elsewhere it is raised here.
    if (!PyErr_Occurred() && (!interruptible || PyErr_CheckSignals() == 0)) PyErr_SetNone(PyExc_KeyboardInterrupt);
    // Takes over the pending Python error, so one must be set by now; each way through the test
    // above leaves one.
    throw py::error_already_set();
  }
  py::dict result;
  result["value"] = value;
  result["best"] = best;
  result["moves"] = moves;
  result["depth"] = done;
  result["nodes"] = searched;
  result["exact"] = exact;
  return result;
}

}  // namespace

void flipstone::register_boards(py::module_& m) {
  // noconvert refuses an array of another dtype or layout with TypeError, where pybind11 could
  // otherwise make a converted copy unnoticed.
  m.def("boards_check", &check, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), "(first bad row or -1, fault code)");
  m.def("boards_legal", &legal, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), "Legal-move masks of the side to move");
  m.def("boards_states", &states, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), "0 moves, 1 must pass, 2 game over, a row");
  m.def("boards_play", &play, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), py::arg("moves").noconvert(),
        "((black, white, turn), first bad row or -1, fault code)");
  m.def("boards_random_moves", &random_move, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), py::arg("seed"), "A random legal move a row: cell, 64 pass, 255 none");
  m.def("boards_playout", &playout, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), py::arg("seed"), py::arg("threads"), py::arg("record"),
        "((black, white, turn) at the end, (N, 128) plies or None)");
  m.def("mask_cells", &cells_of, py::arg("masks").noconvert(), "(N, 64) booleans of the masks' cells");
  // out is a plain py::array, which is passed as it is; planes() checks its dtype and layout
  // itself.
  m.def("boards_planes", &planes, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), py::arg("out"), "Fills out (N, 4, 8, 8) with the board planes");
  m.def("boards_transform", &transform, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), py::arg("symmetries").noconvert(), "(black, white, turn) under the symmetries");
  m.def("masks_transform", &transform_mask_array, py::arg("masks").noconvert(), py::arg("symmetries").noconvert(),
        "Masks under the symmetries");
  m.def("cells_transform", &transform_cell_array, py::arg("cells").noconvert(), py::arg("symmetries").noconvert(),
        "Cells 0 to 63 under the symmetries; other codes as they are");
  // none(true) lets None through as a null pattern pointer.
  m.def("boards_search", &search, py::arg("black").noconvert(), py::arg("white").noconvert(),
        py::arg("turn").noconvert(), py::arg("depth"), py::arg("seconds"), py::arg("nodes"), py::arg("table_bytes"),
        py::arg("threads"), py::arg("interruptible"), py::arg("evaluation").none(true),
        "Game search of every row (evaluation: PatternWeights, or None for the classic one): a dict of arrays");
  // Repeats the name of every function defined above; a new one has to be added here too to get
  // the same treatment.
  for (const char* name : {"boards_check", "boards_legal", "boards_states", "boards_play", "boards_random_moves",
                           "boards_playout", "mask_cells", "boards_planes", "boards_transform", "masks_transform",
                           "cells_transform", "boards_search"})
    ready_first(m, name);
}
