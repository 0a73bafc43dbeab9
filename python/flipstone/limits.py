"""What a search may spend: one checked set of limits that every search of the package takes.

    >>> Limits(depth=8, seconds=2.5)
    Limits(depth=8, seconds=2.5, nodes=None, threads=1, table_bytes=67108864)
    >>> Limits(depth=2.0)
    Traceback (most recent call last):
    ...
    flipstone.errors.WrongTypeError: depth must be a whole number from 1 to 60 (None: to the end of the game); got 2.0

`flipstone.search`, `analysis`, `best_moves`, `analyse`, `analyse_many`,
`Boards.search`, `EnginePlayer`, self-play and the command line all take a
`Limits` (``limits=``) or the same five names as keywords, which build one.
A bad value is refused when the limits are made, before any search, with the
same exception and message wherever it was given: a value of the wrong type is
a `WrongTypeError`, one out of range a ValueError.
"""

import math
import numbers
import os
from dataclasses import dataclass
from typing import Final

from .errors import WrongTypeError
from .notation import whole

__all__ = ["DEFAULT_TABLE_BYTES", "Limits", "MAX_DEPTH", "MAX_NODES", "MAX_THREADS", "limits_of", "thread_count"]

#: The deepest search any function takes (None asks for the game's end): no line is longer than the board's empty cells.
MAX_DEPTH: Final = 60
#: A search's table bound when none is given, in bytes; the table grows to it only as the search needs.
DEFAULT_TABLE_BYTES: Final = 64 * 2**20
#: More threads than this only queue up for the same cores.
MAX_THREADS: Final = 1024
#: The most nodes the engine counts to: a larger limit is none at all.
MAX_NODES: Final = 2**64 - 1
_MAX_TABLE_BYTES: Final = 2**64 - 1
# The minimax's depth 0 is its static value; every other search needs a ply.
_MINIMAX: Final = "minimax"


# A refusal quotes at most this much of the value.
_QUOTED: Final = 40


def _shown(value: object) -> str:
    text = repr(value)
    return text if len(text) <= _QUOTED else text[: _QUOTED - 1] + "…"


def _refuse_type(message: str, value: object) -> WrongTypeError:
    return WrongTypeError(f"{message}; got {_shown(value)}")


_DEPTH_WORDS: Final = f"depth must be a whole number from 1 to {MAX_DEPTH} (None: to the end of the game)"


def _depth(value: object) -> int | None:
    # 0 is the minimax's static value: made here, refused for the other searches by `check_for`.
    if value is None:
        return None
    number = whole(value)
    if number is None:
        raise _refuse_type(_DEPTH_WORDS, value)
    if not 0 <= number <= MAX_DEPTH:
        raise ValueError(f"{_DEPTH_WORDS}; got {number}")
    return number


def _at_least(name: str, value: object, least: int, none: str) -> int:
    number = whole(value)
    words = f"{name} must be a whole number of {least} or more{none}"
    if number is None:
        raise _refuse_type(words, value)
    if number < least:
        raise ValueError(f"{words}; got {number}")
    return number


def _threads(value: object) -> int:
    number = whole(value)
    words = f"threads must be a whole number from 1 to {MAX_THREADS} (None: one per core)"
    if number is None:
        raise _refuse_type(words, value)
    if not 1 <= number <= MAX_THREADS:
        raise ValueError(f"{words}; got {number}")
    return number


def _seconds(value: object) -> float | None:
    if value is None:
        return None
    words = "seconds must be a finite number more than 0 (None: no time limit)"
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise _refuse_type(words, value)
    try:
        limit = float(value)
    except OverflowError:
        limit = math.inf
    if not 0 < limit < math.inf:
        raise ValueError(f"{words}; got {_shown(value)}")
    return limit


def thread_count(threads: object) -> int:
    """The threads a call uses: `threads` checked, 1 to MAX_THREADS, or one per core for None."""
    return (os.cpu_count() or 1) if threads is None else _threads(threads)


