"""The learned evaluation's weights: the file the package ships, read and checked once.

A weights file is, in order: the 8 bytes ``FSPATTRN``; the format version and
the length of a metadata text, each a little-endian 32-bit unsigned integer;
that metadata, JSON in UTF-8, at most 8 KiB (the command and seed that made
the weights, the number of games, the table layout); the weights, little-endian 16-bit
integers in 1/64 discs, phase by phase; and the SHA-256 digest of all that
comes before it. A file that is cut short, altered, of another version or of
another layout is refused with a ValueError that names the file and the fault.

>>> from flipstone import Position
>>> weights = load_weights()
>>> weights.metadata["seed"] >= 0
True
>>> abs(weights.value(Position())) < 10
True
"""

import hashlib
import json
import os
import struct
from dataclasses import dataclass, field
from functools import cache, lru_cache
from importlib import resources
from pathlib import Path
from typing import Final, Protocol

from . import _core

__all__ = [
    "EVALUATION_NAMES",
    "FORMAT_VERSION",
    "EvaluationChoice",
    "Weights",
    "default_weights_path",
    "load_weights",
    "resolve_evaluation",
    "weights_bytes",
    "weights_file",
]

FORMAT_VERSION: Final = 1
WEIGHT_COUNT: Final = _core.PATTERN_PHASE_SIZE * _core.PATTERN_PHASES
_MAGIC: Final = b"FSPATTRN"
_HEAD: Final = struct.Struct("<8sII")
_DIGEST_BYTES: Final = 32
EVALUATION_NAMES: Final = ("pattern", "classic")
"""The evaluations an `evaluation=` argument may name: the shipped learned weights, and the engine's classic one."""
_KEPT_FILES: Final = 8
MAX_METADATA_BYTES: Final = 2**13
"""The most metadata a weights file may hold: a command line and a few settings take a few hundred bytes."""


class _Positioned(Protocol):
    @property
    def black(self) -> int: ...
    @property
    def white(self) -> int: ...


@dataclass(frozen=True, slots=True)
class Weights:
    """A checked weight table and the metadata that came with it.

    It pickles as its file's bytes, so it reaches another process (a worker
    of `flipstone.analyse_many`), which checks them once and keeps them.
    """

    metadata: dict[str, object]
    table: _core.PatternWeights
    data: bytes = field(repr=False, compare=False)

    def __reduce__(self) -> tuple[object, tuple[bytes]]:
        return _received, (self.data,)

    def value(self, position: _Positioned) -> float:
        """The predicted final disc margin of `position`, black's point of view."""
        return self.table.value(position.black, position.white)


def default_weights_path() -> Path:
    """Where the package keeps the weights it ships."""
    return Path(str(resources.files("flipstone") / "data" / "pattern_weights.bin"))


def _layout() -> dict[str, int]:
    return {
        "phases": _core.PATTERN_PHASES,
        "phase_size": _core.PATTERN_PHASE_SIZE,
        "instances": _core.PATTERN_INSTANCES,
    }


def weights_bytes(values: bytes, metadata: dict[str, object]) -> bytes:
    """A whole weights file for `values` (WEIGHT_COUNT little-endian int16) and `metadata`."""
    if len(values) != 2 * WEIGHT_COUNT:
        raise ValueError(f"weights: expected {WEIGHT_COUNT} 16-bit values, got {len(values) / 2:g}")
    text = json.dumps({**metadata, "layout": _layout()}, sort_keys=True).encode()
    body = _HEAD.pack(_MAGIC, FORMAT_VERSION, len(text)) + text + values
    return body + hashlib.sha256(body).digest()


def _fault(name: str, why: str) -> ValueError:
    return ValueError(f"{name}: {why}")


def _expected_size(head: bytes, name: str) -> int:
    """The whole file's size from its first bytes, once they are found to be a weights file's head."""
    if len(head) < _HEAD.size + _DIGEST_BYTES:
        raise _fault(name, f"{len(head)} bytes is too short for a weights file")
    magic, version, text_length = _HEAD.unpack_from(head)
    if magic != _MAGIC:
        raise _fault(name, "not a flipstone weights file")
    if version != FORMAT_VERSION:
        raise _fault(name, f"format version {version}, this flipstone reads version {FORMAT_VERSION}")
    if text_length > MAX_METADATA_BYTES:
        raise _fault(name, f"{text_length} bytes of metadata, more than the {MAX_METADATA_BYTES} a file may have")
    return int(_HEAD.size + text_length + 2 * WEIGHT_COUNT + _DIGEST_BYTES)


