"""The game search: best moves and value of a position under the game's rules.

Unlike ``minimax_moves``, a side without a legal move passes, a position where
neither side can move is final, every call has its own table and keys (so its
result depends only on its arguments), it runs without the interpreter's
lock, and it takes depth, time and node limits. Ctrl-C stops it.
"""

import math
import numbers
import threading
from dataclasses import dataclass
from typing import Final, Protocol

from . import _search
from .move import Move

__all__ = ["DEFAULT_TABLE_BYTES", "SearchResult", "search"]

DEFAULT_TABLE_BYTES: Final = 64 * 2**20
_ALL_CELLS: Final = 2**64 - 1
_NO_DEPTH_LIMIT: Final = 2**31 - 1


class _Position(Protocol):
    black: int
    white: int
    turn: int


@dataclass(frozen=True, slots=True)
class SearchResult:
    """What `search` found.

    `moves`: every move whose value equals `value` exactly, in search order
    (empty when the side to move passes or the game is over). `value`: black's
    point of view; a finished game is worth its disc difference plus 100000
    for a black win, minus 100000 for a white win, 0 for a draw. `depth`: plies
    of the deepest completed iteration. `nodes`: nodes searched, every
    iteration. `seconds`: time taken. `passes`: the side to move has no move
    but the other side has. `game_over`: neither side has a move.
    """

    moves: tuple[Move, ...]
    value: float
    depth: int
    nodes: int
    seconds: float
    passes: bool
    game_over: bool
    exact: bool = False
    """No depth limit touched the result: `value` is the game's result under
    perfect play (the search then stops deepening)."""


def _whole(name: str, value: object, least: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise ValueError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}; got {value}")
    return int(value)


def search(
    position: _Position,
    depth: int | None = None,
    *,
    seconds: float | None = None,
    nodes: int | None = None,
    table_bytes: int = DEFAULT_TABLE_BYTES,
) -> SearchResult:
    """Search `position` (anything with `black`, `white` and `turn`).

    Deepens one ply at a time, from 1 up to `depth` (None: to the end of the
    game), and returns the deepest iteration that completed within `seconds`
    (wall clock) and `nodes` (nodes searched, counted over all iterations; the
    same call with the same node limit always gives the same result). The
    first ply is always searched whole. With no limit at all the game is
    solved to its end: quick with 20 or so empty cells, hopeless from the
    start. Deepening stops early once the value is the game's exact result.

    `table_bytes` bounds the call's transposition table (released when the
    call returns). Once the table cannot grow within it, a new position
    replaces the entry in its home slot if that entry is from an earlier
    iteration or was searched no deeper, and is not stored otherwise; the
    value and moves stay the same, only the work grows.

    >>> from types import SimpleNamespace
    >>> start = SimpleNamespace(black=0x0000000810000000, white=0x0000001008000000, turn=1)
    >>> [str(m) for m in search(start, 3).moves]
    ['d3', 'c4', 'f5', 'e6']
    """
    try:
        black, white, turn = position.black, position.white, position.turn
    except AttributeError:
        raise ValueError(f"position must have black, white and turn; got {type(position).__name__}") from None
    for name, mask in (("black", black), ("white", white)):
        if isinstance(mask, bool) or not isinstance(mask, numbers.Integral) or not 0 <= mask <= _ALL_CELLS:
            raise ValueError(f"position.{name} must be a 64-bit disc mask; got {mask!r}")
    if black & white:
        raise ValueError("position.black and position.white share cells")
    if isinstance(turn, bool) or turn not in (1, 2):
        raise ValueError(f"position.turn must be 1 (black) or 2 (white); got {turn!r}")
    max_depth = _NO_DEPTH_LIMIT if depth is None else min(_whole("depth", depth, 1), _NO_DEPTH_LIMIT)
    if seconds is None:
        limit_seconds = 0.0
    else:
        if isinstance(seconds, bool) or not isinstance(seconds, numbers.Real) or math.isnan(seconds):
            raise ValueError(f"seconds must be a number of seconds; got {seconds!r}")
        if seconds <= 0:
            raise ValueError(f"seconds must be more than 0; got {seconds!r}")
        limit_seconds = 0.0 if math.isinf(seconds) else float(seconds)
    limit_nodes = 0 if nodes is None else min(_whole("nodes", nodes, 1), _ALL_CELLS)
    table = min(_whole("table_bytes", table_bytes, 0), _ALL_CELLS)
    interruptible = threading.current_thread() is threading.main_thread()
    cells, value, done, searched, taken, passes, over, exact = _search.search(
        int(black), int(white), int(turn), max_depth, limit_seconds, limit_nodes, table, interruptible
    )
    return SearchResult(
        tuple(Move.from_cell(c) for c in cells), value, done, searched, taken, passes, over, exact
    )
