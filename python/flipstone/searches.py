"""The searches: the game search, the best moves and every move's value, and the one registry of searches.

    >>> result = best_moves(Position(), 4)
    >>> [str(m) for m in result.moves], result.value
    (['d3', 'c4', 'f5', 'e6'], 0.765625)

`search` is the game search: a side without a legal move passes, a position
where neither side can move is final and scored by the game's rule (the empty
squares go to the winner), every call has its own table and keys
(so its result depends only on its arguments), it runs without the
interpreter's lock, and it takes depth, time and node limits. Ctrl-C stops it.

`best_moves` and `analyse` search by the rules of the game with either of the
registered searches, chosen by `engine`:

- "game" (the default) is `search`, with the learned evaluation.
- "classic" is `search` with the engine's classic evaluation.
- "minimax" is ``minimax_moves``, the engine's own search, exact to its
  definition: it scores a side without a legal move by the final-position
  rule inside the tree (it has no pass; the discs on the board alone, empty
  squares counted for nobody) and keeps one transposition table per
  process. Every use of it here empties that table with ``init()`` first and
  holds one lock across the two, so no thread sees another's entries.

Either way a result never depends on earlier calls. Values are from black's
point of view whoever is to move.
"""

import dataclasses
import inspect
import math
import queue
import threading
import time
from collections.abc import Generator, Mapping, Sequence
from dataclasses import dataclass
from typing import Final, Literal

from . import _core, score
from .errors import WrongTypeError
from .move import Move
from .evaluation import EvaluationChoice, resolve_evaluation
from .limits import DEFAULT_TABLE_BYTES, MAX_DEPTH, Limits, limits_of
from .notation import BLACK, MOVES, as_side, whole
from .position import Position, PositionMasks

__all__ = [
    "DEFAULT_TABLE_BYTES",
    "ENGINES",
    "MAX_DEPTH",
    "BestMoves",
    "EVALUATIONS",
    "Engine",
    "Evaluation",
    "Limits",
    "MoveValue",
    "PositionMasks",
    "SearchResult",
    "analyse",
    "analysis",
    "best_moves",
    "minimax",
    "search",
    "searcher",
]

type Engine = Literal["game", "classic", "minimax"]
#: The game search's leaf evaluations: "pattern", learned by flipstone.training
#: (flipstone.evaluation), "classic", the engine's square weights, discs and mobility,
#: or other learned weights: a weights file's path or loaded `Weights`.
type Evaluation = EvaluationChoice
EVALUATIONS: Final = ("pattern", "classic")

_ALL_CELLS: Final = 2**64 - 1
_NO_DEPTH_LIMIT: Final = 2**31 - 1
_ABSENT: Final = object()
# The engine's bound flag of a solve's stage.
_BOUNDS: Final[Mapping[int, Literal["lower", "upper"] | None]] = {0: None, 1: "lower", -1: "upper"}
_NOTHING_PROVEN: Final = (-score.MOST_DISCS, score.MOST_DISCS)
# What a range of black's final margin, each end clamped to -1..1, decides.
_PROVEN_OUTCOMES: Final[Mapping[tuple[int, int], str]] = {
    (1, 1): "black wins",
    (-1, -1): "white wins",
    (0, 0): "draw",
    (0, 1): "black wins or draws",
    (-1, 0): "white wins or draws",
}

# The engine keeps one table per process: init() and the search after it are one step.
_MINIMAX_LOCK: Final = threading.Lock()


class _Scored:
    """A value that may be a game's exact result, read as a person reads it."""

    __slots__ = ()
    value: float
    exact: bool

    @property
    def margin(self) -> int | None:
        """Black's margin at the end of the game for an exact result (0: a draw); None otherwise.

        The game search gives the empty squares to the winner; the minimax counts only the discs on the board.
        """
        return score.margin(self.value, exact=self.exact) if self.exact else None

    @property
    def outcome(self) -> str | None:
        """"B+30", "W+12" or "draw" for an exact result; None otherwise."""
        return score.outcome(self.value, exact=self.exact) if self.exact else None

    def pov(self, side: int) -> float:
        """`side`'s lead in discs (BLACK or WHITE): the final margin of an exact result, else the estimate."""
        return score.pov(self.value, as_side(side, "side"), exact=self.exact)

    def words(self, turn: int | None = None) -> str:
        """The value as a sentence: who wins or is ahead, by how many discs; an estimate from `turn`'s side if given."""
        return score.words(self.value, exact=self.exact, turn=None if turn is None else as_side(turn, "turn"))


