# The package's extension: the move rule on disc masks (bit row * 8 + column)
# and the game search. Arguments are checked by the package before they get here.
from collections.abc import Callable
from typing import Any, TypeVar

import numpy as np
import numpy.typing as npt

_T = TypeVar("_T")

def legal_mask(own: int, opp: int, /) -> int: ...
def flip_mask(own: int, opp: int, cell: int, /) -> int: ...
def play(black: int, white: int, turn: int, cell: int, /) -> tuple[int, int] | None: ...
def legal_moves(own: int, opp: int, table: tuple[_T, ...], /) -> tuple[_T, ...]: ...
def rows(black: int, white: int, /) -> tuple[tuple[int, ...], ...]: ...
def perft(own: int, opp: int, depth: int, /, passes: bool = True) -> int: ...
# (cells, value, depth, nodes, seconds, passes, game_over, exact, line, interrupted); None in line is a pass.
SearchInfo = tuple[
    tuple[int, ...], float, int, int, float, bool, bool, bool, tuple[int | None, ...], bool, bool, bool
]
# Called with each iteration's result, and with None to ask whether to stop.
Watch = Callable[[SearchInfo | None], object]

def search(
    black: int,
    white: int,
    turn: int,
    depth: int,
    seconds: float,
    nodes: int,
    table_bytes: int,
    interruptible: bool,
    watch: Watch | None,
    keep: bool,
    threads: int,
    evaluation: PatternWeights | None = None,
    /,
) -> SearchInfo: ...

# Batches of positions (module/boards.cpp), for flipstone.Boards, which checks
# every argument first.
_U64 = npt.NDArray[np.uint64]
_U8 = npt.NDArray[np.uint8]
_Arrays = tuple[_U64, _U64, _U8]

def boards_check(black: _U64, white: _U64, turn: _U8) -> tuple[int, int]: ...
def boards_legal(black: _U64, white: _U64, turn: _U8) -> _U64: ...
def boards_states(black: _U64, white: _U64, turn: _U8) -> _U8: ...
def boards_play(black: _U64, white: _U64, turn: _U8, moves: npt.NDArray[np.int64]) -> tuple[_Arrays, int, int]: ...
def boards_random_moves(black: _U64, white: _U64, turn: _U8, seed: int) -> _U8: ...
def boards_playout(
    black: _U64, white: _U64, turn: _U8, seed: int, threads: int, record: bool
) -> tuple[_Arrays, _U8 | None]: ...
def mask_cells(masks: _U64) -> npt.NDArray[np.bool_]: ...
def boards_planes(black: _U64, white: _U64, turn: _U8, out: npt.NDArray[Any]) -> None: ...
def boards_transform(black: _U64, white: _U64, turn: _U8, symmetries: _U8) -> _Arrays: ...
def masks_transform(masks: _U64, symmetries: _U8) -> _U64: ...
def cells_transform(cells: npt.NDArray[np.int64], symmetries: _U8) -> npt.NDArray[np.int64]: ...
def boards_search(
    black: _U64,
    white: _U64,
    turn: _U8,
    depth: int,
    seconds: float,
    nodes: int,
    table_bytes: int,
    threads: int,
    interruptible: bool,
    evaluation: PatternWeights | None,
) -> dict[str, Any]: ...

# The learned evaluation (module/pattern.cpp), for flipstone.evaluation and
# flipstone.training.
PATTERN_INSTANCES: int
PATTERN_PHASES: int
PATTERN_PHASE_EMPTIES: int
PATTERN_PHASE_SIZE: int
PATTERN_TABLE_SIZE: int
PATTERN_SCALE: float
PATTERN_MASKS: tuple[int, ...]
PATTERN_OFFSETS: tuple[int, ...]

def pattern_features(black: npt.ArrayLike, white: npt.ArrayLike) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int32]]: ...
def classic_values(black: npt.ArrayLike, white: npt.ArrayLike) -> npt.NDArray[np.float64]: ...

class PatternWeights:
    def __init__(self, data: bytes) -> None: ...
    def values(self, black: npt.ArrayLike, white: npt.ArrayLike) -> npt.NDArray[np.float64]: ...
    def value(self, black: int, white: int) -> float: ...
