"""Engines behind one interface: the built-in search, or a program that speaks GTP or NBoard.

    >>> from flipstone import Position
    >>> with builtin() as engine:
    ...     played = engine.play(Position(), Limit(depth=3))
    ...     [(info.depth, str(info.move)) for info in engine.analysis(Position(), Limit(depth=2))]
    [(1, 'd3'), (2, 'd3')]
    >>> str(played.move), played.words()
    ('d3', 'black, to move, is ahead by about 1.5 discs (an estimate)')

An engine is a context manager (leaving it ends the program); `play` gives
the move to play and what the engine said of it, `analyse` the engine's
final word on a position, and `analysis` its words as they come, for the
engines that give them (the built-in search: each iteration, and each bound
a solve proves; an NBoard engine: its hints). A program that crashes, hangs
or answers what is not a move raises `flipstone.PlayerFault`.
"""

import shlex
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, replace
from types import TracebackType
from typing import Final, Self

from . import score
from .errors import WrongTypeError
from .limits import Limits
from .move import Move
from .notation import BLACK
from .players import DEFAULT_TIMEOUT, GTPPlayer, NBoardPlayer, PlayerFault
from .position import Position
from .searches import SearchResult, analysis, search

__all__ = ["BuiltinEngine", "Engine", "GtpEngine", "Info", "Limit", "NBoardEngine", "builtin", "popen_gtp", "popen_nboard"]

# The answer an NBoard engine gives for a pass.
_NBOARD_PASS: Final = "PA"


class Limit(Limits):
    """`flipstone.Limits` as an engine takes them: the same fields, checks and messages; none of depth,
    seconds and nodes: the built-in search solves the position.

    Depth 0, the minimax's static value, is refused when made, as no engine plays by it. The built-in
    engine's own `threads` (`builtin(threads=...)`) replace the limit's.
    """

    __slots__ = ()

    def __post_init__(self) -> None:
        Limits.__post_init__(self)
        self.check_for("game")


@dataclass(frozen=True, slots=True)
class Info:
    """What an engine said of a position: its move, the value (black's point of view) and how it searched.

    Whatever the engine did not say is None (a GTP engine gives only the
    move); `line` is () when it gave none. `turn` is the side to move, whose
    view `words()` and `pov` take.
    """

    move: Move | None
    turn: int
    value: float | None = None
    exact: bool = False
    line: tuple[Move | None, ...] = ()
    depth: int | None = None
    nodes: int | None = None
    seconds: float | None = None
    bound: str | None = None

    def pov(self, side: int) -> float | None:
        """`side`'s lead in discs (BLACK or WHITE): a result's final margin, else the estimate."""
        return None if self.value is None else score.pov(self.value, side, exact=self.exact)

    def words(self) -> str:
        """The value as a sentence, from the side to move for an estimate."""
        return "no value" if self.value is None else score.words(self.value, exact=self.exact, turn=self.turn)


class Engine:
    """The interface every engine has; a subclass gives `play`, and `analysis` if it can."""

    name: str = "engine"

    def play(self, position: Position, limit: Limits) -> Info:
        raise NotImplementedError

    def analysis(self, position: Position, limit: Limits) -> Iterator[Info]:
        raise ValueError(f"{self.name} gives no analysis, only its moves")

    def analyse(self, position: Position, limit: Limits) -> Info:
        """The engine's last word on `position` within `limit`."""
        last = None
        for last in self.analysis(position, limit):
            pass
        if last is None:
            raise PlayerFault(f"{self.name} said nothing of the position")
        return last

    def close(self) -> None:
        pass

    def __enter__(self) -> Self:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None, trace: TracebackType | None) -> None:
        self.close()


def _checked(position: object, limit: object) -> tuple[Position, Limits]:
    if not isinstance(position, Position):
        raise WrongTypeError(f"position must be a flipstone.Position, not {type(position).__name__}")
    if not isinstance(limit, Limits):
        raise WrongTypeError(f"limit must be a flipstone.engine.Limit (or flipstone.Limits), not {type(limit).__name__}")
    return position, limit.check_for("game")


