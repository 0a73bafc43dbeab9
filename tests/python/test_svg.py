"""Board pictures, checked on what a real renderer (rsvg-convert) draws."""

import subprocess
import xml.etree.ElementTree as ET
from dataclasses import dataclass

import pytest
from PIL import Image

from flipstone import Position
from flipstone.move import Move
from flipstone.svg import DEFAULT_COLORS, MARGIN, SQUARE, svg

NS = {"svg": "http://www.w3.org/2000/svg"}


def mask(*names):
    return sum(1 << Move.parse(n).cell for n in names)


@dataclass(frozen=True)
class Shown:
    """The four things a picture reads of a position, set by hand."""

    black: int
    white: int
    turn: int
    legal: tuple[Move, ...]

    def legal_moves(self):
        return self.legal


# Lopsided on purpose: a column and row swapped, or a colour taken for the
# other, puts a disc or a dot on the wrong square.
BLACK_DISCS = ("a1", "c2", "h3", "b7")
WHITE_DISCS = ("h1", "a8", "g6", "d4")
LEGAL = tuple(Move.parse(n) for n in ("b1", "e2", "f8"))
POSITION = Shown(mask(*BLACK_DISCS), mask(*WHITE_DISCS), 1, LEGAL)


def hex_rgb(colour):
    return tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))


def blend(top, bottom, opacity):
    return tuple(round(t * opacity + b * (1 - opacity)) for t, b in zip(top, bottom))


def close(pixel, rgb, tolerance=2):
    return all(abs(p - c) <= tolerance for p, c in zip(pixel, rgb))


def render(tmp_path, picture, name="board"):
    source = tmp_path / f"{name}.svg"
    source.write_text(picture)
    png = tmp_path / f"{name}.png"
    subprocess.run(["rsvg-convert", str(source), "-o", str(png)], check=True, timeout=60)
    with Image.open(png) as image:
        return image.convert("RGB")


def centre(move, margin=MARGIN):
    # The pixel whose square holds the exact centre of the board square.
    return margin + move.column * SQUARE + SQUARE // 2, margin + move.row * SQUARE + SQUARE // 2


def near_corner(move, margin=MARGIN):
    # Inside the square, clear of its grid lines, of any disc and of any text.
    return margin + move.column * SQUARE + 4, margin + move.row * SQUARE + 4


@pytest.mark.parametrize(
    "position, marks",
    [
        (POSITION, [Move.parse("e2"), (6, 6), "B7"]),  # a legal square, an empty square and a disc
        (Shown(POSITION.black, POSITION.white, 2, LEGAL), ["e2"]),
        (Position.from_transcript("f5d6c3d3c4f4"), ["f6", "a1"]),
    ],
    ids=["black-to-move", "white-to-move", "a-game"],
)
def test_discs_legal_moves_and_marks_where_the_renderer_draws_them(tmp_path, position, marks):
    image = render(tmp_path, svg(position, marks=marks))
    board, mark = hex_rgb(DEFAULT_COLORS["board"]), hex_rgb(DEFAULT_COLORS["mark"])
    black, white = hex_rgb(DEFAULT_COLORS["black"]), hex_rgb(DEFAULT_COLORS["white"])
    mover = black if position.turn == 1 else white
    marked = {m if isinstance(m, tuple) else Move.parse(m) for m in marks}
    legal = position.legal_moves()
    assert legal
    for cell in range(64):
        move = Move.from_cell(cell)
        under = mark if move in marked else board
        if position.black >> cell & 1:
            expected = black
        elif position.white >> cell & 1:
            expected = white
        elif move in legal:
            expected = blend(mover, under, 0.5)
        else:
            expected = under
        assert close(image.getpixel(centre(move)), expected), (str(move), image.getpixel(centre(move)))
        assert close(image.getpixel(near_corner(move)), under), str(move)


def text_elements(picture):
    return [(t.text, float(t.get("x")), float(t.get("y"))) for t in ET.fromstring(picture).iter("{%s}text" % NS["svg"])]