def read_weights(data: bytes, name: str = "weights") -> Weights:
    """Check a weights file's bytes and load them; ValueError names `name` and the fault."""
    expected = _expected_size(data, name)
    if len(data) > expected:
        raise _fault(name, f"longer than the {expected} bytes its head gives")
    if len(data) < expected:
        raise _fault(name, f"{len(data)} bytes, expected {expected}")
    body, digest = data[:-_DIGEST_BYTES], data[-_DIGEST_BYTES:]
    if hashlib.sha256(body).digest() != digest:
        raise _fault(name, "digest does not match: the file is damaged")
    text_end = expected - 2 * WEIGHT_COUNT - _DIGEST_BYTES
    try:
        metadata = json.loads(body[_HEAD.size : text_end])
    except (UnicodeDecodeError, json.JSONDecodeError) as e:
        raise _fault(name, f"metadata is not JSON ({e})") from None
    except RecursionError:
        raise _fault(name, "metadata is nested too deeply") from None
    if not isinstance(metadata, dict) or metadata.get("layout") != _layout():
        raise _fault(name, "made for another pattern layout than this flipstone's")
    return Weights(metadata, _core.PatternWeights(body[text_end:]), data)


def load_weights(path: str | Path | None = None) -> Weights:
    """The weights in `path` (None: the package's own, read once and kept).

    No more is read than the head of the file says a weights file has, so a
    device or a huge file is refused after a few bytes.
    """
    if path is None:
        return _shipped()
    with open(path, "rb") as stream:
        head = stream.read(_HEAD.size + _DIGEST_BYTES)
        data = head + stream.read(_expected_size(head, str(path)) + 1 - len(head))
    return read_weights(data, str(path))


@cache
def _shipped() -> Weights:
    return load_weights(default_weights_path())


type EvaluationChoice = str | os.PathLike[str] | Weights
"""What an `evaluation=` argument may be: a name of EVALUATION_NAMES, a weights file's path, or loaded `Weights`."""


def resolve_evaluation(evaluation: object) -> Weights | None:
    """The learned weights an `evaluation=` argument stands for; None for the classic evaluation.

    "pattern" is the shipped weights, "classic" None, a `Weights` itself, and
    any other text or path a weights file, read once while it stays unchanged
    (so a search a move does not read it again). Anything else, or a file
    that is not there, is a one-line ValueError.
    """
    if isinstance(evaluation, Weights):
        return evaluation
    if evaluation == "pattern":
        return load_weights()
    if evaluation == "classic":
        return None
    choices = f"evaluation must be {' or '.join(map(repr, EVALUATION_NAMES))}, a weights file's path or Weights"
    if not isinstance(evaluation, (str, os.PathLike)):
        raise ValueError(f"{choices}; got {type(evaluation).__name__}")
    return weights_file(evaluation, f"{choices}; no file")


def weights_file(path: str | os.PathLike[str], missing: str = "no weights file") -> Weights:
    """The weights in the file at `path`, read once while it stays unchanged.

    A file that is not there is a ValueError of `missing` and the path.
    """
    path = Path(path)
    try:
        found = path.stat()
    except OSError:
        raise ValueError(f"{missing} {str(path)!r}") from None
    try:
        return _kept(str(path.resolve()), (found.st_ino, found.st_mtime_ns, found.st_size))
    except OSError as error:  # a folder, or a file this user cannot read
        raise ValueError(f"{path}: cannot read it ({error.strerror or error})") from None


@lru_cache(maxsize=_KEPT_FILES)
def _received(data: bytes) -> Weights:
    return read_weights(data)


@lru_cache(maxsize=_KEPT_FILES)
def _kept(path: str, stamp: tuple[int, int, int]) -> Weights:
    return load_weights(path)
