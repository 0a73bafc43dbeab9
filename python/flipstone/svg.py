"""Board pictures as SVG: discs, coordinates, legal moves, marks and per-move values.

>>> from flipstone import Position
>>> picture = svg(Position(), marks=["d3"], values={"c4": 0.5})
>>> picture.startswith("<svg")
True
"""

import math
import numbers
from collections.abc import Iterable, Mapping, Sequence
from html import escape
from typing import Final, Protocol

from .move import Move

SQUARE: Final = 45
"""Side of one square in SVG units; the picture is drawn in these and scaled to `size`."""

MARGIN: Final = 20
"""Width of the band around the board that holds the coordinates."""

DISC_RADIUS: Final = 0.4 * SQUARE
LEGAL_RADIUS: Final = 0.12 * SQUARE
LEGAL_OPACITY: Final = 0.5
"""A legal move is a small disc of the mover's colour, half seen through."""

DEFAULT_COLORS: Final[Mapping[str, str]] = {
    "board": "#2e8b57",
    "line": "#184d30",
    "black": "#101010",
    "white": "#f4f4f4",
    "mark": "#e8c547",
    "value": "#ffffff",
    "coord": "#333333",
    "margin": "#e6e6e6",
}
"""The parts that `colors` can recolour, and their default colours."""


class Discs(Protocol):
    """What a picture needs of a position: its disc masks, the side to move and its legal moves."""

    @property
    def black(self) -> int: ...
    @property
    def white(self) -> int: ...
    @property
    def turn(self) -> int: ...
    def legal_moves(self) -> Sequence[Move]: ...


type MoveLike = Move | tuple[int, int] | str
# One union member per key type: a Mapping is invariant in its keys.
type Values = Mapping[Move, float | str] | Mapping[tuple[int, int], float | str] | Mapping[str, float | str]


def svg(
    position: Discs,
    *,
    marks: Iterable[MoveLike] = (),
    values: Values | None = None,
    legal: bool = True,
    coordinates: bool = True,
    size: int | None = None,
    colors: Mapping[str, str] | None = None,
) -> str:
    """The board of `position` as an SVG document.

    Shows the discs, columns a-h and rows 1-8 around the board (unless
    `coordinates` is false), the legal moves of the side to move as small
    half-seen discs of its colour (unless `legal` is false), each move in
    `marks` as a coloured square, and each value of `values` (a number or a
    short text, keyed by move) written in its square. Moves are Move values,
    (column, row) pairs or names like "d3". `size` is the width and height in
    pixels; `colors` overrides entries of DEFAULT_COLORS.
    """
    palette = _palette(colors)
    if size is not None and (isinstance(size, bool) or not isinstance(size, int) or size <= 0):
        raise ValueError(f"size must be a positive whole number of pixels; got {size!r}")
    marked = [_move(m, "mark") for m in marks]
    written = {_move(m, "value"): _value_text(v) for m, v in (values or {}).items()}
    black, white, turn = position.black, position.white, position.turn

    margin = MARGIN if coordinates else 0
    extent = 8 * SQUARE + 2 * margin
    width = size if size is not None else extent
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{width}" height="{width}" '
        f'viewBox="0 0 {extent} {extent}">',
    ]
    if coordinates:
        parts.append(f'<rect x="0" y="0" width="{extent}" height="{extent}" fill={_attr(palette["margin"])}/>')
    parts.append(
        f'<rect x="{margin}" y="{margin}" width="{8 * SQUARE}" height="{8 * SQUARE}" fill={_attr(palette["board"])}/>'
    )
    for move in dict.fromkeys(marked):
        x, y = _corner(move, margin)
        parts.append(f'<rect x="{x}" y="{y}" width="{SQUARE}" height="{SQUARE}" fill={_attr(palette["mark"])}/>')
    parts += _grid(margin, palette["line"])
    if coordinates:
        parts += _coordinates(extent, palette["coord"])

    for cell in range(64):
        bit = 1 << cell
        colour = palette["black"] if black & bit else palette["white"] if white & bit else None
        if colour is not None:
            cx, cy = _centre(Move.from_cell(cell), margin)
            parts.append(
                f'<circle cx="{cx}" cy="{cy}" r="{DISC_RADIUS}" fill={_attr(colour)} '
                f'stroke={_attr(palette["line"])} stroke-width="1"/>'
            )
    if legal:
        mover = palette["black"] if turn == 1 else palette["white"]
        for move in position.legal_moves():
            if move in written:
                continue  # the value written there says more than the dot
            cx, cy = _centre(move, margin)
            parts.append(
                f'<circle cx="{cx}" cy="{cy}" r="{LEGAL_RADIUS}" fill={_attr(mover)} fill-opacity="{LEGAL_OPACITY}"/>'
            )
    for move, text in written.items():
        colour = _text_colour(move, black, white, move in marked, palette)
        parts.append(_square_text(move, text, margin, colour))
    parts.append("</svg>")
    return "\n".join(parts)


