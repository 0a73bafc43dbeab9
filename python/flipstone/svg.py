"""Board pictures as SVG: discs, coordinates, legal moves, marks, the last move and per-move values.

`board` draws a position; what it returns is SVG text that a notebook shows
as the picture.

>>> from flipstone import Position
>>> picture = board(Position().play("f5"), lastmove="f5", marks=["d6"], values={"f6": 0.5, "d6": 100030})
>>> picture.startswith("<svg"), picture._repr_svg_() == picture
(True, True)
>>> board(Position(), values={"d3": "\\x00"})
Traceback (most recent call last):
  ...
ValueError: value text for d3 holds '\\x00', which SVG (XML 1.0) cannot carry
"""

import inspect
import numbers
import re
from collections.abc import Iterable, Mapping, Sequence
from html import escape
from types import MappingProxyType
from typing import Final, Protocol

from .move import Move
from .notation import WrongTypeError, as_move, as_moves, as_side, whole
from .position import PositionMasks
from .score import value_text

SQUARE: Final = 45
"""Side of one square in SVG units; the picture is drawn in these and scaled to `size`."""

MARGIN: Final = 20
"""Width of the band around the board that holds the coordinates."""

DISC_RADIUS: Final = 0.4 * SQUARE
LEGAL_RADIUS: Final = 0.12 * SQUARE
LEGAL_OPACITY: Final = 0.5
"""A legal move is a small disc of the mover's colour, half seen through."""

LAST_RADIUS: Final = 0.1 * SQUARE
"""The last move is a small dot of this radius in the middle of its disc."""

DEFAULT_COLORS: Final[Mapping[str, str]] = MappingProxyType({
    "board": "#2e8b57",
    "line": "#184d30",
    "black": "#101010",
    "white": "#f4f4f4",
    "mark": "#e8c547",
    "lastmove": "#d62728",
    "value": "#ffffff",
    "coord": "#333333",
    "margin": "#e6e6e6",
})
"""The parts that `colors` can recolour, and their default colours."""

# What XML 1.0 cannot carry at all; such text is refused, so every picture parses.
_NOT_XML: Final = re.compile("[^\t\n\r\x20-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")

# What `board` reads of a position, looked up before it is read.
_NEEDED: Final = ("black", "white", "turn", "legal_moves")
_MISSING: Final = object()


class SvgImage(str):
    """SVG text that notebooks draw as the picture; otherwise the plain text it is."""

    def _repr_svg_(self) -> str:
        return str(self)


class Discs(PositionMasks, Protocol):
    """What a picture needs of a position: its disc masks, the side to move and its legal moves."""

    def legal_moves(self) -> Sequence[Move]: ...


type MoveLike = Move | Sequence[int] | str
# One union member per key type: a Mapping is invariant in its keys.
type Values = Mapping[Move, float | str] | Mapping[tuple[int, int], float | str] | Mapping[str, float | str]


def board(
    position: Discs,
    *,
    lastmove: MoveLike | None = None,
    marks: Iterable[MoveLike] = (),
    values: Values | None = None,
    legal: bool = True,
    coordinates: bool = True,
    size: int | None = None,
    colors: Mapping[str, str] | None = None,
) -> SvgImage:
    """The board of `position` as an SVG picture.

    Shows the discs, columns a-h and rows 1-8 around the board (unless
    `coordinates` is false), the legal moves of the side to move as small
    half-seen discs of its colour (unless `legal` is false), `lastmove` as a
    dot on its disc, each move in `marks` (chosen moves, such as the best
    ones) as a coloured square, and each value of `values` written in its
    square: a number compactly (a finished game's value as its margin,
    "+30"), or a short text. Moves are Move values, (column, row) pairs
    (numpy's too) or names like "d3". `size` is the width and height in
    pixels; `colors` overrides entries of DEFAULT_COLORS.
    """
    palette = _palette(colors)
    if size is not None and (isinstance(size, bool) or not isinstance(size, numbers.Integral)):
        raise WrongTypeError(f"size must be a whole number of pixels, not {type(size).__name__}")
    if size is not None and size <= 0:
        raise ValueError(f"size must be a positive whole number of pixels; got {size}")
    last = None if lastmove is None else as_move(lastmove, "lastmove")
    marked = as_moves(marks)
    written = _written(values)
    black, white, turn = _discs(position)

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
    if last is not None:
        cx, cy = _centre(last, margin)
        parts.append(f'<circle cx="{cx}" cy="{cy}" r="{LAST_RADIUS}" fill={_attr(palette["lastmove"])}/>')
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
    return SvgImage("\n".join(parts))


def _discs(position: Discs) -> tuple[int, int, int]:
    # Looked up without running properties, so that a fault inside one is
    # reported as itself, not as a missing attribute.
    missing = [name for name in _NEEDED if inspect.getattr_static(position, name, _MISSING) is _MISSING]
    if missing:
        raise WrongTypeError(
            f"position must have black, white, turn and legal_moves(); {type(position).__name__} has no {missing[0]}"
        )
    black, white = whole(position.black), whole(position.white)
    if black is None or white is None:
        raise WrongTypeError("position's black and white must be int disc masks")
    return black, white, as_side(position.turn, "position's turn")


def _written(values: object) -> dict[Move, str]:
    if values is None:
        return {}
    if not isinstance(values, Mapping):
        raise WrongTypeError(f"values must be a mapping of move to value, not {type(values).__name__}")
    written = {}
    for key, value in values.items():
        move = as_move(key, "value")
        written[move] = _xml_text(_value_text(value), f"value text for {move}")
    return written


def _palette(colors: object) -> dict[str, str]:
    palette = dict(DEFAULT_COLORS)
    if colors is None:
        return palette
    if not isinstance(colors, Mapping):
        raise WrongTypeError(f"colors must be a mapping of part to colour, not {type(colors).__name__}")
    for key, colour in colors.items():
        if key not in DEFAULT_COLORS:
            raise ValueError(f"colors has no part {key!r}; the parts are {', '.join(DEFAULT_COLORS)}")
        if not isinstance(colour, str):
            raise WrongTypeError(f"colors[{key!r}] must be a colour as text like '#e8c547'; got {type(colour).__name__}")
        palette[key] = _xml_text(colour, f"colors[{key!r}]")
    return palette


def _value_text(value: object) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise WrongTypeError(f"a value must be a number or text; got {type(value).__name__}")
    try:
        return value_text(float(value))
    except OverflowError:
        raise ValueError("a value must be a number that fits a float; this one is too large") from None


def _xml_text(text: str, what: str) -> str:
    found = _NOT_XML.search(text)
    if found is not None:
        raise ValueError(f"{what} holds {found.group()!r}, which SVG (XML 1.0) cannot carry")
    return text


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
