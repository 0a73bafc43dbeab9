#include "array_board.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace flipstone {
namespace {

// The item format of a native integer buffer: 0 when it is none.
// Signedness comes from the letter, the width from the buffer's itemsize.
char native_int_format(const char* format) {
  if (format == nullptr) return 'B';  // the buffer protocol's default: unsigned bytes
  constexpr bool little = std::endian::native == std::endian::little;
  if (*format == '@' || *format == '=' || (*format == '<' && little) || ((*format == '>' || *format == '!') && !little))
    ++format;
  if (format[0] == '\0' || format[1] != '\0') return 0;
  return std::strchr("bBhHiIlLqQ", format[0]) != nullptr ? format[0] : 0;
}

template <typename T>
int64_t load_as(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<int64_t>(v);
}

// False when the value does not fit in 32 bits.
bool load_cell(const char* p, Py_ssize_t size, bool is_signed, int32_t& out) {
  int64_t v;
  if (size == 8 && !is_signed) {
    uint64_t u;
    std::memcpy(&u, p, sizeof u);
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    v = static_cast<int64_t>(u);
  } else {
    switch (size) {
      case 1: v = is_signed ? load_as<int8_t>(p) : load_as<uint8_t>(p); break;
      case 2: v = is_signed ? load_as<int16_t>(p) : load_as<uint16_t>(p); break;
      case 4: v = is_signed ? load_as<int32_t>(p) : load_as<uint32_t>(p); break;
      default: v = load_as<int64_t>(p); break;
    }
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

ArrayRead read_int_array(PyObject* obj, Grid& grid) {
  // Subclasses (matrix, masked arrays) iterate differently: general reading.
  if (std::strcmp(Py_TYPE(obj)->tp_name, "numpy.ndarray") != 0) return ArrayRead::not_taken;
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();  // object arrays and the like: the general reading decides
    return ArrayRead::not_taken;
  }
  ArrayRead result = ArrayRead::not_taken;
  const char format = native_int_format(view.format);
  const Py_ssize_t size = view.itemsize;
  if (format != 0 && (size == 1 || size == 2 || size == 4 || size == 8) && view.ndim == 2 && view.shape[0] == 8 &&
      view.shape[1] == 8 && view.strides != nullptr && view.suboffsets == nullptr) {
    const bool is_signed = std::strchr("bhilq", format) != nullptr;
    result = ArrayRead::read;
    const char* base = static_cast<const char*>(view.buf);
    for (int r = 0; r < 8 && result == ArrayRead::read; ++r)
      for (int c = 0; c < 8 && result == ArrayRead::read; ++c)
        if (!load_cell(base + r * view.strides[0] + c * view.strides[1], size, is_signed, grid[r][c]))
          result = ArrayRead::out_of_range;
  }
  PyBuffer_Release(&view);
  return result;
}

}  // namespace flipstone