def _palette(colors: Mapping[str, str] | None) -> dict[str, str]:
    palette = dict(DEFAULT_COLORS)
    for key, colour in (colors or {}).items():
        if key not in DEFAULT_COLORS:
            raise ValueError(f"colors has no part {key!r}; the parts are {', '.join(DEFAULT_COLORS)}")
        if not isinstance(colour, str):
            raise ValueError(f"colors[{key!r}] must be a colour as text like '#e8c547'; got {type(colour).__name__}")
        palette[key] = colour
    return palette


def _move(move: object, what: str) -> Move:
    if isinstance(move, str):
        return Move.parse(move)
    if isinstance(move, tuple) and len(move) == 2 and all(isinstance(n, int) and not isinstance(n, bool) for n in move):
        column, row = move
        if 0 <= column < 8 and 0 <= row < 8:
            return Move(column, row)
    raise ValueError(f"{what} {move!r} is not a move on the board: give a name like 'd3' or (column, row) from 0 to 7")


def _value_text(value: object) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"a value must be a number or text; got {type(value).__name__}")
    number = float(value)
    if not math.isfinite(number):
        return str(number)
    if number.is_integer():
        return str(int(number))
    return f"{number:.2f}"


def _attr(text: str) -> str:
    # Every caller-given string goes through here or _square_text: quoted and escaped.
    return f'"{escape(text, quote=True)}"'


def _corner(move: Move, margin: int) -> tuple[int, int]:
    return margin + move.column * SQUARE, margin + move.row * SQUARE


def _centre(move: Move, margin: int) -> tuple[float, float]:
    x, y = _corner(move, margin)
    return x + SQUARE / 2, y + SQUARE / 2


def _grid(margin: int, colour: str) -> list[str]:
    end = margin + 8 * SQUARE
    lines = []
    for n in range(9):
        at = margin + n * SQUARE
        lines.append(f'<line x1="{at}" y1="{margin}" x2="{at}" y2="{end}" stroke={_attr(colour)} stroke-width="1"/>')
        lines.append(f'<line x1="{margin}" y1="{at}" x2="{end}" y2="{at}" stroke={_attr(colour)} stroke-width="1"/>')
    return lines


def _coordinates(extent: int, colour: str) -> list[str]:
    style = f'font-family="sans-serif" font-size="12" text-anchor="middle" dominant-baseline="central" fill={_attr(colour)}'
    labels = []
    for n in range(8):
        along = MARGIN + n * SQUARE + SQUARE / 2
        for edge in (MARGIN / 2, extent - MARGIN / 2):
            labels.append(f'<text x="{along}" y="{edge}" {style}>{"abcdefgh"[n]}</text>')
            labels.append(f'<text x="{edge}" y="{along}" {style}>{n + 1}</text>')
    return labels


def _text_colour(move: Move, black: int, white: int, marked: bool, palette: Mapping[str, str]) -> str:
    # Text on a disc is in the other disc's colour, on a marked square in the
    # grid's, so that it stands out from what is under it.
    bit = 1 << move.cell
    if black & bit:
        return palette["white"]
    if white & bit:
        return palette["black"]
    return palette["line"] if marked else palette["value"]


def _square_text(move: Move, text: str, margin: int, colour: str) -> str:
    cx, cy = _centre(move, margin)
    font = min(14.0, 1.6 * SQUARE / max(len(text), 1))  # long texts shrink to fit the square
    return (
        f'<text x="{cx}" y="{cy}" font-family="sans-serif" font-size="{font:.1f}" font-weight="bold" '
        f'text-anchor="middle" dominant-baseline="central" fill={_attr(colour)}>{escape(text)}</text>'
    )
