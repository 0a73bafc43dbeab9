#pragma once
// Boards held as numpy integer arrays, read through the buffer protocol
// instead of item by item.
#include <Python.h>

#include "board.h"

namespace flipstone {

enum class ArrayRead {
  not_taken,     // not an 8 by 8 integer array: read it as any other sequence
  read,          // the grid holds its cells
  out_of_range,  // a cell does not fit in 32 bits, which item by item is a refusal too
};

// Takes exactly the arrays whose item-by-item reading would give 64 integers:
// an exact numpy.ndarray of shape (8, 8) with a native integer dtype, any
// strides. Every other object, bool and non-native byte orders included, is
// left to the general reading, so both ways accept and refuse alike.
ArrayRead read_int_array(PyObject* obj, Grid& grid);

}  // namespace flipstone
