"""The package's helpers refuse bad input with a one-line ValueError; the docstring examples hold."""


import pytest

import flipstone
from fixtures import FIRST_MOVES, MIDGAME, MIDGAME_ROWS
from flipstone import START, Move, format_board, move_name, parse_board
from flipstone.notation import parse_transcript


@pytest.mark.parametrize(
    "call, fault",
    [
        (lambda: move_name((3,)), "move (3,) is not a (column, row) pair"),
        (lambda: move_name(3), "move 3 is not a (column, row) pair"),
        (lambda: move_name((3.0, 2)), "move (3.0, 2) is not a (column, row) pair of ints"),
        (lambda: move_name(None), "move None is not a (column, row) pair"),
        (lambda: format_board(START, [3, 2, 1]), "mark 3 is not a (column, row) pair"),
        (lambda: format_board(START, [(8, 0)]), "mark (8, 0) is off the board"),
        (lambda: format_board([[0] * 8] * 7 + [None]), "board row 8 must be 8 cells, not NoneType"),
        (lambda: parse_board(None), "a board is text or 8 strings of 8 cells, not NoneType"),
        (lambda: parse_board(["........"] * 9), "board must be 8 rows; got 9"),
        (lambda: parse_board("." * 63 + "?"), "board cell h8 is '?'"),
        (lambda: parse_transcript("f5d"), "odd number of characters"),
        (lambda: parse_transcript("f5," * 10**5 + "d"), "transcript 'f5,f5,f5,f5,f5,f5,f5,f5,f5,f5,f5,f5,... has an odd"),
        (lambda: parse_transcript("f5..d6"), "move 2, '..', is not a cell name"),
        (lambda: parse_transcript(b"f5"), "a transcript is text like 'f5d6c3', not bytes"),
    ],
)
def test_helpers_refuse_bad_input_with_a_one_line_value_error(call, fault):
    with pytest.raises(ValueError) as raised:
        call()
    assert fault in str(raised.value) and "\n" not in str(raised.value)


def test_helpers_take_moves_in_every_form():
    assert move_name(Move(3, 2)) == move_name([3, 2]) == move_name("D3") == "d3"
    assert format_board(START, [Move(3, 2)]) == format_board(START, [(3, 2)]) == format_board(START, ["d3"])


@pytest.mark.parametrize("text", ["f5d6c3", "F5 d6, c3", "f5;d6;c3", "\ufefff5d6c3", " f5,\td6 ,\nc3 ", "f5 D6c3"])
def test_transcripts_take_separators_between_moves(text):
    assert [str(m) for m in parse_transcript(text)] == ["f5", "d6", "c3"]





@pytest.mark.parametrize(
    "text",
    [
        "".join(MIDGAME_ROWS),
        "\n".join(MIDGAME_ROWS),
        "  " + "\n  ".join(MIDGAME_ROWS) + "\n",
        MIDGAME_ROWS,
        tuple(MIDGAME_ROWS),
        [" ".join(row) for row in MIDGAME_ROWS],
        "".join(MIDGAME_ROWS).lower(),
        "".join(MIDGAME_ROWS).replace("X", "B").replace("O", "w"),
    ],
    ids=["one-line", "lines", "indented", "rows", "row-tuple", "spaced-rows", "lower-case", "b-w-letters"],
)
def test_parse_board_forms(text):
    assert parse_board(text) == MIDGAME


@pytest.mark.parametrize(
    "text, fault",
    [
        ("", "64 cells (8 rows of 8); got 0"),
        ("." * 65, "got 65"),
        ("X" * 63 + "-", "cell h8 is '-'"),
        ("." * 10 + "2" + "." * 53, "cell c2 is '2'"),
        (MIDGAME_ROWS[:7], "8 rows; got 7"),
        (MIDGAME_ROWS + ["........"], "8 rows; got 9"),
        (MIDGAME_ROWS[:2] + ["..XXX"] + MIDGAME_ROWS[3:], "row 3 must have 8 cells; got 5"),
        ([b"........"] * 8, "row 1 is not text"),
    ],
)
def test_parse_board_faults(text, fault):
    with pytest.raises(ValueError) as raised:
        parse_board(text)
    message = str(raised.value)
    assert fault in message
    assert "\n" not in message


def test_start_and_its_format():
    assert parse_board(["........"] * 3 + ["...OX...", "...XO..."] + ["........"] * 3) == [list(r) for r in START]
    assert format_board(START, marks=[(3, 2), (0, 7)]) == "\n".join(
        [
            "  a b c d e f g h",
            "1 . . . . . . . . 1",
            "2 . . . . . . . . 2",
            "3 . . . * . . . . 3",
            "4 . . . O X . . . 4",
            "5 . . . X O . . . 5",
            "6 . . . . . . . . 6",
            "7 . . . . . . . . 7",
            "8 * . . . . . . . 8",
            "  a b c d e f g h",
        ]
    )


@pytest.mark.parametrize(
    "board",
    [
        START[:7],
        [list(r) for r in START[:7]] + [[0] * 7],
        [[0] * 8] * 7 + [[0] * 7 + [3]],
        [[0] * 8] * 7 + [[0] * 7 + [1.0]],
    ],
    ids=["seven-rows", "short-row", "cell-3", "float-cell"],
)
def test_format_board_refuses_what_the_engine_refuses(board):
    with pytest.raises(ValueError):
        format_board(board)


@pytest.mark.parametrize(
    "move, name",
    [*((m, n) for n, m in FIRST_MOVES), ((0, 0), "a1"), ((7, 0), "h1"), ((0, 7), "a8"), ((7, 7), "h8")],
)
def test_move_name(move, name):
    assert move_name(move) == name


@pytest.mark.parametrize("move", [(8, 0), (0, 8), (-1, 3), (3, -1)])
def test_move_name_off_the_board(move):
    with pytest.raises(ValueError):
        move_name(move)
