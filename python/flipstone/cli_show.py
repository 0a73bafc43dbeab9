"""Positions as the game commands print them: the board, the disc count and the final score."""

from collections.abc import Iterable

from flipstone import Position, format_board
from flipstone.notation import SIDE_NAMES
from flipstone.move import Move

from .cli_args import SIDE_SIGNS


def side(turn: int) -> str:
    """'black (X)' or 'white (O)'."""
    return f"{SIDE_NAMES[turn]} ({SIDE_SIGNS[turn]})"


def board(position: Position, marks: Iterable[Move] = ()) -> str:
    """The board with `marks` as '*', then the disc count."""
    return f"{format_board(position.rows(), marks=marks)}\n{count(position)}"


def count(position: Position) -> str:
    return f"black (X) {position.black_count}, white (O) {position.white_count}"


def score(position: Position) -> str:
    """Both sides' discs and who is ahead, by how many."""
    lead = position.black_count - position.white_count
    if lead == 0:
        verdict = "a draw" if position.is_over() else "level"
    else:
        verdict = f"{'black' if lead > 0 else 'white'} {'wins' if position.is_over() else 'leads'} by {abs(lead)}"
    return f"{count(position)}: {verdict}"
