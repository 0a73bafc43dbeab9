"""Pictures as SVG: boards (discs, coordinates, legal moves, marks, the last move and per-move values) and a game's value graph.

`board` draws a position, `graph` a game's value move by move; what they
return is SVG text that a notebook shows as the picture.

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
import math
import numbers
import re
from collections.abc import Iterable, Mapping, Sequence
from html import escape
from types import MappingProxyType
from typing import Final, Protocol

from .move import Move
from .notation import BLACK, WHITE, WrongTypeError, as_move, as_moves, as_side, whole
from .position import PositionMasks
from .score import discs, value_text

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

TURN_RADIUS: Final = 0.35 * MARGIN
"""The side to move is a disc of its colour this size in the top left corner of the coordinates' band."""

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
    title: str | None = None,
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
    pixels; `colors` overrides entries of DEFAULT_COLORS. With the
    coordinates, a disc of the mover's colour in the top left corner says
    whose turn it is.

    `title` is the picture's alternative text, which screen readers and
    exported notebooks give for it; by default it describes the position.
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
    described = _description(black, white, turn, last) if title is None else _xml_text(title, "title")
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{width}" height="{width}" '
        f'viewBox="0 0 {extent} {extent}" role="img" aria-label={_attr(described)}>',
        f"<title>{escape(described)}</title>",
    ]
    if coordinates:
        parts.append(f'<rect x="0" y="0" width="{extent}" height="{extent}" fill={_attr(palette["margin"])}/>')
        parts.append(
            f'<circle cx="{MARGIN / 2}" cy="{MARGIN / 2}" r="{TURN_RADIUS}" fill={_attr(palette[_SIDE_PARTS[turn]])} '
            f'stroke={_attr(palette["line"])} stroke-width="1"/>'
        )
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
        mover = palette[_SIDE_PARTS[turn]]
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


_SIDE_PARTS: Final = {BLACK: "black", WHITE: "white"}


def _description(black: int, white: int, turn: int, last: Move | None) -> str:
    text = f"Reversi board, {_SIDE_PARTS[turn]} to move: black {black.bit_count()} discs, white {white.bit_count()}"
    return text if last is None else f"{text}; last move {last}"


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


GRAPH_WIDTH: Final = 600
GRAPH_HEIGHT: Final = 300
"""The evaluation graph's size in SVG units; it is drawn in these and scaled to `size`."""

_GRAPH_LEFT, _GRAPH_RIGHT, _GRAPH_TOP, _GRAPH_BOTTOM = 50, 15, 30, 30
# The vertical scale grows in steps of this many discs, up to the whole board.
_GRAPH_STEP: Final = 8
_GRAPH_MOST: Final = 64
_GRAPH_TICKS: Final = 10
MISTAKE_RADIUS: Final = 5
GRAPH_COLORS: Final[Mapping[str, str]] = MappingProxyType({
    "background": "#ffffff",
    "axis": "#333333",
    "grid": "#dddddd",
    "black": "#101010",
    "white": "#bbbbbb",
    "line": "#2e8b57",
    "mistake": "#d62728",
})
"""The parts of the evaluation graph that `colors` can recolour, and their default colours."""


class Valued(Protocol):
    """A reviewed move, as flipstone.review gives it: its value (black's point of view) and whether it was a mistake."""

    @property
    def value(self) -> float: ...

    @property
    def mistake(self) -> bool: ...