@dataclass(frozen=True, slots=True)
class SearchResult(_Scored):
    """What `search` found.

    `moves`: every move whose value equals `value` exactly, in search order
    (empty when the side to move passes or the game is over). `value`: black's
    point of view; a finished game is worth its margin (the empty squares
    counted for the winner) plus 100000 for a black win, minus 100000 for a
    white win, 0 for a draw. `depth`: plies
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
    line: tuple[Move | None, ...] = ()
    """The principal variation: the moves from the root along the best play
    the search found (None for a pass): `depth` plies, fewer where the game
    ends first or a full table lost a position of it; for a solve, perfect
    play to the end of the game."""
    interrupted: bool = False
    """Ctrl-C ended the search and the caller asked for the finished
    iterations (`search(..., keep_interrupted=True)`)."""
    solved: bool = False
    """The exact endgame solver gave the value (`exact` is then true)."""
    solve_stopped: bool = False
    """A solve was begun and a limit or Ctrl-C stopped it: the result is the
    deepest midgame iteration completed before it."""
    bound: Literal["lower", "upper"] | None = None
    """Set only on a solve's stage, as `analysis` gives them while the solver
    works: `value` is then a bound proven so far, "lower" (black gets at
    least this) or "upper" (at most this). When the side to move is the one
    that gets at least `value`, `moves` and `line` hold the move that reaches
    it; a bound no move beats holds none."""
    proven: tuple[int, int] | None = None
    """Set when a limit or Ctrl-C stopped a solve that had proven something:
    black's final margin under perfect play lies from `proven[0]` to
    `proven[1]` (the empty squares counted for the winner). `value`, `moves`
    and `line` stay the deepest midgame iteration's, an estimate that may lie
    outside it; `proven_outcome` reads it in words."""

    @property
    def proven_outcome(self) -> str | None:
        """Who wins under perfect play as far as it is proven: "black wins", "white wins", "draw",
        "black wins or draws" or "white wins or draws"; None when nothing decides it.

        An exact result's own outcome, else what a stopped solve proved (`proven`).
        """
        margin = self.margin
        low, high = (margin, margin) if margin is not None else self.proven or _NOTHING_PROVEN
        return _PROVEN_OUTCOMES.get((max(-1, min(low, 1)), max(-1, min(high, 1))))


@dataclass(frozen=True, slots=True)
class BestMoves(_Scored):
    """What best_moves found.

    `moves`: the best moves of the side to move, best first; empty when it
    must pass or the game is over. `value`: the position's value at `depth`,
    black's point of view; when the game is over it is the final-position
    value: black's margin plus 100000 when black has won, minus 100000 when
    white has, 0 for a draw (the game search counts the empty squares for the
    winner, the minimax only the discs on the board). `passes`: the side to move has no legal
    move but the other side has; `value` is then that of the position after
    the pass, searched to `depth`. `game_over`: neither side has a legal move.
    `exact`: `value` is the game's result under perfect play (`margin` and
    `outcome` then read it in discs).
    """

    moves: tuple[Move, ...]
    value: float
    depth: int
    passes: bool
    game_over: bool
    exact: bool = False


@dataclass(frozen=True, slots=True)
class MoveValue(_Scored):
    """One legal move and its exact value at the depth analyse searched, black's point of view.

    `exact`: `value` is also the game's result after the move under perfect play.
    """

    move: Move
    value: float
    exact: bool = False


def _mask(name: str, value: object) -> int:
    mask = whole(value)
    if mask is None:
        raise WrongTypeError(f"position.{name} must be a 64-bit disc mask (an int), not {type(value).__name__}")
    if not 0 <= mask <= _ALL_CELLS:
        raise ValueError(f"position.{name} must be a 64-bit disc mask; got {mask!r}")
    return mask


def _read(position: object, name: str) -> object:
    """One attribute of `position`; an AttributeError raised inside it (not its absence) goes through as itself."""
    try:
        return getattr(position, name)
    except AttributeError:
        # The interpreter names any AttributeError out of a property for the
        # property itself, so only a look-up that runs no code can tell.
        if inspect.getattr_static(position, name, _ABSENT) is not _ABSENT:
            raise
        raise WrongTypeError(f"position must have black, white and turn; got {type(position).__name__}") from None


def _run(
    position: PositionMasks,
    limits: Limits,
    watch: _core.Watch | None,
    keep_interrupted: bool,
    weights: _core.PatternWeights | None,
) -> SearchResult:
    black, white = _mask("black", _read(position, "black")), _mask("white", _read(position, "white"))
    turn = as_side(_read(position, "turn"), "position.turn")
    if black & white:
        raise ValueError("position.black and position.white share cells")
    limits.check_for("game")
    interruptible = threading.current_thread() is threading.main_thread()
    return _result(
        _core.search(
            black, white, turn, _NO_DEPTH_LIMIT if limits.depth is None else limits.depth, limits.engine_seconds,
            limits.engine_nodes, limits.table_bytes, interruptible, watch, keep_interrupted, limits.thread_count,
            weights,
        )
    )


def _result(info: _core.SearchInfo) -> SearchResult:
    cells, value, done, searched, taken, passes, over, exact, line, interrupted, solved, solve_stopped, bound, low, high = info
    return SearchResult(
        moves=tuple(Move.from_cell(c) for c in cells),
        value=value,
        depth=done,
        nodes=searched,
        seconds=taken,
        passes=passes,
        game_over=over,
        exact=exact,
        line=tuple(None if c is None else Move.from_cell(c) for c in line),
        interrupted=interrupted,
        solved=solved,
        solve_stopped=solve_stopped,
        bound=_BOUNDS[bound],
        proven=(low, high) if solve_stopped and (low, high) != _NOTHING_PROVEN else None,
    )


def search(
    position: PositionMasks,
    depth: int | None = None,
    *,
    seconds: float | None = None,
    nodes: int | None = None,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    keep_interrupted: bool = False,
    threads: int | None = 1,
    evaluation: Evaluation = "pattern",
    limits: Limits | None = None,
) -> SearchResult:
    """Search `position` (anything with `black`, `white` and `turn`).

    Deepens one ply at a time, from 1 up to `depth` (None: to the end of the
    game), and returns the deepest iteration that completed within `seconds`
    (wall clock) and `nodes` (nodes searched, counted over all iterations; the
    same call with the same node limit always gives the same result). The
    first ply is always searched whole. Deepening stops early once the value
    is the game's exact result.

    A `depth` of the empty cells or more (or None) asks for the game's
    result, from the exact endgame solver (`solved`; `depth` is then the
    number of empty cells, or the line's plies where passes make it longer).
    Without a time or node limit it solves after two quick iterations. Under
    a limit the deepening goes on, never past the empty cells, until the
    solve can be expected to finish in what is left (from the deepening's
    growth and rate), then solves under the same clock; a solve that the
    limit stops returns the deepest iteration done before it
    (`solve_stopped`). A solve's `line` is perfect play to the end of the
    game, each next position solved in turn within what is left of the
    limits (a limit that runs out on the way ends the line there).
    `threads` searches on that many threads (None: one per core), the
    deepening's longer iterations and a solve alike; the value, the moves
    and `exact` never depend on it (the nodes and the line may). A node
    limit gives the same result every time on one thread.

    `limits` gives depth, seconds, nodes, threads and table_bytes at once
    (a `flipstone.Limits`) in place of the keywords.

    Each iteration tries the moves that were best in the one before first,
    and every move after the first with a null window; the value and the
    tie set at a given depth are those of plain alpha-beta to that depth.

    `table_bytes` bounds the call's transposition table (released when the
    call returns). Once the table cannot grow within it, a new position
    replaces the entry in its home slot if that entry is from an earlier
    iteration or was searched no deeper, and is not stored otherwise; the
    value and moves stay the same, only the work grows.

    `evaluation` scores the positions where the depth limit stops a line:
    "pattern" (the default) by the learned evaluation, a predicted final disc
    margin; "classic" by the engine's own; a weights file's path or loaded
    `flipstone.evaluation.Weights` by those weights (a path is read once while the file
    stays unchanged; a missing or damaged file is a ValueError before any
    search). A finished game is worth its final value either way, so a
    solved position has the same value under all of them.

    Ctrl-C raises KeyboardInterrupt, in whichever thread the search runs
    (every search the program started stops within about 10 ms); with
    `keep_interrupted=True` the search returns its finished iterations
    instead (`interrupted` says so).

    >>> from types import SimpleNamespace
    >>> start = SimpleNamespace(black=0x0000000810000000, white=0x0000001008000000, turn=1)
    >>> found = search(start, 3)
    >>> [str(m) for m in found.moves], len(found.line)
    (['d3', 'c4', 'f5', 'e6'], 3)
    """
    checked = limits_of(limits, depth, seconds, nodes, threads, table_bytes)
    return _run(position, checked, None, keep_interrupted, leaf_weights(evaluation))


@dataclass(frozen=True, slots=True)
class _Stop:
    """The watch of one analysis: queues each iteration's result, and says to stop once `closed` is set."""

    infos: "queue.SimpleQueue[SearchResult | BaseException | None]"
    closed: threading.Event

    def __call__(self, info: _core.SearchInfo | None) -> bool:
        if info is not None:
            self.infos.put(_result(info))
        return self.closed.is_set()