class BuiltinEngine(Engine):
    """This package's game search; `threads` for its deepening and its solves (None: one per core)."""

    def __init__(self, threads: int | None = 1) -> None:
        self.threads = threads
        self.name = "flipstone"

    def play(self, position: Position, limit: Limits) -> Info:
        position, limits = self._limits(position, limit)
        return self._info(position, search(position, limits=limits))

    def analysis(self, position: Position, limit: Limits) -> Iterator[Info]:
        position, limits = self._limits(position, limit)
        return (self._info(position, item) for item in analysis(position, limits=limits))

    def _limits(self, position: object, limit: object) -> tuple[Position, Limits]:
        position, limit = _checked(position, limit)
        return position, replace(limit, threads=self.threads)

    @staticmethod
    def _info(position: Position, found: SearchResult) -> Info:
        return Info(
            found.moves[0] if found.moves else None, position.turn, found.value, found.exact, found.line,
            found.depth, found.nodes, found.seconds, found.bound,
        )


class _Program(Engine):
    """A program run as an engine, through the player that speaks its protocol, started on first use."""

    protocol = ""
    # The limits the protocol has no word for.
    unlimited: tuple[str, ...] = ()

    def __init__(self, player: GTPPlayer | NBoardPlayer) -> None:
        self._player = player
        self.name = player.name

    def _limited(self, position: Position, limit: Limits) -> tuple[Position, Limits]:
        position, limit = _checked(position, limit)
        given = [name for name in self.unlimited if getattr(limit, name) is not None]
        if given:
            raise ValueError(f"{self.protocol} has no {given[0]} limit: give {self.name} only {self._kept()}")
        return position, limit

    def _kept(self) -> str:
        return " or ".join(n for n in ("depth", "seconds", "nodes") if n not in self.unlimited)

    def close(self) -> None:
        self._player.close()


class GtpEngine(_Program):
    """A program that speaks GTP: its moves, within the limit's seconds."""

    protocol = "GTP"
    unlimited = ("depth", "nodes")

    def play(self, position: Position, limit: Limits) -> Info:
        position, limit = self._limited(position, limit)
        return Info(self._player.move(position, limit.seconds), position.turn, seconds=limit.seconds)


class NBoardEngine(_Program):
    """A program that speaks the NBoard protocol: its moves and its hints, to the limit's depth."""

    protocol = "NBoard"
    unlimited = ("nodes",)
    _player: NBoardPlayer

    def play(self, position: Position, limit: Limits) -> Info:
        position, limit = self._limited(position, limit)
        self._player.depth = limit.depth
        return Info(self._player.move(position, limit.seconds), position.turn, depth=limit.depth)

    def analysis(self, position: Position, limit: Limits) -> Iterator[Info]:
        """The engine's best move by `hint 1`, each search line it sends as it comes."""
        position, limit = self._limited(position, limit)
        self._player.depth = limit.depth
        process, deadline = self._player.ready(position, limit.seconds)
        process.write("hint 1", deadline)
        while (line := process.read(deadline, "'hint 1'")).strip() != "status":
            words = line.split()
            if words[:1] == ["search"] and len(words) >= 3:
                yield self._hinted(position, words, line)

    def _hinted(self, position: Position, words: list[str], line: str) -> Info:
        try:
            move = None if words[1].upper() == _NBOARD_PASS else Move.parse(words[1])
            own = float(words[2])
        except ValueError:
            raise PlayerFault(f"{self.name} sent {line!r}, not a move and a value") from None
        proven = len(words) > 4 and words[4].startswith("100%")
        # NBoard values are the mover's disc margin; ours are black's, a result beyond FINAL_OFFSET.
        black = own if position.turn == BLACK else -own
        value = black + (score.FINAL_OFFSET if black > 0 else -score.FINAL_OFFSET if black < 0 else 0) if proven else black
        depth = words[4] if len(words) > 4 else ""
        return Info(move, position.turn, value, proven, (move,), int(depth) if depth.isdigit() else None)



def builtin(threads: int | None = 1) -> BuiltinEngine:
    """The built-in game search as an engine."""
    return BuiltinEngine(threads)


def popen_gtp(command: Sequence[str] | str, *, timeout: float = DEFAULT_TIMEOUT) -> GtpEngine:
    """A GTP engine run as `command` (a list of words, or one string split as a shell would)."""
    return GtpEngine(GTPPlayer(shlex.split(command) if isinstance(command, str) else command, timeout=timeout))


def popen_nboard(command: Sequence[str] | str, *, timeout: float = DEFAULT_TIMEOUT) -> NBoardEngine:
    """An NBoard engine run as `command` (a list of words, or one string split as a shell would)."""
    return NBoardEngine(NBoardPlayer(shlex.split(command) if isinstance(command, str) else command, timeout=timeout))
