"""Engine helpers that play by the rules: best moves with passes and game end, and every move's value.

    >>> result = best_moves(Position(), 4)
    >>> [str(m) for m in result.moves], result.value
    (['d3', 'c4', 'f5', 'e6'], -5.617777777777775)

Values are from black's point of view whoever is to move. The search is
chosen by `engine`:

- "game" (the default) is `flipstone.search`, the search by the rules of the
  game: a side without a legal move passes inside the tree too, a finished
  game is worth its final-position value, and each call keeps its own table.
- "exact" is minimax_moves, the engine's own search, exact to its definition:
  it scores a side without a legal move by the final-position rule inside the
  tree (it has no pass) and keeps a transposition table across calls; these
  helpers empty that table with init() before every search.

Either way a result never depends on earlier calls.
"""

import math
import operator
from dataclasses import dataclass
from typing import Final, Literal

from _flipstone import init, minimax_moves

from .move import Move
from .notation import BLACK, MOVES
from .position import Position
from .search import search

Engine = Literal["game", "exact"]

# No path in the engine's tree is longer than the board's empty cells: every ply adds a disc.
MAX_DEPTH: Final = 60


@dataclass(frozen=True, slots=True)
class BestMoves:
    """What best_moves found.

    moves: the best moves of the side to move, best first; empty when it must
        pass or the game is over.
    value: the position's value at `depth`, black's point of view. When the
        game is over it is the final-position value: black's disc lead plus
        100000 when black has won, minus 100000 when white has, 0 for a draw.
    passes: the side to move has no legal move but the other side has; value
        is then that of the position after the pass, searched to `depth`.
    game_over: neither side has a legal move.
    """

    moves: tuple[Move, ...]
    value: float
    depth: int
    passes: bool
    game_over: bool


@dataclass(frozen=True, slots=True)
class MoveValue:
    """One legal move and its exact value at the depth analyse searched, black's point of view."""

    move: Move
    value: float


class _ExactSearch:
    """minimax_moves, with a fresh table for every search and the full window, so values are exact."""

    # Its tie list holds searched-value ties, which may be bounds.
    proves_ties = False

    def best(self, position: Position, depth: int) -> BestMoves:
        if position.is_over():
            # Depth 0 is the static value, which for a side that cannot move is the final-position rule.
            value = minimax_moves(position.rows(), position.turn, 0, -math.inf, math.inf)["val"]
            return BestMoves((), value, depth, passes=False, game_over=True)
        passes = position.must_pass()
        searched = position.pass_turn() if passes else position
        init()
        result = minimax_moves(searched.rows(), searched.turn, depth, -math.inf, math.inf)
        moves = () if passes else tuple(MOVES[row * 8 + column] for column, row in result["moves"])
        return BestMoves(moves, result["val"], depth, passes=passes, game_over=False)

    def move_value(self, position: Position, move: Move, depth: int) -> float:
        child = position.play(move)
        init()
        return minimax_moves(child.rows(), child.turn, depth - 1, -math.inf, math.inf)["val"]


class _GameSearch:
    """flipstone.search, whose every listed move is proven to reach the best value."""

    proves_ties = True

    def best(self, position: Position, depth: int) -> BestMoves:
        passes = position.must_pass()
        # After a pass the same depth, as for the exact search: the pass is not a ply here.
        found = search(position.pass_turn() if passes else position, depth)
        return BestMoves(() if passes else found.moves, found.value, depth, passes=passes, game_over=found.game_over)

    def move_value(self, position: Position, move: Move, depth: int) -> float:
        child = position.play(move)
        if depth > 1:
            return search(child, depth - 1).value
        # A leaf: the static value, or the final-position value once neither side can move. The
        # exact engine's depth 0 gives just that when the side to move has a move or the game is over.
        leaf = child.pass_turn() if child.must_pass() else child
        return minimax_moves(leaf.rows(), leaf.turn, 0, -math.inf, math.inf)["val"]


# The one place a search is chosen.
_SEARCHES: Final = {"game": _GameSearch(), "exact": _ExactSearch()}


def best_moves(position: Position, depth: int, *, exact_ties: bool = False, engine: Engine = "game") -> BestMoves:
    """The best moves of `position` searched `depth` plies deep, by the rules of the game.

    When the side to move must pass, no move is returned and `passes` says so
    (play position.pass_turn()); the value is that of the position after the
    pass, searched to the same depth. When the game is over, no move is
    returned and the value is the final-position value.

    With the game search the moves are exactly those whose value equals the
    best. With engine="exact" they are every move whose searched value
    equals the best, in the order the search examined them: the first move
    and the value are always right, but under alpha-beta a later move's
    searched value can be a bound that equals the best without the move being
    as good. With `exact_ties=True` each later move is then searched again on
    its own with the full window and kept only when its exact value equals
    the best. engine="exact" calls init() before each search (it empties the
    engine's table), so the result depends only on the arguments.

    >>> [str(m) for m in best_moves(Position(), 1).moves]
    ['d3', 'c4', 'f5', 'e6']
    """
    searcher = _searcher(engine)
    depth = _checked(position, depth)
    found = searcher.best(position, depth)
    if not exact_ties or searcher.proves_ties or len(found.moves) < 2:
        return found
    # The first move was searched with a window that held its value, so it is exact.
    first, *rest = found.moves
    ties = (first, *(m for m in rest if searcher.move_value(position, m, depth) == found.value))
    return BestMoves(ties, found.value, depth, passes=False, game_over=False)


def analyse(position: Position, depth: int, *, engine: Engine = "game") -> tuple[MoveValue, ...]:
    """Every legal move of `position` with its exact value at `depth`, best first for the side to move.

    Each move's position is searched on its own, `depth - 1` plies, with the
    full window, so each value is the move's true value at that depth, not a
    bound; moves of equal value keep row-major order. () when the side to
    move has no legal move (best_moves reports passes and game end). The
    result depends only on the arguments (engine="exact" calls init() before
    each search).

    >>> [(str(v.move), v.value) for v in analyse(Position(), 1)][:2]
    [('d3', -35.53583333333333), ('c4', -35.53583333333333)]
    """
    searcher = _searcher(engine)
    depth = _checked(position, depth)
    values = [MoveValue(m, searcher.move_value(position, m, depth)) for m in position.legal_moves()]
    sign = -1.0 if position.turn == BLACK else 1.0
    return tuple(sorted(values, key=lambda v: sign * v.value))


def _searcher(engine: str) -> _GameSearch | _ExactSearch:
    searcher = _SEARCHES.get(engine) if isinstance(engine, str) else None
    if searcher is None:
        raise ValueError(f"engine must be one of {', '.join(map(repr, _SEARCHES))}; got {engine!r}")
    return searcher


def _checked(position: object, depth: object) -> int:
    """The depth as an int, once position and depth are known to be sound."""
    if not isinstance(position, Position):
        raise ValueError(f"position must be a flipstone.Position, not {type(position).__name__}")
    try:
        plies = operator.index(depth)  # type: ignore[call-overload]
    except TypeError:
        plies = None
    if plies is None or not 1 <= plies <= MAX_DEPTH:
        raise ValueError(f"depth must be an int from 1 to {MAX_DEPTH}; got {depth!r}")
    return plies