def analysis(
    position: PositionMasks,
    depth: int | None = None,
    *,
    seconds: float | None = None,
    nodes: int | None = None,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    threads: int | None = 1,
    evaluation: Evaluation = "pattern",
    limits: Limits | None = None,
) -> Generator[SearchResult]:
    """`search` as it runs: one `SearchResult` per completed iteration, the deepest last.

    A solve reports its stages too: each bound it proves that narrows the
    range of black's result, a result whose `bound` says which bound `value`
    is ("lower" or "upper"); a bound the side to move reaches has its move in
    `moves`, one that no move beats has none. The first one or two decide
    the outcome (win, loss or draw), the rest close in on the margin. Then
    comes the solved result with its first move, then (the last) with its
    whole line.

    The search runs in a thread of its own; leaving the loop early (or
    closing the generator) stops it within about 10 ms. The last result is
    the one `search` with the same arguments returns. The limits are checked
    and the evaluation read at the call, the position at the first ``next()``.

    >>> from flipstone import Position
    >>> [(info.depth, len(info.moves)) for info in analysis(Position(), 3)]
    [(1, 4), (2, 4), (3, 4)]
    """
    checked = limits_of(limits, depth, seconds, nodes, threads, table_bytes).check_for("game")
    return _analysis(position, checked, leaf_weights(evaluation))


