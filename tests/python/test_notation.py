"""The package's helpers refuse bad input with a one-line ValueError; the docstring examples hold."""

import doctest

import pytest

import flipstone
import flipstone.engine
import flipstone.ggf
import flipstone.position
from flipstone import START, Move, format_board, move_name, parse_board


@pytest.mark.parametrize(
    "call, fault",
    [
        (lambda: move_name("d3"), "move 'd3' is text; give a (column, row) pair"),
        (lambda: move_name((3,)), "move (3,) is not a (column, row) pair"),
        (lambda: move_name(3), "move 3 is not a (column, row) pair"),
        (lambda: move_name((3.0, 2)), "move (3.0, 2) is not a (column, row) pair of ints"),
        (lambda: move_name(None), "move None is not a (column, row) pair"),
        (lambda: format_board(START, (3, 2)), "marks (3, 2) is one cell; give a list of (column, row) pairs"),
        (lambda: format_board(START, [3, 2, 1]), "mark 3 is not a (column, row) pair"),
        (lambda: format_board(START, ["d3"]), "mark 'd3' is text"),
        (lambda: format_board(START, [(8, 0)]), "mark (8, 0) is off the board"),
        (lambda: format_board(START, 5), "marks must be a list of (column, row) pairs, not int"),
        (lambda: format_board(None), "board must be 8 rows, not NoneType"),
        (lambda: format_board("." * 64), "board must be 8 rows, not str"),
        (lambda: format_board([[0] * 8] * 7 + [None]), "board row 8 must be 8 cells, not NoneType"),
        (lambda: parse_board(5), "a board is text or 8 strings of 8 cells, not int"),
        (lambda: parse_board(None), "a board is text or 8 strings of 8 cells, not NoneType"),
        (lambda: Move.parse(32), "a move name is text like 'd3', not int"),
    ],
)
def test_helpers_refuse_bad_input_with_a_one_line_value_error(call, fault):
    with pytest.raises(ValueError) as raised:
        call()
    assert fault in str(raised.value) and "\n" not in str(raised.value)


def test_helpers_take_moves_in_every_form():
    assert move_name(Move(3, 2)) == move_name([3, 2]) == "d3"
    assert format_board(START, [Move(3, 2)]) == format_board(START, [(3, 2)])


@pytest.mark.parametrize("module", [flipstone.position, flipstone.engine, flipstone.ggf])
def test_docstring_examples(module):
    assert doctest.testmod(module).failed == 0
