"""A move: the cell a disc is placed on, as (column, row) counted from 0."""

import operator
from collections.abc import Iterable
from typing import Final, NamedTuple, Self

from .errors import WrongTypeError

COLUMNS = "abcdefgh"
#: How a line of play names a forced pass.
PASS_NAME: Final = "pass"


class Move(NamedTuple):
    """A cell as (column, row); equal to the plain tuple, named like "d3".

    A Move equals its tuple, not its name: the two could not share one hash.
    `Position.is_legal("d3")` asks about a move by name.

    Its repr is the call that gives it back, by name:

    >>> Move(3, 2)
    Move.parse('d3')
    >>> str(Move(3, 2)), Move.from_cell(19) == Move.parse("d3")
    ('d3', True)
    """

    column: int
    row: int

    @classmethod
    def parse(cls, name: str) -> Self:
        """The move named like "d3" (either case, surrounding spaces ignored)."""
        if not isinstance(name, str):
            raise WrongTypeError(f"a move name is text like 'd3', not {type(name).__name__}")
        text = name.strip().lower()
        if len(text) != 2 or text[0] not in COLUMNS or text[1] not in "12345678":
            raise ValueError(f"move {name[:20]!r} is not a cell name a1 to h8")
        return cls(COLUMNS.index(text[0]), int(text[1]) - 1)

    @classmethod
    def from_cell(cls, cell: int) -> Self:
        """The move on bit `cell` (row * 8 + column, 0 to 63) of a disc mask."""
        if isinstance(cell, bool):
            raise WrongTypeError("a cell is an int 0 to 63, not bool")
        try:
            bit = operator.index(cell)
        except TypeError:
            raise WrongTypeError(f"a cell is an int 0 to 63, not {type(cell).__name__}") from None
        if not 0 <= bit < 64:
            raise ValueError(f"cell {bit} is off the board; cells are 0 to 63")
        return cls(bit % 8, bit // 8)

    @property
    def cell(self) -> int:
        """The bit of this cell in a disc mask: row * 8 + column."""
        return self.row * 8 + self.column

    def __repr__(self) -> str:
        # A move off the board (or not of ints) has no name: its fields say what it holds.
        if all(isinstance(n, int) and not isinstance(n, bool) and 0 <= n < 8 for n in self):
            return f"Move.parse({str(self)!r})"
        return f"Move(column={self.column!r}, row={self.row!r})"

    def __str__(self) -> str:
        try:
            column, row = operator.index(self.column), operator.index(self.row)
        except TypeError:
            raise WrongTypeError(f"{self!r} has no name: column and row must be ints") from None
        if not (0 <= column < 8 and 0 <= row < 8):
            raise ValueError(f"{self!r} is off the board and has no name; column and row are 0 to 7")
        return f"{COLUMNS[column]}{row + 1}"


def ply_names(plies: Iterable[Move | None]) -> list[str]:
    """A line of play by name, "pass" for each forced pass (None).

    >>> ply_names([Move(3, 2), None, Move.parse("c5")])
    ['d3', 'pass', 'c5']
    """
    return [PASS_NAME if ply is None else str(ply) for ply in plies]