def square_of(x, y, margin=MARGIN):
    return Move(int((x - margin) // SQUARE), int((y - margin) // SQUARE))


def test_coordinates_name_the_columns_and_rows_on_every_side():
    texts = text_elements(svg(POSITION))
    columns = {(text, x) for text, x, y in texts if text in "abcdefgh"}
    rows = {(text, y) for text, x, y in texts if text in "12345678"}
    # Each label is centred on its column or row, once at each edge.
    assert columns == {("abcdefgh"[n], MARGIN + n * SQUARE + SQUARE / 2) for n in range(8)}
    assert rows == {(str(n + 1), MARGIN + n * SQUARE + SQUARE / 2) for n in range(8)}
    assert len(texts) == 32
    bare = svg(POSITION, coordinates=False)
    assert text_elements(bare) == []
    assert 'viewBox="0 0 360 360"' in bare


def test_values_are_written_in_their_squares_and_replace_the_dot(tmp_path):
    values = {"b1": -5.617777, Move.parse("e2"): 12.0, (5, 7): "<b>&'\"", "a1": 3}
    picture = svg(POSITION, values=values, coordinates=False)
    written = {square_of(x, y, 0): text for text, x, y in text_elements(picture)}
    assert written == {Move(1, 0): "-5.62", Move(4, 1): "12", Move(5, 7): "<b>&'\"", Move(0, 0): "3"}
    image = render(tmp_path, picture)
    # No legal-move dot under a value: the centre of f8 shows the board or the text, not the dot's blend.
    dot = blend(hex_rgb(DEFAULT_COLORS["black"]), hex_rgb(DEFAULT_COLORS["board"]), 0.5)
    assert not close(image.getpixel(centre(Move(5, 7), 0)), dot)


def test_caller_text_cannot_break_out_of_the_picture(tmp_path):
    hostile = 'red" onload="alert(1)'
    picture = svg(POSITION, values={"b1": "</text><script>x</script>"}, colors={"mark": hostile}, marks=["b1"])
    root = ET.fromstring(picture)
    assert not list(root.iter("{%s}script" % NS["svg"]))
    assert all("onload" not in element.attrib for element in root.iter())
    assert hostile in {element.get("fill") for element in root.iter()}
    render(tmp_path, picture)  # the renderer takes it too


def test_size_and_colours(tmp_path):
    image = render(tmp_path, svg(POSITION, size=200, colors={"board": "#0000ff", "black": "#ff0000"}))
    assert image.size == (200, 200)
    half = lambda xy: (xy[0] // 2, xy[1] // 2)  # noqa: E731
    assert close(image.getpixel(half(near_corner(Move(3, 6)))), (0, 0, 255), tolerance=4)
    assert close(image.getpixel(half(centre(Move(0, 0)))), (255, 0, 0), tolerance=4)


@pytest.mark.parametrize(
    "options, fault",
    [
        ({"marks": ["z9"]}, "'z9' is not a cell name"),
        ({"marks": [(8, 0)]}, "mark (8, 0) is not a move"),
        ({"marks": [(1.0, 2)]}, "mark (1.0, 2) is not a move"),
        ({"values": {(0, -1): 1}}, "value (0, -1) is not a move"),
        ({"values": {"d3": [1]}}, "a value must be a number or text; got list"),
        ({"size": 0}, "size must be a positive"),
        ({"size": 2.5}, "size must be a positive"),
        ({"colors": {"frame": "#000000"}}, "colors has no part 'frame'"),
        ({"colors": {"board": 0x00FF00}}, "colors['board'] must be a colour as text"),
    ],
)
def test_bad_options_are_one_line_value_errors(options, fault):
    with pytest.raises(ValueError) as raised:
        svg(POSITION, **options)
    assert fault in str(raised.value)
    assert "\n" not in str(raised.value)


def test_a_notebook_shows_a_position_as_its_picture():
    position = Position.from_transcript("f5d6c3")
    assert position._repr_svg_() == svg(position)