def graph(
    moves: Sequence[float | Valued],
    *,
    mistakes: Iterable[int] = (),
    title: str | None = None,
    size: int | None = None,
    colors: Mapping[str, str] | None = None,
) -> SvgImage:
    """A game's value move by move as an SVG line graph: black's lead in discs up, white's down.

    `moves` holds one value per move played, black's point of view, as the
    searches give them (a game's result counts its final margin): numbers,
    or the moves of `flipstone.review.review`, whose mistakes are then
    marked. `mistakes` adds the indexes (from 0) of more moves to mark as
    red dots. `title` is the alternative text; `size` the width in pixels;
    `colors` overrides entries of GRAPH_COLORS.
    """
    palette = dict(GRAPH_COLORS)
    if colors is not None:
        if not isinstance(colors, Mapping):
            raise WrongTypeError(f"colors must be a mapping of part to colour, not {type(colors).__name__}")
        for key, colour in colors.items():
            if key not in GRAPH_COLORS or not isinstance(colour, str):
                raise ValueError(f"colors[{key!r}] must be a colour for one of {', '.join(GRAPH_COLORS)}")
            palette[key] = _xml_text(colour, f"colors[{key!r}]")
    if isinstance(moves, (str, bytes)) or not isinstance(moves, Sequence):
        raise WrongTypeError(f"moves must be a sequence of values or reviewed moves, not {type(moves).__name__}")
    leads, marked = [], set()
    for index, item in enumerate(moves):
        value = getattr(item, "value", item)
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value):
            raise ValueError(f"move {index + 1}'s value must be a finite number; got {value!r}")
        leads.append(max(-_GRAPH_MOST, min(_GRAPH_MOST, discs(float(value)))))
        if getattr(item, "mistake", False):
            marked.add(index)
    for index in mistakes:
        if isinstance(index, bool) or not isinstance(index, int) or not 0 <= index < len(leads):
            raise ValueError(f"a mistake is the index of a move, 0 to {len(leads) - 1}; got {index!r}")
        marked.add(index)
    if size is not None and (isinstance(size, bool) or not isinstance(size, int) or size <= 0):
        raise ValueError(f"size must be a positive whole number of pixels; got {size!r}")

    reach = max([_GRAPH_STEP, *(abs(v) for v in leads)])
    reach = min(_GRAPH_MOST, math.ceil(reach / _GRAPH_STEP) * _GRAPH_STEP)
    inner_w = GRAPH_WIDTH - _GRAPH_LEFT - _GRAPH_RIGHT
    inner_h = GRAPH_HEIGHT - _GRAPH_TOP - _GRAPH_BOTTOM
    span = max(len(leads) - 1, 1)

    def x(index: int) -> float:
        return _GRAPH_LEFT + inner_w * index / span

    def y(lead: float) -> float:
        return _GRAPH_TOP + inner_h * (reach - lead) / (2 * reach)

    described = title if title is not None else (
        f"The game's value over {len(leads)} moves, black's lead in discs up; {len(marked)} mistakes marked"
    )
    described = _xml_text(described, "title")
    width = size if size is not None else GRAPH_WIDTH
    height = round(width * GRAPH_HEIGHT / GRAPH_WIDTH)
    text = f'font-family="sans-serif" font-size="11" fill={_attr(palette["axis"])}'
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{width}" height="{height}" '
        f'viewBox="0 0 {GRAPH_WIDTH} {GRAPH_HEIGHT}" role="img" aria-label={_attr(described)}>',
        f"<title>{escape(described)}</title>",
        f'<rect x="0" y="0" width="{GRAPH_WIDTH}" height="{GRAPH_HEIGHT}" fill={_attr(palette["background"])}/>',
        # Black's half above the zero line, white's below, in their colours' tints.
        f'<rect x="{_GRAPH_LEFT}" y="{_GRAPH_TOP}" width="{inner_w}" height="{inner_h / 2}" '
        f'fill={_attr(palette["black"])} fill-opacity="0.06"/>',
        f'<rect x="{_GRAPH_LEFT}" y="{y(0)}" width="{inner_w}" height="{inner_h / 2}" '
        f'fill={_attr(palette["white"])} fill-opacity="0.15"/>',
    ]
    for lead in range(-reach, reach + 1, _GRAPH_STEP):
        colour = palette["axis"] if lead == 0 else palette["grid"]
        parts.append(
            f'<line x1="{_GRAPH_LEFT}" y1="{y(lead)}" x2="{GRAPH_WIDTH - _GRAPH_RIGHT}" y2="{y(lead)}" '
            f'stroke={_attr(colour)} stroke-width="1"/>'
        )
        label = "0" if lead == 0 else f"B+{lead}" if lead > 0 else f"W+{-lead}"
        parts.append(f'<text x="{_GRAPH_LEFT - 6}" y="{y(lead)}" {text} text-anchor="end" dominant-baseline="central">{label}</text>')
    for index in [0, *range(_GRAPH_TICKS - 1, len(leads), _GRAPH_TICKS)][: len(leads)]:
        parts.append(
            f'<text x="{x(index)}" y="{GRAPH_HEIGHT - _GRAPH_BOTTOM + 16}" {text} text-anchor="middle">{index + 1}</text>'
        )
    parts.append(f'<text x="{_GRAPH_LEFT}" y="{_GRAPH_TOP - 12}" {text}>black&#8217;s lead in discs, by move number</text>')
    if leads:
        points = " ".join(f"{x(i):.1f},{y(v):.1f}" for i, v in enumerate(leads))
        parts.append(f'<polyline points="{points}" fill="none" stroke={_attr(palette["line"])} stroke-width="2"/>')
    for index in sorted(marked):
        parts.append(
            f'<circle cx="{x(index):.1f}" cy="{y(leads[index]):.1f}" r="{MISTAKE_RADIUS}" fill={_attr(palette["mistake"])}>'
            f"<title>move {index + 1}: a mistake</title></circle>"
        )
    parts.append("</svg>")
    return SvgImage("\n".join(parts))
