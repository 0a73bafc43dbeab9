"""One reading rule at every entry point: the same move, board and side forms are taken or refused alike.

A bad value is a ValueError only; a value of the wrong type is also a
TypeError. Nothing is read past the ninth row or cell, or the 65th mark.
"""

import itertools

import pytest

from flipstone import START, Move, Position, format_board, move_name, parse_board, svg
from flipstone.errors import WrongTypeError

try:
    import numpy as np
except ImportError:  # the debug interpreter's venv
    np = None

VALUE, TYPE = "value", "type"


def endless(item, most=100):
    """`item` again and again; a reader that takes more than `most` of them fails the test instead of filling memory."""
    for _ in range(most):
        yield item
    raise AssertionError(f"read past {most} items")


def refusal(call):
    with pytest.raises(ValueError) as raised:
        call()
    message = str(raised.value)
    assert "\n" not in message and len(message) < 200, message
    return (TYPE if isinstance(raised.value, TypeError) else VALUE), message


MOVE_ENTRIES = {
    "play": lambda m: Position().play(m),
    "flips": lambda m: Position().flips(m),
    "is_legal": lambda m: Position().is_legal(m),
    "move_name": move_name,
    "format_board marks": lambda m: format_board(START, [m]),
    "svg marks": lambda m: svg.board(Position(), marks=[m]),
    "svg lastmove": lambda m: svg.board(Position(), lastmove=m),
}


def numpy_moves():
    if np is None:
        return []
    return [np.array([3, 2]), (np.int64(3), np.uint8(2)), np.array([3, 2], dtype=np.int16)]


@pytest.mark.parametrize("entry", MOVE_ENTRIES)
@pytest.mark.parametrize("move", ["d3", " D3 ", (3, 2), [3, 2], Move(3, 2), range(3, 1, -1), *numpy_moves()], ids=repr)
def test_every_entry_point_takes_every_move_form(entry, move):
    assert MOVE_ENTRIES[entry](move) == MOVE_ENTRIES[entry](Move(3, 2))


def numpy_bad_moves():
    if np is None:
        return []
    return [(np.array(5), TYPE, "not a (column, row) pair"), (np.array([3.0, 2.0]), TYPE, "pair of ints")]


BAD_MOVES = [
    ({3, 2}, TYPE, "is a set, which has no order"),
    (frozenset({(3, 2)}), TYPE, "is a set"),
    ({3: 2}, TYPE, "is a mapping"),
    (Move(3.0, 2.0), TYPE, "pair of ints"),
    ((3, 2.0), TYPE, "pair of ints"),
    ((True, 2), TYPE, "pair of ints"),
    (3, TYPE, "not a (column, row) pair"),
    (None, TYPE, ""),
    (b"d3", TYPE, "is text"),
    ((3,), VALUE, "not a (column, row) pair"),
    ((3, 2, 1), VALUE, "not a (column, row) pair"),
    (itertools.repeat(3), VALUE, "not a (column, row) pair"),
    ((9, 9), VALUE, "off the board"),
    (Move(8, 0), VALUE, "off the board"),
    (Move(-1, 0), VALUE, "off the board"),
    ("z9", VALUE, "not a cell name a1 to h8"),
    ("d3" * 10**6, VALUE, "not a cell name a1 to h8"),
    *numpy_bad_moves(),
]


@pytest.mark.parametrize("entry", MOVE_ENTRIES)
@pytest.mark.parametrize("move, kind, fault", BAD_MOVES, ids=[repr(m)[:20] for m, _, _ in BAD_MOVES])
def test_every_entry_point_refuses_a_bad_move_alike(entry, move, kind, fault):
    if entry == "svg lastmove" and move is None:
        return  # no last move
    found_kind, message = refusal(lambda: MOVE_ENTRIES[entry](move))
    assert (found_kind, fault in message) == (kind, True), message


BOARD_ENTRIES = {
    "from_rows": lambda rows: Position.from_rows(rows).rows(),
    "format_board": format_board,
}


def numpy_boards():
    if np is None:
        return []
    return [np.array(START, dtype=np.int8), list(np.array(START)), np.array(START, dtype=object)]