def _analysis(position: PositionMasks, limits: Limits, weights: _core.PatternWeights | None) -> Generator[SearchResult]:
    infos: queue.SimpleQueue[SearchResult | BaseException | None] = queue.SimpleQueue()
    stop = _Stop(infos, threading.Event())

    final: list[SearchResult] = []

    def work() -> None:
        try:
            final.append(_run(position, limits, stop, False, weights))
        except BaseException as error:  # handed to the caller's thread
            infos.put(error)
        else:
            infos.put(None)

    worker = threading.Thread(target=work, name="flipstone-analysis", daemon=True)
    worker.start()
    try:
        last = None
        while (item := infos.get()) is not None:
            if isinstance(item, BaseException):
                raise item
            last = item
            yield item
        # A finished game or a pass with nothing to deepen has no iteration of its own; a stopped solve's
        # result adds what the solve proved to the deepest iteration.
        if final and (last is None or final[0].solve_stopped):
            yield final[0]
    finally:
        stop.closed.set()
        worker.join()


def leaf_weights(evaluation: object) -> _core.PatternWeights | None:
    """The engine's leaf weights for `evaluation`: the learned table, or None for the classic evaluation."""
    weights = resolve_evaluation(evaluation)
    return None if weights is None else weights.table


def minimax(
    rows: Sequence[Sequence[int]], turn: int, depth: int, alpha: float = -math.inf, beta: float = math.inf
) -> tuple[list[tuple[int, int]], float]:
    """``minimax_moves`` on an empty table: its moves and value, the same in every thread and after any call.

    >>> minimax(Position().rows(), BLACK, 1)
    ([(3, 2), (2, 3), (5, 4), (4, 5)], -35.53583333333333)
    """
    # Loaded here, at its first use: the module declares that it needs the
    # interpreter's lock, which importing it would switch on for the process.
    from _flipstone import init, minimax_moves

    with _MINIMAX_LOCK:
        init()
        found = minimax_moves(rows, turn, depth, alpha, beta)
    return found["moves"], found["val"]


