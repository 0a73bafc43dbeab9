"""A move: the cell a disc is placed on, as (column, row) counted from 0."""

from typing import NamedTuple, Self

COLUMNS = "abcdefgh"


class Move(NamedTuple):
    """A cell as (column, row); equal to the plain tuple, named like "d3".

    >>> Move.parse("d3")
    Move(column=3, row=2)
    >>> str(Move(3, 2))
    'd3'
    """

    column: int
    row: int

    @classmethod
    def parse(cls, name: str) -> Self:
        """The move named like "d3" (either case, surrounding spaces ignored)."""
        if not isinstance(name, str):
            raise ValueError(f"a move name is text like 'd3', not {type(name).__name__}")
        text = name.strip().lower()
        if len(text) != 2 or text[0] not in COLUMNS or text[1] not in "12345678":
            raise ValueError(f"move {name!r} is not a cell name a1 to h8")
        return cls(COLUMNS.index(text[0]), int(text[1]) - 1)

    @classmethod
    def from_cell(cls, cell: int) -> Self:
        """The move on bit `cell` (row * 8 + column) of a disc mask."""
        return cls(cell % 8, cell // 8)

    @property
    def cell(self) -> int:
        """The bit of this cell in a disc mask: row * 8 + column."""
        return self.row * 8 + self.column

    def __str__(self) -> str:
        return f"{COLUMNS[self.column]}{self.row + 1}"