@pytest.mark.parametrize("entry", BOARD_ENTRIES)
@pytest.mark.parametrize("rows", [
    lambda: START, lambda: [list(r) for r in START], lambda: (iter(r) for r in START), lambda: map(tuple, START),
    *[lambda board=board: board for board in numpy_boards()],
], ids=["tuples", "lists", "generator", "map", *["numpy"] * len(numpy_boards())])
def test_every_board_entry_point_takes_rows_in_order(entry, rows):
    assert BOARD_ENTRIES[entry](rows()) == BOARD_ENTRIES[entry](START)


def numpy_bad_boards():
    if np is None:
        return []
    return [
        (np.array(5), TYPE, "board must be 8 rows, not array(5)"),
        (np.zeros((8, 8), dtype=float), TYPE, "cells must be the ints 0, 1 or 2"),
        (np.zeros((9, 8), dtype=int), VALUE, "board must be 8 rows; got 9"),
    ]


BAD_BOARDS = [
    (frozenset(START), TYPE, "board must be 8 rows in order, not a set"),
    ([set(r) for r in START], TYPE, "board row 1 must be 8 cells in order, not a set"),
    ({n: r for n, r in enumerate(START)}, TYPE, "board must be 8 rows in order, not a mapping"),
    ("." * 64, TYPE, "board must be 8 rows, not str"),
    (None, TYPE, "board must be 8 rows, not NoneType"),
    (endless((0,) * 8), VALUE, "board must be 8 rows; got more"),
    ([endless(0)] * 8, VALUE, "board row 1 must be 8 cells; got more"),
    (START[:7], VALUE, "board must be 8 rows; got 7"),
    ([*START[:7], (0,) * 9], VALUE, "board row 8 must be 8 cells; got 9"),
    ([*START[:7], (0,) * 7 + (3,)], VALUE, "cell h8 is 3"),
    ([*START[:7], (0,) * 7 + (1.0,)], TYPE, "cell h8 is 1.0"),
    ([*START[:7], (0,) * 7 + (True,)], TYPE, "cell h8 is True"),
    *numpy_bad_boards(),
]


@pytest.mark.parametrize("entry", BOARD_ENTRIES)
@pytest.mark.parametrize("rows, kind, fault", BAD_BOARDS, ids=[repr(b)[:20] for b, _, _ in BAD_BOARDS])
def test_every_board_entry_point_refuses_a_bad_board_alike(entry, rows, kind, fault):
    if isinstance(rows, list) and rows and hasattr(rows[0], "__next__"):
        rows = [endless(0) for _ in range(8)]  # each entry point gets fresh iterators
    elif hasattr(rows, "__next__"):
        rows = endless((0,) * 8)
    found_kind, message = refusal(lambda: BOARD_ENTRIES[entry](rows))
    assert (found_kind, fault in message) == (kind, True), message


TEXT_ENTRIES = {
    "parse_board": parse_board,
    "from_text": lambda text: Position.from_text(text).rows(),
}


@pytest.mark.parametrize("entry", TEXT_ENTRIES)
@pytest.mark.parametrize("text, kind, fault", [
    (lambda: endless("........"), VALUE, "board must be 8 rows; got more"),
    (lambda: frozenset(["........"] * 8), TYPE, "not a set"),
    (lambda: 5, TYPE, "a board is text or 8 strings of 8 cells, not int"),
    (lambda: ["........"] * 7 + [8], TYPE, "board row 8 is not text but int"),
], ids=["endless", "set", "int", "row-int"])
def test_board_text_is_read_by_the_same_rule(entry, text, kind, fault):
    found_kind, message = refusal(lambda: TEXT_ENTRIES[entry](text()))
    assert (found_kind, fault in message) == (kind, True), message


@pytest.mark.parametrize("entry", TEXT_ENTRIES)
@pytest.mark.parametrize("text", [
    "\ufeff" + "." * 27 + "OX......XO" + "." * 27,
    ["\ufeff........"] * 1 + ["........"] * 2 + ["...OX...", "...XO..."] + ["........"] * 3,
], ids=["text", "rows"])
def test_a_byte_order_mark_is_read_past(entry, text):
    assert TEXT_ENTRIES[entry](text) == TEXT_ENTRIES[entry]("." * 27 + "OX......XO" + "." * 27)


