"""flipstone._core, the engine's move rule on disc masks: perft counts and the literal rule."""

import ast
import inspect
import math
import random
import re
from pathlib import Path

import pytest

import _flipstone
import flipstone
from flipstone import Position, _core
from games import random_game
from reference import apply_move, legal_moves, undo_move

START = Position()

# Leaves below the start position; a forced pass is a ply, a finished game one leaf.
PERFT = [4, 12, 56, 244, 1396, 8200, 55092, 390216, 3005288, 24571284]


@pytest.mark.parametrize("depth, leaves", list(enumerate(PERFT, start=1)))
def test_perft_from_the_start_counts_passes_as_plies(depth, leaves):
    assert _core.perft(START.black, START.white, depth) == leaves


def test_perft_without_passes_agrees_up_to_the_first_pass():
    counts = [_core.perft(START.black, START.white, d, passes=False) for d in range(1, 10)]
    assert counts[:8] == PERFT[:8]
    # The first passes come at ply 9: the engine's rule has no child there.
    assert counts[8] < PERFT[8]


def reference_perft(board, side, depth, passes):
    """Leaves counted with the literal rule, cell by cell."""
    if depth == 0:
        return 1
    moves = legal_moves(board, side)
    if not moves:
        if not passes:
            return 0
        if not legal_moves(board, 3 - side):
            return 1  # a finished game is one leaf
        return reference_perft(board, 3 - side, depth - 1, passes)
    leaves = 0
    for x, y, flips in moves:
        apply_move(board, x, y, flips, side)
        leaves += reference_perft(board, 3 - side, depth - 1, passes)
        undo_move(board, x, y, flips, side)
    return leaves


def late_positions(count, seed):
    """Positions with 4 to 7 empty cells from random games, where passes and game ends are common."""
    rng = random.Random(seed)
    found = []
    while len(found) < count:
        game = random_game(rng)
        found += [p for p in game if 4 <= 64 - (p.black | p.white).bit_count() <= 7][:1]
    return found


def test_perft_matches_the_literal_rule_from_the_start():
    board = [list(row) for row in START.rows()]
    for depth in range(1, 5):
        assert _core.perft(START.black, START.white, depth, passes=False) == reference_perft(board, 1, depth, False)


def test_perft_matches_the_literal_rule_near_the_end():
    differ = 0
    for position in late_positions(20, seed=5):
        own, opp = (position.black, position.white) if position.turn == 1 else (position.white, position.black)
        board = [list(row) for row in position.rows()]
        for depth in (1, 3, 8):
            counts = [_core.perft(own, opp, depth, passes) for passes in (True, False)]
            assert counts == [reference_perft(board, position.turn, depth, passes) for passes in (True, False)]
            differ += counts[0] != counts[1]
    assert differ  # some branches pass or end early


def test_perft_refuses_a_negative_depth():
    with pytest.raises(ValueError, match="0 or more"):
        _core.perft(START.black, START.white, -1)


def test_the_classic_leaf_value_is_the_minimax_value_at_depth_0():
    # The minimax's side to move at a leaf has a move unless the game is over.
    rng = random.Random(9)
    positions = [p for _ in range(40) for p in random_game(rng)]
    for position in positions:
        leaf = position.pass_turn() if position.must_pass() else position
        _flipstone.init()
        value = _flipstone.minimax_moves(leaf.rows(), leaf.turn, 0, -math.inf, math.inf)["val"]
        assert _core.classic_leaf(position.black, position.white) == value, position


def parameters(function):
    try:
        return [(p.name, p.kind is p.POSITIONAL_ONLY) for p in inspect.signature(function).parameters.values()]
    except ValueError:  # pybind11 writes its signature as the first line of the docstring
        return [(name, False) for name in re.findall(r"(\w+):", function.__doc__.splitlines()[0])]


def test_the_stub_declares_every_function_with_its_parameters():
    stub = ast.parse((Path(flipstone.__file__).parent / "_core.pyi").read_text())
    declared = {
        f.name: [(a.arg, True) for a in f.args.posonlyargs] + [(a.arg, False) for a in f.args.args]
        for f in stub.body
        if isinstance(f, ast.FunctionDef)
    }
    functions = {name: f for name, f in vars(_core).items() if callable(f) and not isinstance(f, type) and not name.startswith("_")}
    assert declared == {name: parameters(f) for name, f in functions.items()}
