"""A game reviewed move by move: each move's value against the best, what it cost the mover, the mistakes.

    >>> reviewed = review(Position.from_transcript("f5d6c3"), 2)
    >>> [(str(r.move), r.is_best, r.mistake) for r in reviewed]
    [('f5', True, False), ('d6', True, False), ('c3', False, True)]
    >>> " ".join(map(str, reviewed[2].best_moves)), round(reviewed[2].cost, 1)
    ('c7', 6.2)

`annotated` turns a review into a GGF record (each move's value for its mover,
the best move and line where the move was not one), and `flipstone.svg.graph`
draws it.
"""

from collections.abc import Callable, Mapping
from dataclasses import dataclass
from typing import Final, cast

from . import score
from .ggf import Game, Note
from .move import Move, ply_names
from .notation import SIDE_NAMES
from .position import Position
from .limits import Limits
from .searches import Engine, Evaluation, analyse, search

__all__ = ["MISTAKE_DISCS", "Reviewed", "annotated", "review"]

#: A move that costs its mover this many discs or more is a mistake, as is one that gives a result away.
MISTAKE_DISCS: Final = 4.0
# The searches whose lines a review can give: the minimax keeps none.
_EVALUATIONS: Final = {"game": "pattern", "classic": "classic"}


@dataclass(frozen=True, slots=True)
class Reviewed:
    """One move of a reviewed game: who played it, its value, the best value and moves, and the line of best play.

    Values are black's point of view, as the searches give them; `exact`:
    both are the game's results under perfect play (the move was solved).
    `line` is the best line from the position before the move, kept only
    where the move was not a best one.
    """

    number: int  # the move's number in the game, from 1 (passes are not counted)
    turn: int  # the side that played it
    move: Move
    value: float
    best: float
    best_moves: tuple[Move, ...]
    exact: bool = False
    line: tuple[Move | None, ...] = ()

    @property
    def is_best(self) -> bool:
        return self.value == self.best

    @property
    def cost(self) -> float:
        """The discs the move gave up against the best, from its mover's side (0 for a best move)."""
        return score.pov(self.best, self.turn) - score.pov(self.value, self.turn)

    @property
    def mistake(self) -> bool:
        """The move cost MISTAKE_DISCS or more, or turned a result: a win given away, a loss walked into."""
        if self.is_best:
            return False
        best_lead, played_lead = score.margin(self.best), score.margin(self.value)
        if (best_lead is None) != (played_lead is None):
            return True
        return self.cost >= MISTAKE_DISCS


def review(
    game: Position,
    depth: int | None = 4,
    *,
    solve_from: int | None = None,
    engine: Engine = "game",
    evaluation: Evaluation | None = None,
    reviewed: Callable[[Reviewed], None] | None = None,
) -> tuple[Reviewed, ...]:
    """Every move of `game` (a position and its history) against the best at `depth` (None: solved).

    A position with `solve_from` empty cells or fewer is solved whatever the
    depth, so that a game's last moves are costed by their results.
    `evaluation` is the game search's, as `analyse` takes it (a name, a
    weights file or `Weights`). `reviewed`, if given, is called with each
    move as soon as it is done.
    """
    checked(game, depth, solve_from, engine)
    position, number, found = game.root(), 0, []
    for ply in game.plies:
        if ply is None:
            position = position.pass_turn()
            continue
        number += 1
        empties = 64 - position.black_count - position.white_count
        plies = None if solve_from is not None and empties <= solve_from else depth
        values = analyse(position, plies, engine=engine, evaluation=evaluation)
        best = values[0]
        played = next(v for v in values if v.move == ply)
        line: tuple[Move | None, ...] = ()
        if played.value != best.value and engine in _EVALUATIONS:
            chosen = evaluation if evaluation is not None else "pattern" if engine == "game" else "classic"
            line = search(position, plies, evaluation=chosen).line
        item = Reviewed(
            number, position.turn, ply, played.value, best.value,
            tuple(v.move for v in values if v.value == best.value), played.exact and best.exact, line,
        )
        found.append(item)
        if reviewed is not None:
            reviewed(item)
        position = position.play(ply)
    return tuple(found)


def checked(game: object, depth: object, solve_from: object, engine: str) -> None:
    """Refuses, before any search, what `review` cannot do, with a one-line ValueError."""
    if not isinstance(game, Position):
        raise ValueError(f"game must be a flipstone.Position, not {type(game).__name__}")
    if (depth is None or solve_from is not None) and engine == "minimax":
        raise ValueError(f"engine {engine!r} cannot solve: it has no passes and no game end")
    Limits(cast(int | None, depth)).check_for(engine)
    if solve_from is not None and (isinstance(solve_from, bool) or not isinstance(solve_from, int) or solve_from < 0):
        raise ValueError(f"solve_from must be a whole number of empty cells, 0 or more; got {solve_from!r}")


def annotated(game: Position, moves: tuple[Reviewed, ...], tags: Mapping[str, str] | None = None) -> Game:
    """`game` as a GGF record whose notes give each move's value for its mover, and the best where it differs.

    A note's evaluation is the mover's lead in discs after the move (the
    final margin when solved); its comment, for a move that was not a best
    one, names the best moves, their value and the line of best play.
    """
    notes, reviewed = [], iter(moves)
    for ply in game.plies:
        if ply is None:
            notes.append(Note())
            continue
        item = next(reviewed)
        if item.move != ply:
            raise ValueError(f"the review's move {item.number} is {item.move}, not the game's {ply}")
        comment = "" if item.is_best else _comment(item)
        notes.append(Note(evaluation=round(score.pov(item.value, item.turn), 2), comment=comment))
    return Game(game, {} if tags is None else tags, tuple(notes))


def _comment(item: Reviewed) -> str:
    best = " ".join(map(str, item.best_moves))
    text = f"best {best}: {score.words(item.best)}; {SIDE_NAMES[item.turn]} gave up {score.counted(score.value_text(item.cost))}"
    if item.line:
        text += f"; line {' '.join(ply_names(item.line))}"
    return text