SIDE_ENTRIES = {
    "from_rows": lambda turn: Position.from_rows(START, turn).turn,
    "from_masks": lambda turn: Position.from_masks(Position().black, Position().white, turn).turn,
}


@pytest.mark.parametrize("entry", SIDE_ENTRIES)
@pytest.mark.parametrize("turn, kind, fault", [
    (3, VALUE, "turn must be 1 (black) or 2 (white); got 3"),
    (0, VALUE, "got 0"),
    (1.0, TYPE, "not float 1.0"),
    (True, TYPE, "not bool True"),
    (complex(1), TYPE, "not complex"),
    ("black", TYPE, "not str 'black'"),
    (None, TYPE, "not NoneType"),
])
def test_every_side_entry_point_reads_a_side_alike(entry, turn, kind, fault):
    found_kind, message = refusal(lambda: SIDE_ENTRIES[entry](turn))
    assert (found_kind, fault in message) == (kind, True), message
    assert SIDE_ENTRIES[entry](2) == 2
    if np is not None:
        assert SIDE_ENTRIES[entry](np.int8(2)) == 2


@pytest.mark.parametrize("call, kind, fault", [
    (lambda: str(Move(-1, 0)), VALUE, "off the board and has no name"),
    (lambda: str(Move(3, 8)), VALUE, "off the board and has no name"),
    (lambda: str(Move(3.0, 2.0)), TYPE, "column and row must be ints"),
    (lambda: Move.from_cell(64), VALUE, "cell 64 is off the board"),
    (lambda: Move.from_cell(-1), VALUE, "cell -1 is off the board"),
    (lambda: Move.from_cell(1.5), TYPE, "a cell is an int 0 to 63, not float"),
    (lambda: Move.from_cell(True), TYPE, "not bool"),
    (lambda: Move.parse(32), TYPE, "a move name is text like 'd3', not int"),
    (lambda: Position.from_transcript("f5", START), TYPE, "start must be a Position, not tuple"),
    (lambda: Position.from_transcript(["f5"]), TYPE, "a transcript is text like 'f5d6c3', not list"),
    (lambda: Position.from_masks(True, 0), TYPE, "black disc mask is bool"),
    (lambda: Position.from_masks(1.0, 0), TYPE, "black disc mask is float"),
    (lambda: Position.from_masks(-1, 0), VALUE, "not a 64-bit mask"),
    (lambda: format_board(START, endless((0, 0))), VALUE, "marks must be at most 64 moves"),
    (lambda: svg.board(Position(), marks=endless((0, 0))), VALUE, "marks must be at most 64 moves"),
    (lambda: format_board(START, (3, 2)), VALUE, "marks (3, 2) is one cell"),
    (lambda: svg.board(Position(), marks=(3, 2)), VALUE, "marks (3, 2) is one cell"),
    (lambda: format_board(START, "d3"), TYPE, "marks must be a list of moves"),
    (lambda: svg.board(Position(), marks=5), TYPE, "marks must be a list of moves"),
])
def test_moves_cells_masks_and_marks_by_the_rule(call, kind, fault):
    found_kind, message = refusal(call)
    assert (found_kind, fault in message) == (kind, True), message


def test_marks_may_come_in_any_collection_and_a_move_by_name_is_legal():
    assert format_board(START, {"d3", (2, 3)}) == format_board(START, [(2, 3), Move(3, 2)])
    assert svg.board(Position(), marks={"d3"}) == svg.board(Position(), marks=["d3"])
    legal = Position().legal_moves()
    assert [Position().is_legal(str(m)) for m in legal] == [True] * 4
    assert [n for n in range(64) if Position().is_legal(Move.from_cell(n))] == [m.cell for m in legal]


def test_the_wrong_type_error_is_both_kinds():
    assert issubclass(WrongTypeError, TypeError) and issubclass(WrongTypeError, ValueError)