@dataclass(frozen=True, slots=True)
class Limits:
    """What one search may spend; each field checked when made.

    `depth`: plies, 1 to 60 (0, the static value, for the minimax only); None
    searches to the end of the game, as far as the other limits allow.
    `seconds`: wall clock, finite and more than 0; None: no time limit.
    `nodes`: nodes searched, at least 1 (deterministic, unlike time); None: no
    node limit. `threads`: the threads the call may use, 1 to MAX_THREADS;
    None: one per core. `table_bytes`: the bound of each search's table.
    """

    depth: int | None = None
    seconds: float | None = None
    nodes: int | None = None
    threads: int | None = 1
    table_bytes: int = DEFAULT_TABLE_BYTES

    def __post_init__(self) -> None:
        # Each field normalised in place: a numpy integer becomes an int, 10**400 seconds a refusal.
        set_field = object.__setattr__
        set_field(self, "depth", _depth(self.depth))
        set_field(self, "seconds", _seconds(self.seconds))
        if self.nodes is not None:
            set_field(self, "nodes", min(_at_least("nodes", self.nodes, 1, " (None: no node limit)"), MAX_NODES))
        if self.threads is not None:
            set_field(self, "threads", _threads(self.threads))
        set_field(self, "table_bytes", min(_at_least("table_bytes", self.table_bytes, 0, ""), _MAX_TABLE_BYTES))

    @property
    def bounded(self) -> bool:
        """A depth, time or node limit is set: the search ends in reasonable time."""
        return self.depth is not None or self.seconds is not None or self.nodes is not None

    def require_bound(self) -> "Limits":
        """These limits, once they are known to bound the search; a ValueError otherwise."""
        if not self.bounded:
            raise ValueError("give a depth, seconds or nodes limit: a search to the end of the game could take years")
        return self

    def check_for(self, engine: str) -> "Limits":
        """These limits, once they are known to fit the search named `engine`."""
        if engine == _MINIMAX:
            if self.depth is None:
                raise ValueError("the minimax needs a depth from 0 to 60: it ignores passes and the game's end")
            if self.seconds is not None or self.nodes is not None:
                raise ValueError("seconds and nodes limit the game search; engine 'minimax' takes a depth only")
        elif self.depth == 0:
            raise ValueError(f"{_DEPTH_WORDS}; got 0: only the minimax takes depth 0, its static value")
        return self

    @property
    def thread_count(self) -> int:
        """`threads`, with None read as one per core."""
        return thread_count(self.threads)

    @property
    def engine_seconds(self) -> float:
        """The engine's time limit: 0.0 for none."""
        return 0.0 if self.seconds is None else self.seconds

    @property
    def engine_nodes(self) -> int:
        """The engine's node limit: 0 for none."""
        return 0 if self.nodes is None else self.nodes


_DEFAULTS: Final = Limits()


def _is(value: object, default: object) -> bool:
    return type(value) is type(default) and value == default


def limits_of(
    limits: Limits | None,
    depth: object = None,
    seconds: object = None,
    nodes: object = None,
    threads: object = 1,
    table_bytes: object = DEFAULT_TABLE_BYTES,
) -> Limits:
    """`limits`, or the limits the keywords give; both at once is refused, as it would be unclear which wins."""
    if limits is None:
        return Limits(depth, seconds, nodes, threads, table_bytes)  # type: ignore[arg-type]  # checked as made
    if not isinstance(limits, Limits):
        raise WrongTypeError(f"limits must be a flipstone.Limits, not {type(limits).__name__}")
    unset = depth is None and seconds is None and nodes is None
    if not (unset and _is(threads, _DEFAULTS.threads) and _is(table_bytes, _DEFAULTS.table_bytes)):
        raise ValueError("give the limits either as limits= or as keywords, not both")
    return limits
