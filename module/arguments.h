#pragma once
// The five arguments of minimax_moves, from the caller's Python objects to the
// engine's values, and every refusal the module makes.
#include <Python.h>

#include <cstdint>

#include "board.h"

namespace flipstone {

struct SearchCall {
  Grid grid;
  int32_t player;
  int32_t depth;
  double alpha;
  double beta;
};

// Reads board, player, depth, alpha and beta, in that order. The first value
// that does not convert raises TypeError, with the call's arguments shown;
// then a board that is not 8 by 8, a cell other than 0, 1 or 2, a player
// other than 1 or 2 and a negative depth raise ValueError, in that order.
// Raising throws PythonErrorSet. `signature` is the function's parameter list
// with types, for the TypeError.
//
// What converts: boards and rows are sequences (or generators, map and zip
// objects) read in iteration order, never text, mappings, sets or dict views;
// cells, player and depth are ints or objects with __index__ that fit in 32
// bits; alpha and beta are anything float() takes apart from text. A board is
// read no further than a ninth row or a ninth cell, so a bad shape costs the
// same whatever the board's size.
SearchCall read_search_call(PyObject* const (&args)[5], const char* signature);

}  // namespace flipstone
