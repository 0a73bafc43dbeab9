// flipstone._rules: the engine's move rule for the package's Position, on two
// 64-bit disc masks (bit row * 8 + column). The package checks every argument
// before it gets here; these functions only compute.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "board.h"
#include "moves.h"

namespace py = pybind11;
using namespace flipstone;

namespace {

// Leaves `depth` plies below a position. A forced pass is a ply. A finished
// game (neither side can move) ends its branch and counts once, as a leaf,
// however many plies remain: the published counts are made so. Without
// passes, a side that cannot move ends its branch with no leaves, as the
// engine's search has no child there.
uint64_t perft(Bitboard own, Bitboard opp, int depth, bool passes) {
  if (depth == 0) return 1;
  const Bitboard moves = legal_mask(own, opp);
  if (moves == 0) {
    if (!passes) return 0;
    if (legal_mask(opp, own) == 0) return 1;
    return perft(opp, own, depth - 1, passes);
  }
  if (depth == 1) return static_cast<uint64_t>(popcount(moves));
  uint64_t leaves = 0;
  for (Bitboard rest = moves; rest != 0; rest &= rest - 1) {
    const int cell = lowest_cell(rest);
    const Bitboard flips = flip_mask(own, opp, cell);
    leaves += perft(opp & ~flips, own | flips | cell_bit(cell), depth - 1, passes);
  }
  return leaves;
}

// The discs after `turn` plays on `cell`, or None when the move is not legal.
py::object play(Bitboard black, Bitboard white, int32_t turn, int cell) {
  const Bitboard own = turn == BLACK ? black : white;
  const Bitboard opp = turn == BLACK ? white : black;
  if ((black | white) & cell_bit(cell)) return py::none();
  const Bitboard flips = flip_mask(own, opp, cell);
  if (flips == 0) return py::none();
  const Board after = after_move(Board{black, white}, turn, cell, flips);
  return py::make_tuple(after.black, after.white);
}

// The legal moves as indexes into `table` (the package's 64 Move values), in
// row-major order: one call builds the whole tuple.
py::tuple legal_moves(Bitboard own, Bitboard opp, const py::tuple& table) {
  Bitboard moves = legal_mask(own, opp);
  py::tuple out(popcount(moves));
  for (size_t i = 0; moves != 0; moves &= moves - 1, ++i) out[i] = table[lowest_cell(moves)];
  return out;
}

// 8 rows of 8 cell codes, as minimax_moves reads them fastest.
py::tuple rows(Bitboard black, Bitboard white) {
  py::tuple out(8);
  for (int r = 0; r < 8; ++r) {
    py::tuple row(8);
    for (int c = 0; c < 8; ++c) {
      const Bitboard bit = cell_bit(cell_index(c, r));
      row[c] = py::int_((black & bit) ? BLACK : (white & bit) ? WHITE : EMPTY);
    }
    out[r] = std::move(row);
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_rules, m, py::mod_gil_not_used()) {
  m.doc() = "The move rule on disc masks (bit row * 8 + column), for flipstone.Position";
  m.def("legal_mask", [](Bitboard own, Bitboard opp) { return legal_mask(own, opp); }, py::arg("own"), py::arg("opp"),
        "Mask of the empty cells where the side with discs `own` may move");
  m.def(
      "flip_mask", [](Bitboard own, Bitboard opp, int cell) { return flip_mask(own, opp, cell); }, py::arg("own"),
      py::arg("opp"), py::arg("cell"), "Mask of the discs a disc of `own` placed on the empty `cell` turns over");
  m.def("play", &play, py::arg("black"), py::arg("white"), py::arg("turn"), py::arg("cell"),
        "(black, white) after `turn` (1 or 2) plays on `cell`, or None when that is not a legal move");
  m.def("legal_moves", &legal_moves, py::arg("own"), py::arg("opp"), py::arg("table"),
        "Tuple of table[cell] for each legal move of `own`, in row-major order");
  m.def("rows", &rows, py::arg("black"), py::arg("white"), "8 tuples of 8 cell codes (0, 1, 2), row 0 first");
  m.def(
      "perft",
      [](Bitboard own, Bitboard opp, int depth, bool passes) {
        // A negative depth would never reach a leaf and walk every game to its end.
        if (depth < 0) throw py::value_error("perft depth must be 0 or more; got " + std::to_string(depth));
        return perft(own, opp, depth, passes);
      },
      py::arg("own"), py::arg("opp"), py::arg("depth"), py::arg("passes") = true,
      py::call_guard<py::gil_scoped_release>(),
      "Leaves `depth` plies below the position with `own` to move; passes=True counts a forced pass as a ply");
}
