"""Positions and values as the commands print them: boards, disc counts, scores and search values (not a command).

A game's result reads as its outcome in a column and as a margin in a sentence;
an estimate stays a compact number:

>>> value(-100012.0), value(12.75), value(0.0, exact=True)
('W+12', '12.8', 'draw')
>>> value_words(-100012.0), value_words(2.14, turn=2)
('white wins by 12 discs (W+12)', 'white, to move, is behind by about 2.1 discs (an estimate)')
"""

from collections.abc import Iterable, Sequence

from .. import score
from ..move import Move
from ..notation import SIDE_NAMES, format_board
from ..position import Position
from .args import SIDE_SIGNS

LAST_MOVE_MARKS = ("(", ")")
"""What the board puts either side of the disc just played."""


def side(turn: int) -> str:
    """'black (X)' or 'white (O)'."""
    return f"{SIDE_NAMES[turn]} ({SIDE_SIGNS[turn]})"


def board(position: Position, marks: Iterable[Move | Sequence[int]] = (), last: Move | None = None) -> str:
    """The board with `marks` as '*' and the disc of `last` in brackets, then the disc count.

    The brackets take the place of the spaces beside the cell, so the columns stay put.
    """
    lines = format_board(position.rows(), marks=marks).split("\n")
    if last is not None:
        # Row r is line r + 1; its cells sit at 2, 4, ..., 16, after the row label.
        line, at = lines[last.row + 1], 2 + 2 * last.column
        lines[last.row + 1] = f"{line[: at - 1]}{LAST_MOVE_MARKS[0]}{line[at]}{LAST_MOVE_MARKS[1]}{line[at + 2 :]}"
    return "\n".join([*lines, count(position)])


def count(position: Position) -> str:
    return f"black (X) {position.black_count}, white (O) {position.white_count}"


def score_line(position: Position) -> str:
    """Both sides' discs and who is ahead, by how many."""
    lead = position.margin()
    if lead == 0:
        verdict = "a draw" if position.is_over() else "level"
    else:
        verdict = f"{'black' if lead > 0 else 'white'} {'wins' if position.is_over() else 'leads'} by {abs(lead)}"
    return f"{count(position)}: {verdict}"


def value(found: float, exact: bool = False) -> str:
    """A search value in a column: a game's result as its outcome ("B+30", "W+12", "draw"), others compactly."""
    return score.outcome(found, exact=exact) or score.value_text(found)


def value_words(found: float, exact: bool = False, turn: int | None = None) -> str:
    """A search value in a sentence: who wins by how many discs, or who is ahead by about how many (from `turn`)."""
    return score.words(found, exact=exact, turn=turn)
