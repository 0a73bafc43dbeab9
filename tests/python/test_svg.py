"""Board pictures, checked on what a real renderer (rsvg-convert) draws, and in a notebook run headless."""

import re
import subprocess
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from types import SimpleNamespace

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from PIL import Image

import flipstone
from flipstone import Position
from flipstone.move import Move
from flipstone.svg import DEFAULT_COLORS, LAST_RADIUS, MARGIN, SQUARE, SvgImage, board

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
    "position, marks, lastmove",
    [
        (POSITION, [Move.parse("e2"), (6, 6), "B7"], None),  # a legal square, an empty square and a disc
        (Shown(POSITION.black, POSITION.white, 2, LEGAL), ["e2"], "g6"),
        (Position.from_transcript("f5d6c3d3c4f4"), ["f6", "a1"], "f4"),
    ],
    ids=["black-to-move", "white-to-move", "a-game"],
)
def test_discs_legal_moves_and_marks_where_the_renderer_draws_them(tmp_path, position, marks, lastmove):
    check_drawn(render(tmp_path, board(position, marks=marks, lastmove=lastmove)), position, marks, lastmove)


def check_drawn(image, position, marks, lastmove):
    """Every square of `image` shows what `position`, `marks` and `lastmove` put there."""
    board, mark = hex_rgb(DEFAULT_COLORS["board"]), hex_rgb(DEFAULT_COLORS["mark"])
    black, white = hex_rgb(DEFAULT_COLORS["black"]), hex_rgb(DEFAULT_COLORS["white"])
    mover = black if position.turn == 1 else white
    marked = {m if isinstance(m, tuple) else Move.parse(m) for m in marks}
    legal = position.legal_moves()
    assert legal
    # The side to move, in the corner of the coordinates' band.
    assert close(image.getpixel((MARGIN // 2, MARGIN // 2)), mover)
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
        if lastmove is not None and move == Move.parse(lastmove):
            expected = hex_rgb(DEFAULT_COLORS["lastmove"])
            # The dot is small: the disc shows around it.
            x, y = centre(move)
            ring = image.getpixel((x + round(LAST_RADIUS) + 4, y))
            assert close(ring, black if position.black >> cell & 1 else white), str(move)
        assert close(image.getpixel(centre(move)), expected), (str(move), image.getpixel(centre(move)))
        assert close(image.getpixel(near_corner(move)), under), str(move)


def text_elements(picture):
    return [(t.text, float(t.get("x")), float(t.get("y"))) for t in ET.fromstring(picture).iter("{%s}text" % NS["svg"])]


def square_of(x, y, margin=MARGIN):
    return Move(int((x - margin) // SQUARE), int((y - margin) // SQUARE))


def test_coordinates_name_the_columns_and_rows_on_every_side():
    texts = text_elements(board(POSITION))
    columns = {(text, x) for text, x, y in texts if text in "abcdefgh"}
    rows = {(text, y) for text, x, y in texts if text in "12345678"}
    # Each label is centred on its column or row, once at each edge.
    assert columns == {("abcdefgh"[n], MARGIN + n * SQUARE + SQUARE / 2) for n in range(8)}
    assert rows == {(str(n + 1), MARGIN + n * SQUARE + SQUARE / 2) for n in range(8)}
    assert len(texts) == 32
    bare = board(POSITION, coordinates=False)
    assert text_elements(bare) == []
    assert 'viewBox="0 0 360 360"' in bare


def test_values_are_written_compactly_in_their_squares_and_replace_the_dot(tmp_path):
    values = {
        "b1": -5.617777, Move.parse("e2"): 12.0, (5, 7): "<b>&'\"", "a1": 3,
        "c1": 100030, "d1": -100012.0, "e1": 373.26, "f1": -0.04, "g1": 1e300,
    }
    picture = board(POSITION, values=values, coordinates=False)
    written = {str(square_of(x, y, 0)): text for text, x, y in text_elements(picture)}
    assert written == {
        "b1": "-5.6", "e2": "12", "f8": "<b>&'\"", "a1": "3",
        "c1": "+30", "d1": "-12", "e1": "373", "f1": "0", "g1": "1e+300",
    }
    image = render(tmp_path, picture)
    # No legal-move dot under a value: the centre of f8 shows the board or the text, not the dot's blend.
    dot = blend(hex_rgb(DEFAULT_COLORS["black"]), hex_rgb(DEFAULT_COLORS["board"]), 0.5)
    assert not close(image.getpixel(centre(Move(5, 7), 0)), dot)


def test_caller_text_cannot_break_out_of_the_picture(tmp_path):
    hostile = 'red" onload="alert(1)'
    picture = board(POSITION, values={"b1": "</text><script>x</script>"}, colors={"mark": hostile}, marks=["b1"])
    root = ET.fromstring(picture)
    assert not list(root.iter("{%s}script" % NS["svg"]))
    assert all("onload" not in element.attrib for element in root.iter())
    assert hostile in {element.get("fill") for element in root.iter()}
    render(tmp_path, picture)  # the renderer takes it too


def test_size_and_colours(tmp_path):
    image = render(tmp_path, board(POSITION, size=200, colors={"board": "#0000ff", "black": "#ff0000"}))
    assert image.size == (200, 200)
    half = lambda xy: (xy[0] // 2, xy[1] // 2)  # noqa: E731
    assert close(image.getpixel(half(near_corner(Move(3, 6)))), (0, 0, 255), tolerance=4)
    assert close(image.getpixel(half(centre(Move(0, 0)))), (255, 0, 0), tolerance=4)


@pytest.mark.parametrize(
    "options, kind, fault",
    [
        ({"marks": ["z9"]}, ValueError, "'z9' is not a cell name"),
        ({"marks": [(8, 0)]}, ValueError, "mark (8, 0) is off the board"),
        ({"marks": [(1.0, 2)]}, TypeError, "mark (1.0, 2) is not a (column, row) pair of ints"),
        ({"lastmove": "i1"}, ValueError, "'i1' is not a cell name"),
        ({"values": {(0, -1): 1}}, ValueError, "value (0, -1) is off the board"),
        ({"values": {"d3": [1]}}, TypeError, "a value must be a number or text; got list"),
        ({"values": {"d3": 10**400}}, ValueError, "a value must be a number that fits a float"),
        ({"values": [("d3", 1)]}, TypeError, "values must be a mapping of move to value, not list"),
        ({"size": 0}, ValueError, "size must be a positive"),
        ({"size": 2.5}, TypeError, "size must be a whole number of pixels, not float"),
        ({"size": True}, TypeError, "size must be a whole number of pixels, not bool"),
        ({"colors": {"frame": "#000000"}}, ValueError, "colors has no part 'frame'"),
        ({"colors": {"board": 0x00FF00}}, TypeError, "colors['board'] must be a colour as text"),
        ({"colors": ["#000000"]}, TypeError, "colors must be a mapping of part to colour, not list"),
    ],
)
def test_bad_options_are_one_line_errors_of_their_kind(options, kind, fault):
    with pytest.raises(ValueError) as raised:
        board(POSITION, **options)
    assert fault in str(raised.value)
    assert "\n" not in str(raised.value)
    assert isinstance(raised.value, TypeError) == (kind is TypeError)


class Faulty:
    white, turn = 0, 1

    @property
    def black(self):
        return self.missing_attribute_inside  # a fault of this class's own

    def legal_moves(self):
        return ()


@pytest.mark.parametrize(
    "position, kind, fault",
    [
        (None, TypeError, "position must have black, white, turn and legal_moves(); NoneType has no black"),
        (SimpleNamespace(black=0, white=0, turn=1), TypeError, "SimpleNamespace has no legal_moves"),
        (Shown(1.0, 0, 1, ()), TypeError, "black and white must be int disc masks"),
        (Shown(0, 0, 3, ()), ValueError, "position's turn must be 1 (black) or 2 (white); got 3"),
        (Faulty(), AttributeError, "missing_attribute_inside"),
    ],
    ids=["none", "no-legal-moves", "float-mask", "turn-3", "fault-inside"],
)
def test_what_is_not_a_position_is_refused_and_a_fault_inside_one_shows_as_itself(position, kind, fault):
    with pytest.raises(kind, match=re.escape(fault)) as raised:
        board(position)
    assert isinstance(raised.value, ValueError) == (kind is not AttributeError)


@pytest.mark.parametrize("text", ["\x00", "\x01", "\x1f", "\x0b", "\ud800", "\udfff", "\ufffe", "\uffff"], ids=ascii)
@pytest.mark.parametrize("where", ["value", "colour"])
def test_text_that_xml_cannot_carry_is_refused(text, where):
    options = {"values": {"d3": f"a{text}b"}} if where == "value" else {"colors": {"mark": f"#e8{text}c547"}}
    with pytest.raises(ValueError, match="which SVG \\(XML 1.0\\) cannot carry") as raised:
        board(POSITION, **options)
    assert not isinstance(raised.value, TypeError)


def xml_char(c):
    """XML 1.0's Char production."""
    o = ord(c)
    return o in (0x9, 0xA, 0xD) or 0x20 <= o <= 0xD7FF or 0xE000 <= o <= 0xFFFD or 0x10000 <= o <= 0x10FFFF


@settings(max_examples=300, derandomize=True, database=None, deadline=None)
@given(text=st.text(max_size=12), colour=st.text(max_size=12))
def test_any_text_gives_a_picture_that_parses_or_a_one_line_value_error(text, colour):
    try:
        picture = board(POSITION, values={"d3": text}, colors={"mark": colour}, marks=["d3"])
    except ValueError as refused:
        assert "cannot carry" in str(refused) and "\n" not in str(refused)
        assert not all(xml_char(c) for c in text + colour)
    else:
        ET.fromstring(picture)


def test_every_text_xml_carries_gives_a_picture_that_parses(tmp_path):
    texts = ["tab\tnew\nline\rend", "\ue000\ufffd", "\U0001f600", "é<&>\"'", "x" * 200]
    for text in texts:
        picture = board(POSITION, values={"d3": text}, colors={"mark": text}, marks=["d3"])
        root = ET.fromstring(picture)
        assert text.replace("\r", "\n") in {t.text for t in root.iter("{%s}text" % NS["svg"])}
    render(tmp_path, picture)


def test_a_notebook_shows_a_position_as_its_picture_with_its_last_move_and_alternative_text():
    position = Position.from_transcript("f5d6c3")
    assert position._repr_svg_() == board(position, lastmove="c3")
    assert Position()._repr_svg_() == board(Position())
    described = "Reversi board, white to move: black 5 discs, white 2; last move c3"
    root = ET.fromstring(position._repr_svg_())
    assert root.get("role") == "img" and root.get("aria-label") == described
    assert root.find("svg:title", NS).text == described
    assert ET.fromstring(board(position, title="the <usual> start")).find("svg:title", NS).text == "the <usual> start"
    picture = board(position, marks=["d3"])
    assert isinstance(picture, SvgImage) and isinstance(picture, str) and picture._repr_svg_() == picture
    assert flipstone.svg.board is board and flipstone.svg.DEFAULT_COLORS["lastmove"]


NOTEBOOK_CELL = """\
import flipstone
position = flipstone.Position.from_transcript("f5d6c3d3c4f4")
flipstone.svg.board(position, lastmove="f4", marks=["f6", "a1"])
"""


def test_a_notebook_run_headless_draws_the_picture_with_its_marks_and_a_graph(tmp_path, monkeypatch):
    nbformat = pytest.importorskip("nbformat")
    preprocessors = pytest.importorskip("nbconvert.preprocessors")
    monkeypatch.setenv("JUPYTER_PLATFORM_DIRS", "1")  # the paths Jupyter moves to, without its warning
    graph_cell = "flipstone.svg.graph(flipstone.review.review(position, 1))"
    notebook = nbformat.v4.new_notebook(cells=[nbformat.v4.new_code_cell(c) for c in (NOTEBOOK_CELL, graph_cell)])
    runner = preprocessors.ExecutePreprocessor(timeout=120, kernel_name="python3")
    runner.preprocess(notebook, {"metadata": {"path": str(tmp_path)}})
    (graph,) = notebook.cells[1].outputs
    assert ET.fromstring(graph.data["image/svg+xml"]).get("aria-label").startswith("The game's value over 6 moves")
    (output,) = notebook.cells[0].outputs
    assert output.output_type == "execute_result"
    picture = output.data["image/svg+xml"]
    ET.fromstring(picture)
    position = Position.from_transcript("f5d6c3d3c4f4")
    check_drawn(render(tmp_path, picture, "notebook"), position, ["f6", "a1"], "f4")


def test_a_graph_of_numbers_marks_the_mistakes_given_and_says_what_it_shows(tmp_path):
    from flipstone.svg import GRAPH_COLORS, graph

    picture = graph([0.5, -3, 100030, -100012], mistakes=[1], title="ann - bob")
    root = ET.fromstring(picture)
    assert root.find("svg:title", NS).text == root.get("aria-label") == "ann - bob"
    # A result counts its margin: the scale reaches the 30 discs, in steps of 8.
    assert {t.text for t in root.iter("{%s}text" % NS["svg"])} >= {"B+32", "W+32", "0"}
    assert len(root.findall("svg:circle", NS)) == 1
    image = render(tmp_path, picture)
    assert any(close(image.getpixel((x, y)), hex_rgb(GRAPH_COLORS["mistake"])) for x in range(600) for y in range(300))
    assert graph([])._repr_svg_().startswith("<svg")


@pytest.mark.parametrize(
    "moves, options, fault",
    [
        ("abc", {}, "moves must be a sequence"),
        ([1.0, float("nan")], {}, "move 2's value must be a finite number"),
        ([1.0], {"mistakes": [3]}, "a mistake is the index of a move, 0 to 0"),
        ([1.0], {"colors": {"paper": "#fff"}}, "colors['paper'] must be a colour for one of"),
        ([1.0], {"size": 0}, "size must be a positive whole number"),
    ],
)
def test_a_graph_refuses_what_it_cannot_draw(moves, options, fault):
    with pytest.raises(ValueError, match=re.escape(fault)):
        flipstone.svg.graph(moves, **options)
