"""Reading a numpy .npz archive that may be damaged or hostile: arrays of plain dtypes only, never pickles.

Every fault of the file, from a cut to a flipped bit in the compressed data
(the zip's checksums find those), is a one-line ValueError naming the file.
No array is read past what its member of the archive holds.
"""

import math
import os
import struct
import zipfile
import zlib
from typing import IO, Any, Final

import numpy as np
import numpy.typing as npt
from numpy.lib import format as npy

__all__ = ["read_npz"]

_SUFFIX: Final = ".npy"
_HEADER_BYTES: Final = 10_000
# What the standard library's zip reader raises on a damaged archive, besides ValueError (OSError: a seek
# to a place before the start, from a damaged offset; RuntimeError: a member marked encrypted).
_DAMAGE: Final = (
    zipfile.BadZipFile, zlib.error, EOFError, NotImplementedError, struct.error, KeyError, OverflowError, OSError,
    RuntimeError,
)


def read_npz(file: str | os.PathLike[str] | IO[bytes], name: str) -> dict[str, npt.NDArray[Any]]:
    """Every array of the archive `file`, by member name less ``.npy``; ValueError starting with `name`.

    A file that cannot be opened is the OSError of opening it; any error after, damage.
    """
    if isinstance(file, (str, os.PathLike)):
        with open(file, "rb") as stream:
            return read_npz(stream, name)
    try:
        with zipfile.ZipFile(file) as archive:
            return {
                info.filename.removesuffix(_SUFFIX): _member(archive, info, name) for info in archive.infolist()
            }
    except ValueError as e:
        if str(e).startswith(name):
            raise
        raise ValueError(f"{name}: damaged ({_one_line(e)})") from None
    except _DAMAGE as e:
        raise ValueError(f"{name}: not an .npz file or a damaged one ({_one_line(e)})") from None


def _member(archive: zipfile.ZipFile, info: zipfile.ZipInfo, name: str) -> npt.NDArray[Any]:
    with archive.open(info) as stream:
        version = npy.read_magic(stream)
        if version == (1, 0):
            shape, fortran, dtype = npy.read_array_header_1_0(stream, max_header_size=_HEADER_BYTES)
        elif version in ((2, 0), (3, 0)):
            shape, fortran, dtype = npy.read_array_header_2_0(stream, max_header_size=_HEADER_BYTES)
        else:
            raise ValueError(f"{name}: {info.filename} is of .npy version {version}")
        if dtype.hasobject:
            raise ValueError(f"{name}: {info.filename} holds Python objects, which are not read")
        expected = math.prod(shape) * dtype.itemsize
        if expected > info.file_size:
            raise ValueError(f"{name}: {info.filename} is cut short")
        data = stream.read(expected + 1)
        if len(data) != expected:
            raise ValueError(f"{name}: {info.filename} has {len(data)} bytes of data for {expected}")
    flat = np.frombuffer(bytearray(data), dtype=dtype)
    return flat.reshape(shape, order="F" if fortran else "C")


def _one_line(error: BaseException) -> str:
    return " ".join(str(error).split()) or type(error).__name__
