"""Boards and moves as text, and the one rule by which every entry point reads moves, sides and boards.

A bad value (a move off the board, seven rows, a cell code 3) is a ValueError,
a value of the wrong type (a float coordinate, a set where order matters) a
`flipstone.errors.WrongTypeError`, which is a ValueError too. Each message is
one line that names the fault. Rows, cells and marks are read no further than
one past the most there can be, so an endless iterator is refused, not read.

>>> as_move([3, 2]), as_move("D3")
(Move.parse('d3'), Move.parse('d3'))
>>> as_move({3, 2})
Traceback (most recent call last):
  ...
flipstone.errors.WrongTypeError: move {2, 3} is a set, which has no order; give a (column, row) pair such as (3, 2)
"""

import operator
import re
from collections.abc import Iterable, Mapping, Sequence, Set
from itertools import islice
from typing import Final, SupportsIndex, cast

from .errors import WrongTypeError as WrongTypeError  # re-exported: it is how this module refuses
from .move import COLUMNS, Move

# Cell and player codes as minimax_moves takes them.
EMPTY: Final = 0
BLACK: Final = 1
WHITE: Final = 2

SIDE_NAMES: Final = {BLACK: "black", WHITE: "white"}

_CELL_CODES: Final = {".": EMPTY, "x": BLACK, "b": BLACK, "o": WHITE, "w": WHITE}
_CELL_SIGNS: Final = {EMPTY: ".", BLACK: "X", WHITE: "O"}

# The package's 64 Move values by cell, so that hot paths never build one.
MOVES: Final = tuple(Move.from_cell(cell) for cell in range(64))

BOM: Final = "\ufeff"
"""The byte-order mark that some editors put before a UTF-8 text; read past wherever text is read."""

MOST_MARKS: Final = 64
"""One mark a cell: a longer list of marks is refused rather than read on."""

# Between the moves of a transcript, besides whitespace.
_SEPARATORS: Final = re.compile(r"[\s,;]+")


def whole(value: object) -> int | None:
    """`value` as an int if it is a whole number (numpy's integers included, bools not), else None."""
    if isinstance(value, bool):
        return None
    try:
        return operator.index(cast(SupportsIndex, value))
    except TypeError:
        return None


def unordered(value: object) -> str | None:
    """'a set' or 'a mapping' when `value` holds items in no order that a board or a pair could use."""
    if isinstance(value, Set):
        return "a set"
    if isinstance(value, Mapping):
        return "a mapping"
    return None


def as_pair(value: object, what: str = "move") -> tuple[int, int]:
    """A (column, row) pair of ints, checked to lie on the board."""
    if isinstance(value, (str, bytes)):
        raise WrongTypeError(f"{what} {value!r} is text; give a (column, row) pair such as (3, 2)")
    kind = unordered(value)
    if kind is not None:
        raise WrongTypeError(f"{what} {value!r} is {kind}, which has no order; give a (column, row) pair such as (3, 2)")
    if not isinstance(value, Iterable):
        raise WrongTypeError(f"{what} {value!r} is not a (column, row) pair such as (3, 2)")
    try:
        items = list(islice(value, 3))
    except TypeError:  # iterable by its type but not in fact, like a 0-d numpy array
        raise WrongTypeError(f"{what} {value!r} is not a (column, row) pair such as (3, 2)") from None
    if len(items) != 2:
        raise ValueError(f"{what} {_short(value)} is not a (column, row) pair such as (3, 2)")
    c, r = whole(items[0]), whole(items[1])
    if c is None or r is None:
        raise WrongTypeError(f"{what} {_short(value)} is not a (column, row) pair of ints")
    if not (0 <= c < 8 and 0 <= r < 8):
        raise ValueError(f"{what} {(c, r)} is off the board; column and row must be 0 to 7")
    return c, r


def as_move(value: object, what: str = "move") -> Move:
    """A move given as a Move, a (column, row) pair (numpy's too) or a name like "d3"."""
    if isinstance(value, str):
        return Move.parse(value)
    return MOVES[Move(*as_pair(value, what)).cell]


def as_side(value: object, what: str = "turn") -> int:
    """A side to move: BLACK (1) or WHITE (2)."""
    side = whole(value)
    if side is None:
        raise WrongTypeError(f"{what} must be 1 (black) or 2 (white), not {type(value).__name__} {value!r}")
    if side not in SIDE_NAMES:
        raise ValueError(f"{what} must be 1 (black) or 2 (white); got {side}")
    return side


def as_moves(value: object, what: str = "marks") -> list[Move]:
    """Moves given as a list (or a set: their order is not used) of moves in any form `as_move` reads."""
    if isinstance(value, (str, bytes)) or isinstance(value, Mapping) or not isinstance(value, Iterable):
        raise WrongTypeError(f"{what} must be a list of moves such as ['d3', (2, 3)], not {type(value).__name__}")
    found = list(islice(value, MOST_MARKS + 1))
    if len(found) == 2 and all(whole(m) is not None for m in found):
        raise ValueError(f"{what} {tuple(found)} is one cell; give a list of moves, e.g. [(3, 2)]")
    if len(found) > MOST_MARKS:
        raise ValueError(f"{what} must be at most {MOST_MARKS} moves, one a cell")
    return [as_move(move, what.removesuffix("s")) for move in found]


def move_name(move: Sequence[int] | str) -> str:
    """The usual name of a move given in any form `as_move` reads: (3, 2) is "d3"."""
    return str(as_move(move))


def without_bom(text: str) -> str:
    """`text` without the byte-order mark that may open it."""
    return text.removeprefix(BOM)


