"""Reversi move search: every best move of a position and its value.

The search itself is the extension module ``_flipstone``; this package
re-exports its two functions and adds helpers to read and show boards as text.
"""

import operator
import pkgutil
from collections.abc import Iterable, Sequence
from typing import Final

from _flipstone import init, minimax_moves

from ._version import __version__

# A development build keeps the package's compiled modules in its own
# flipstone/ folder (build/dev/flipstone); this lets them be found there.
__path__ = pkgutil.extend_path(__path__, __name__)
from .search import SearchResult, search  # noqa: E402 (needs the path above)

__all__ = ["__version__", "BLACK", "EMPTY", "START", "WHITE", "format_board", "init", "minimax_moves", "move_name", "parse_board", "search", "SearchResult"]

# Cell and player codes as minimax_moves takes them.
EMPTY: Final = 0
BLACK: Final = 1
WHITE: Final = 2

COLUMNS: Final = "abcdefgh"

_CELL_CODES: Final = {".": EMPTY, "x": BLACK, "b": BLACK, "o": WHITE, "w": WHITE}
_CELL_SIGNS: Final = {EMPTY: ".", BLACK: "X", WHITE: "O"}


def move_name(move: Sequence[int]) -> str:
    """The usual name of a (column, row) cell: (3, 2) is "d3"."""
    col, row = move
    if not (0 <= col < 8 and 0 <= row < 8):
        raise ValueError(f"move {(col, row)} is off the board; column and row must be 0 to 7")
    return f"{COLUMNS[col]}{row + 1}"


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
    else:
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


def format_board(board: Sequence[Sequence[int]], marks: Iterable[Sequence[int]] = ()) -> str:
    """Show a board of 8 rows of 8 cells (0, 1, 2) as text with a-h and 1-8.

    Black is X, white O, empty "."; each (column, row) in `marks` is shown as
    "*" (the command line marks the best moves this way).
    """
    if len(board) != 8 or any(len(row) != 8 for row in board):
        raise ValueError("board must be 8 rows of 8 cells")
    signs = []
    for r, row in enumerate(board):
        line = []
        for c, code in enumerate(row):
            try:
                sign = _CELL_SIGNS.get(operator.index(code))
            except TypeError:
                sign = None
            if sign is None:
                raise ValueError(f"board cell {move_name((c, r))} is {code!r}; cells must be 0, 1 or 2")
            line.append(sign)
        signs.append(line)
    for mark in marks:
        move_name(mark)  # refuses a mark off the board
        signs[mark[1]][mark[0]] = "*"
    header = "  " + " ".join(COLUMNS)
    lines = [header]
    lines += [f"{r + 1} {' '.join(line)} {r + 1}" for r, line in enumerate(signs)]
    lines.append(header)
    return "\n".join(lines)


# Tuples, so that no caller can change the start position for everyone else.
START: Final[tuple[tuple[int, ...], ...]] = tuple(
    tuple(row)
    for row in parse_board(
        """
        ........
        ........
        ........
        ...OX...
        ...XO...
        ........
        ........
        ........
        """
    )
)
