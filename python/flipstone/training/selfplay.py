"""Self-play games of the game search, their positions and the exact scores of their endings.

A game opens with a random number of random moves, then the game search
plays at a fixed depth, with a random move now and then for variety. Once
few enough cells are empty, every position is solved exactly by the endgame
solver (the search with no depth limit, one thread) and the game goes on by
one of the best moves, or now and then a random one, so that the ending too
shows more than one line.
Each game has its own random stream, from the run's seed and the game's
number, so a run gives the same games however many processes play them.
"""

import math
import random
from dataclasses import dataclass
from typing import Final

from ..position import Position
from ..limits import Limits
from ..move import Move
from ..searches import Evaluation, search

__all__ = ["WIN", "GameRecord", "SelfPlay", "margin", "play_game"]

WIN: float = 100000.0
"""The game search's bound of a won game: a finished or solved position is worth its margin beyond it."""
_CELLS: Final = 60
"""Cells empty at the start: no depth, opening or exact zone goes further."""


@dataclass(frozen=True, slots=True)
class SelfPlay:
    """How the games are played."""

    depth: int = 4
    """Plies of the game search before the exact zone."""
    exact_empties: int = 22
    """Positions with this many empty cells or fewer are solved exactly.

    A game following the solver's line takes about 1.5 s of one core at 22
    (docs/evaluation.md has the measurements)."""
    opening_plies: int = 12
    """A game opens with 0 to this many random moves."""
    noise: float = 0.1
    """Chance of a random move instead of the search's."""
    evaluation: Evaluation = "classic"
    """The game search's evaluation before the exact zone: "pattern" plays with the shipped weights."""
    follow_line: bool = True
    """In the exact zone, solve a position only where the game left the last solve's line (by a random
    move), and follow that line otherwise: each position on it has the same exact score, so a game costs
    about one solve at the zone's edge instead of one a move (else every position is solved, and the game
    goes on by any of its best moves)."""

    def __post_init__(self) -> None:
        # Refused before the first game, as every search refuses it.
        Limits(self.depth).check_for("game").require_bound()
        for name, least in (("exact_empties", 0), ("opening_plies", 0)):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int) or not least <= value <= _CELLS:
                raise ValueError(f"{name} must be a whole number {least} to {_CELLS}; got {value!r}")
        if isinstance(self.noise, bool) or not isinstance(self.noise, (int, float)) or not 0 <= self.noise <= 1:
            raise ValueError(f"noise must be a chance, 0 to 1; got {self.noise!r}")
        if self.evaluation not in ("classic", "pattern"):
            raise ValueError(f"evaluation must be 'classic' or 'pattern'; got {self.evaluation!r}")
        if not isinstance(self.follow_line, bool):
            raise ValueError(f"follow_line must be True or False; got {self.follow_line!r}")


@dataclass(frozen=True, slots=True)
class GameRecord:
    """Every position of one game where the side to move has a move, in order."""

    black: list[int]
    white: list[int]
    turn: list[int]
    exact: list[float]
    """Black's exact final margin under perfect play, NaN where not solved."""
    final_margin: float
    """Black's margin when the game ended as played."""


def margin(value: float) -> float:
    """Black's margin from a game search value of a finished game."""
    if value > WIN / 2:
        return value - WIN
    if value < -WIN / 2:
        return value + WIN
    return value


def play_game(seed: int, index: int, rules: SelfPlay) -> GameRecord:
    """Game `index` of the run with `seed`."""
    rng = random.Random(f"{seed}/{index}")
    opening = rng.randint(0, rules.opening_plies)
    position = Position()
    black: list[int] = []
    white: list[int] = []
    turn: list[int] = []
    exact: list[float] = []
    ply = 0
    line: list[Move | None] = []
    """The moves of the last solve still ahead, while the game follows them (follow_line)."""
    score = math.nan
    while not position.is_over():
        if position.must_pass():
            if line[:1] == [None]:
                line.pop(0)
            else:
                line.clear()
            position = position.pass_turn()
            continue
        empties = 64 - position.black_count - position.white_count
        black.append(position.black)
        white.append(position.white)
        turn.append(position.turn)
        moves = position.legal_moves()
        if empties <= rules.exact_empties:
            if not (rules.follow_line and line[:1] and line[0] is not None):
                solved = search(position, evaluation="classic")
                score = margin(solved.value)
                best = solved.moves
                line = list(solved.line)
            if rules.follow_line and line[:1] and line[0] is not None:
                best = (line[0],)
            exact.append(score)
        else:
            exact.append(math.nan)
            best = () if ply < opening else search(position, rules.depth, evaluation=rules.evaluation).moves
        random_move = not best or rng.random() < rules.noise
        move = rng.choice(moves if random_move else best)
        if line[:1] == [move]:
            line.pop(0)
        else:
            line.clear()
        position = position.play(move)
        ply += 1
    final = float(position.margin())
    return GameRecord(black, white, turn, exact, final)