class _GameSearch:
    """`search` with one evaluation, whose every listed move is proven to reach the best value."""

    proves_ties = True

    def __init__(self, evaluation: Evaluation) -> None:
        self.evaluation: Evaluation = evaluation

    def result(self, position: Position, limits: Limits) -> SearchResult:
        return search(position, limits=limits, evaluation=self.evaluation)

    def best(self, position: Position, limits: Limits) -> BestMoves:
        passes = position.must_pass()
        # After a pass the same depth, as for the minimax: the pass is not a ply here.
        found = search(position.pass_turn() if passes else position, limits=limits, evaluation=self.evaluation)
        return BestMoves(
            () if passes else found.moves,
            found.value,
            found.depth if limits.depth is None else limits.depth,
            passes=passes,
            game_over=found.game_over,
            exact=found.exact,
        )

    def move_value(self, position: Position, move: Move, limits: Limits) -> MoveValue:
        child = position.play(move)
        depth = limits.depth
        if depth is None or depth > 1:
            below = dataclasses.replace(limits, depth=None if depth is None else depth - 1)
            found = search(child, limits=below, evaluation=self.evaluation)
            return MoveValue(move, found.value, found.exact)
        # A leaf: the static value, or the final-position value once neither side can move.
        weights = resolve_evaluation(self.evaluation)
        if weights is not None and not child.is_over():
            return MoveValue(move, weights.value(child))
        return MoveValue(move, _core.classic_leaf(child.black, child.white), child.is_over())


class _MinimaxSearch:
    """``minimax_moves`` with a fresh table for every search and the full window, so values are exact."""

    # Its tie list holds searched-value ties, which may be bounds.
    proves_ties = False

    def result(self, position: Position, limits: Limits) -> SearchResult:
        depth = _minimax_depth(limits)
        start = time.perf_counter()
        moves, value = minimax(position.rows(), position.turn, depth)
        seconds = time.perf_counter() - start
        over = position.is_over()
        return SearchResult(
            moves=tuple(Move(*m) for m in moves),
            value=value,
            depth=depth,
            nodes=0,
            seconds=seconds,
            passes=not over and not position.legal_moves(),
            game_over=over,
        )

    def best(self, position: Position, limits: Limits) -> BestMoves:
        depth = _minimax_depth(limits)
        if position.is_over():
            # Depth 0 is the static value, which for a side that cannot move is the final-position rule.
            value = minimax(position.rows(), position.turn, 0)[1]
            return BestMoves((), value, depth, passes=False, game_over=True, exact=True)
        passes = position.must_pass()
        searched = position.pass_turn() if passes else position
        moves, value = minimax(searched.rows(), searched.turn, depth)
        found = () if passes else tuple(MOVES[row * 8 + column] for column, row in moves)
        return BestMoves(found, value, depth, passes=passes, game_over=False)

    def move_value(self, position: Position, move: Move, limits: Limits) -> MoveValue:
        depth = _minimax_depth(limits)
        child = position.play(move)
        return MoveValue(move, minimax(child.rows(), child.turn, depth - 1)[1])


def _minimax_depth(limits: Limits) -> int:
    assert limits.depth is not None, "Limits.check_for refuses a solve by the minimax"
    return limits.depth


type Searcher = _GameSearch | _MinimaxSearch

# The one place a search is chosen: these helpers, analyse_many and the command line read it.
SEARCHES: Final[Mapping[str, Searcher]] = {
    "game": _GameSearch("pattern"),
    "classic": _GameSearch("classic"),
    "minimax": _MinimaxSearch(),
}
#: The names `engine=` takes, the default first.
ENGINES: Final = tuple(SEARCHES)
# The name the minimax had before it was named for what it is.
_FORMER_NAMES: Final = {"exact": "minimax"}


