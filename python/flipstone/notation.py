"""Boards and moves as text: board text, move names, move arguments, transcripts.

Every function here refuses bad input with a ValueError whose one-line message
names the fault.
"""

import operator
from collections.abc import Iterable, Sequence
from typing import Final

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


def _int(value: object) -> int | None:
    """`value` as an int if it is one (numpy's integers included), else None."""
    try:
        return operator.index(value)  # type: ignore[call-overload, no-any-return]
    except TypeError:
        return None


def as_pair(value: object, what: str = "move") -> tuple[int, int]:
    """A (column, row) pair of ints, checked to lie on the board."""
    if isinstance(value, str):
        raise ValueError(f"{what} {value!r} is text; give a (column, row) pair such as (3, 2)")
    try:
        column, row = value  # type: ignore[misc]
    except (TypeError, ValueError):
        raise ValueError(f"{what} {value!r} is not a (column, row) pair such as (3, 2)") from None
    c, r = _int(column), _int(row)
    if c is None or r is None:
        raise ValueError(f"{what} {value!r} is not a (column, row) pair of ints")
    if not (0 <= c < 8 and 0 <= r < 8):
        raise ValueError(f"{what} {(c, r)} is off the board; column and row must be 0 to 7")
    return c, r


def as_move(value: object) -> Move:
    """A move given as a Move, a (column, row) pair or a name like "d3"."""
    if isinstance(value, str):
        return Move.parse(value)
    return MOVES[Move(*as_pair(value)).cell]


def move_name(move: Sequence[int]) -> str:
    """The usual name of a (column, row) cell: (3, 2) is "d3"."""
    column, row = as_pair(move)
    return f"{COLUMNS[column]}{row + 1}"


def parse_board(text_or_rows: str | Iterable[str]) -> list[list[int]]:
    """Read a board written as text, row 1 first.

    Takes one string of 64 cells, or 8 strings of 8 cells each. A cell is "."
    (empty), "X" or "B" (black), "O" or "W" (white), in either case;
    whitespace is ignored. Returns 8 rows of 8 ints as minimax_moves takes
    them. A fault raises ValueError with a one-line message.
    """
    if isinstance(text_or_rows, str):
        cells = "".join(text_or_rows.split())
        if len(cells) != 64:
            raise ValueError(f"board text must have 64 cells (8 rows of 8); got {len(cells)}")
        rows = [cells[i : i + 8] for i in range(0, 64, 8)]
    elif isinstance(text_or_rows, Iterable):
        rows = []
        for n, row in enumerate(text_or_rows, start=1):
            if not isinstance(row, str):
                raise ValueError(f"board row {n} is not text but {type(row).__name__}")
            rows.append("".join(row.split()))
        if len(rows) != 8:
            raise ValueError(f"board must have 8 rows; got {len(rows)}")
        for n, row in enumerate(rows, start=1):
            if len(row) != 8:
                raise ValueError(f"board row {n} must have 8 cells; got {len(row)}")
    else:
        raise ValueError(f"a board is text or 8 strings of 8 cells, not {type(text_or_rows).__name__}")
    board = []
    for r, row in enumerate(rows):
        codes = []
        for c, sign in enumerate(row):
            code = _CELL_CODES.get(sign.lower())
            if code is None:
                raise ValueError(
                    f"board cell {move_name((c, r))} is {sign!r}; "
                    "use '.' for empty, X or B for black, O or W for white"
                )
            codes.append(code)
        board.append(codes)
    return board


def board_codes(board: object) -> list[list[int]]:
    """8 rows of 8 cell codes (0, 1, 2) from any rows of ints: lists, tuples, numpy arrays."""
    rows = _eight(board, "board", "rows")
    codes = []
    for r, row in enumerate(rows):
        cells = _eight(row, f"board row {r + 1}", "cells")
        line = []
        for c, cell in enumerate(cells):
            code = _int(cell)
            if code not in _CELL_SIGNS:
                raise ValueError(f"board cell {move_name((c, r))} is {cell!r}; cells must be 0, 1 or 2")
            line.append(code)
        codes.append(line)
    return codes


def _eight(value: object, what: str, items: str) -> list[object]:
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable):
        raise ValueError(f"{what} must be 8 {items}, not {type(value).__name__}")
    found = list(value)
    if len(found) != 8:
        raise ValueError(f"{what} must be 8 {items}; got {len(found)}")
    return found


def format_board(board: Sequence[Sequence[int]], marks: Iterable[Sequence[int]] = ()) -> str:
    """Show a board of 8 rows of 8 cells (0, 1, 2) as text with a-h and 1-8.

    Black is X, white O, empty "."; each (column, row) in `marks` is shown as
    "*" (the command line marks the best moves this way).
    """
    signs = [[_CELL_SIGNS[code] for code in row] for row in board_codes(board)]
    if isinstance(marks, str) or not isinstance(marks, Iterable):
        raise ValueError(f"marks must be a list of (column, row) pairs, not {type(marks).__name__}")
    marks = list(marks)
    if len(marks) == 2 and all(_int(m) is not None for m in marks):
        raise ValueError(f"marks {tuple(marks)} is one cell; give a list of (column, row) pairs, e.g. [(3, 2)]")
    for mark in marks:
        column, row = as_pair(mark, "mark")
        signs[row][column] = "*"
    header = "  " + " ".join(COLUMNS)
    lines = [header]
    lines += [f"{r + 1} {' '.join(line)} {r + 1}" for r, line in enumerate(signs)]
    lines.append(header)
    return "\n".join(lines)


def parse_transcript(text: str) -> list[Move]:
    """The moves of a transcript like "f5d6c3": names in either case, spaces allowed."""
    if not isinstance(text, str):
        raise ValueError(f"a transcript is text like 'f5d6c3', not {type(text).__name__}")
    letters = "".join(text.split())
    if len(letters) % 2:
        raise ValueError(f"transcript {text!r} has an odd number of characters; each move is two, like 'f5'")
    moves = []
    for n in range(0, len(letters), 2):
        name = letters[n : n + 2]
        try:
            moves.append(Move.parse(name))
        except ValueError:
            raise ValueError(f"transcript move {n // 2 + 1}, {name!r}, is not a cell name a1 to h8") from None
    return moves