def parse_board(text_or_rows: str | Iterable[str]) -> list[list[int]]:
    """Read a board written as text, row 1 first.

    Takes one string of 64 cells, or 8 strings of 8 cells each. A cell is "."
    (empty), "X" or "B" (black), "O" or "W" (white), in either case;
    whitespace and an opening byte-order mark are ignored. Returns 8 rows of
    8 ints as minimax_moves takes them.

    >>> parse_board(["X......."] + ["." * 8] * 6 + [".......o"])[::7]
    [[1, 0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, 2]]
    """
    if isinstance(text_or_rows, str):
        cells = "".join(without_bom(text_or_rows).split())
        if len(cells) != 64:
            raise ValueError(f"board text must have 64 cells (8 rows of 8); got {len(cells)}")
        rows = [cells[i : i + 8] for i in range(0, 64, 8)]
    elif not isinstance(text_or_rows, Iterable):
        raise WrongTypeError(f"a board is text or 8 strings of 8 cells, not {type(text_or_rows).__name__}")
    else:
        rows = []
        for n, row in enumerate(_eight(text_or_rows, "board", "rows"), start=1):
            if not isinstance(row, str):
                raise WrongTypeError(f"board row {n} is not text but {type(row).__name__}")
            rows.append("".join((without_bom(row) if n == 1 else row).split()))
        for n, row in enumerate(rows, start=1):
            if len(row) != 8:
                raise ValueError(f"board row {n} must have 8 cells; got {len(row)}")
    board = []
    for r, row in enumerate(rows):
        codes = []
        for c, sign in enumerate(row):
            code = _CELL_CODES.get(sign.lower())
            if code is None:
                raise ValueError(
                    f"board cell {MOVES[r * 8 + c]} is {sign!r}; "
                    "use '.' for empty, X or B for black, O or W for white"
                )
            codes.append(code)
        board.append(codes)
    return board


def board_codes(board: object) -> list[list[int]]:
    """8 rows of 8 cell codes (0, 1, 2) from any rows of ints: lists, tuples, numpy arrays, iterators."""
    codes = []
    for r, row in enumerate(_eight(board, "board", "rows")):
        line = []
        for c, cell in enumerate(_eight(row, f"board row {r + 1}", "cells")):
            code = whole(cell)
            if code is None:
                raise WrongTypeError(f"board cell {MOVES[r * 8 + c]} is {cell!r}; cells must be the ints 0, 1 or 2")
            if code not in _CELL_SIGNS:
                raise ValueError(f"board cell {MOVES[r * 8 + c]} is {cell!r}; cells must be 0, 1 or 2")
            line.append(code)
        codes.append(line)
    return codes


def _eight(value: object, what: str, items: str) -> list[object]:
    """The 8 items of `value`, read no further than a ninth."""
    kind = unordered(value)
    if kind is not None:
        raise WrongTypeError(f"{what} must be 8 {items} in order, not {kind}")
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable):
        raise WrongTypeError(f"{what} must be 8 {items}, not {type(value).__name__}")
    try:
        found = list(islice(value, 9))
    except TypeError:  # iterable by its type but not in fact, like a 0-d numpy array
        raise WrongTypeError(f"{what} must be 8 {items}, not {_short(value)}") from None
    if len(found) != 8:
        raise ValueError(f"{what} must be 8 {items}; got {_count(value, len(found))}")
    return found


def _count(value: object, read: int) -> str:
    """How many items `value` holds, as far as can be told without reading past the ninth."""
    if read <= 8:
        return str(read)
    try:
        return str(len(value))  # type: ignore[arg-type]
    except TypeError:
        return "more"


def _short(value: object) -> str:
    """The repr of a caller's value, cut short: an error message stays one short line."""
    text = " ".join(repr(value).split())
    return text if len(text) <= 40 else text[:37] + "..."


def format_board(board: Sequence[Sequence[int]], marks: Iterable[Move | Sequence[int] | str] = ()) -> str:
    """Show a board of 8 rows of 8 cells (0, 1, 2) as text with a-h and 1-8.

    Black is X, white O, empty "."; each move in `marks` (in any form that
    `as_move` reads) is shown as "*" (the command line marks the best moves
    this way).
    """
    signs = [[_CELL_SIGNS[code] for code in row] for row in board_codes(board)]
    for mark in as_moves(marks):
        signs[mark.row][mark.column] = "*"
    header = "  " + " ".join(COLUMNS)
    lines = [header]
    lines += [f"{r + 1} {' '.join(line)} {r + 1}" for r, line in enumerate(signs)]
    lines.append(header)
    return "\n".join(lines)


def parse_transcript(text: str) -> list[Move]:
    """The moves of a transcript like "f5d6c3": names in either case, with spaces, commas or semicolons between.

    >>> [str(m) for m in parse_transcript("F5 d6, c3")]
    ['f5', 'd6', 'c3']
    """
    if not isinstance(text, str):
        raise WrongTypeError(f"a transcript is text like 'f5d6c3', not {type(text).__name__}")
    letters = _SEPARATORS.sub("", without_bom(text))
    if len(letters) % 2:
        raise ValueError(f"transcript {_short(text)} has an odd number of characters; each move is two, like 'f5'")
    moves = []
    for n in range(0, len(letters), 2):
        name = letters[n : n + 2]
        try:
            moves.append(Move.parse(name))
        except ValueError:
            raise ValueError(f"transcript move {n // 2 + 1}, {name!r}, is not a cell name a1 to h8") from None
    return moves