def searcher(engine: object, evaluation: object = None) -> Searcher:
    """The registered search named `engine`, by `evaluation` if given (the game search's only).

    A ValueError names the choices for anything else, and the file's fault for
    a weights file that is missing or damaged.
    """
    found = SEARCHES.get(engine) if isinstance(engine, str) else None
    if found is None:
        if isinstance(engine, str) and engine in _FORMER_NAMES:
            raise ValueError(f"engine {engine!r} is now called {_FORMER_NAMES[engine]!r}: minimax_moves after init()")
        raise ValueError(f"engine must be one of {', '.join(map(repr, ENGINES))}; got {engine!r}")
    if evaluation is None:
        return found
    if engine != "game":
        raise ValueError(f"evaluation goes with engine 'game' (engine 'classic' is its classic evaluation); got engine {engine!r}")
    weights = resolve_evaluation(evaluation)
    return _GameSearch("classic" if weights is None else weights)


def best_moves(
    position: Position,
    depth: int | None,
    *,
    exact_ties: bool = False,
    engine: Engine = "game",
    seconds: float | None = None,
    nodes: int | None = None,
    threads: int | None = 1,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    limits: Limits | None = None,
    evaluation: Evaluation | None = None,
) -> BestMoves:
    """The best moves of `position` searched `depth` plies deep (1 to 60; None: to the end), by the rules of the game.

    When the side to move must pass, no move is returned and `passes` says so
    (play position.pass_turn()); the value is that of the position after the
    pass, searched to the same depth. When the game is over, no move is
    returned and the value is the final-position value. The other limits are
    those of `search` (the minimax takes a depth only), and so is
    `evaluation`, with the game search only (None: the engine's own).

    With the game search the moves are exactly those whose value equals the
    best. With engine="minimax" they are every move whose searched value
    equals the best, in the order the search examined them: the first move
    and the value are always right, but under alpha-beta a later move's
    searched value can be a bound that equals the best without the move being
    as good. With `exact_ties=True` each later move is then searched again on
    its own with the full window and kept only when its exact value equals
    the best.

    >>> [str(m) for m in best_moves(Position(), 1).moves]
    ['d3', 'c4', 'f5', 'e6']
    """
    chosen = searcher(engine, evaluation)
    checked = _checked(position, limits_of(limits, depth, seconds, nodes, threads, table_bytes), engine)
    found = chosen.best(position, checked)
    if not exact_ties or chosen.proves_ties or len(found.moves) < 2:
        return found
    # The first move was searched with a window that held its value, so it is exact.
    first, *rest = found.moves
    ties = (first, *(m for m in rest if chosen.move_value(position, m, checked).value == found.value))
    return BestMoves(ties, found.value, found.depth, passes=False, game_over=False, exact=found.exact)


def analyse(
    position: Position,
    depth: int | None,
    *,
    engine: Engine = "game",
    seconds: float | None = None,
    nodes: int | None = None,
    threads: int | None = 1,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    limits: Limits | None = None,
    evaluation: Evaluation | None = None,
) -> tuple[MoveValue, ...]:
    """Every legal move of `position` with its exact value at `depth` (1 to 60; None: to the end), best first.

    Each move's position is searched on its own, `depth - 1` plies, with the
    full window, so each value is the move's true value at that depth, not a
    bound; moves of equal value keep row-major order. () when the side to
    move has no legal move (best_moves reports passes and game end). A time
    or node limit holds each move's search on its own; `evaluation` is that
    of `best_moves`.

    >>> [(str(v.move), v.value) for v in analyse(Position(), 1)][:2]
    [('d3', 0.65625), ('c4', 0.65625)]
    """
    chosen = searcher(engine, evaluation)
    checked = _checked(position, limits_of(limits, depth, seconds, nodes, threads, table_bytes), engine)
    values = [chosen.move_value(position, m, checked) for m in position.legal_moves()]
    sign = -1.0 if position.turn == BLACK else 1.0
    return tuple(sorted(values, key=lambda v: sign * v.value))


def _checked(position: object, limits: Limits, engine: str) -> Limits:
    """`limits`, once position and limits are known to suit the helpers and the search named `engine`."""
    if not isinstance(position, Position):
        raise ValueError(f"position must be a flipstone.Position, not {type(position).__name__}")
    limits.check_for(engine)
    if limits.depth == 0:
        # The minimax's depth 0 is a static value, with no move to choose or to value.
        raise ValueError(f"depth must be a whole number from 1 to {MAX_DEPTH} here, as a move is a ply; got 0")
    return limits
