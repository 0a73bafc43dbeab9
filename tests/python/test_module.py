"""The module's Python surface: its two functions, the result dict, the
argument forms that must be equivalent, and the process-wide state (keys and
table) as callers observe it across calls, init() and re-imports; and the
refusals of the package's extension, flipstone._core."""

import array
import copy
import importlib
import math
import sys
from collections import UserList

import pytest

import _flipstone
from child import run_child
from fixtures import MID22, MID34, START, parse
from flipstone import _core
from refusals import core_refusals, expect_refused

INF = math.inf


# After black's (3, 2) from the start position.
AFTER_D3 = parse("........ ........ ...X.... ...XX... ...XO... ........ ........ ........")
ALL_BLACK = [[1] * 8 for _ in range(8)]


def fresh(*args):
    """The call's result on an empty table."""
    _flipstone.init()
    return _flipstone.minimax_moves(*args)


def test_module_has_exactly_its_two_functions():
    assert [n for n in dir(_flipstone) if not n.startswith("__")] == ["init", "minimax_moves"]
    assert callable(_flipstone.init) and callable(_flipstone.minimax_moves)
    assert _flipstone.__doc__ is None


@pytest.mark.parametrize("case", core_refusals(), ids=lambda c: c[0])
def test_the_package_extension_refuses_with_a_python_error(case):
    _, name, args, exc, part = case
    expect_refused(getattr(_core, name), args, {}, exc, part)


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((None,), {}), ((), {"seed": 1})])
def test_init_returns_none_and_refuses_arguments(args, kwargs):
    assert _flipstone.init() is None
    with pytest.raises(TypeError):
        _flipstone.init(*args, **kwargs)


def test_first_call_after_import_in_fresh_process():
    calls = [(START, 1, 3, -INF, INF), (AFTER_D3, 2, 4, -50.0, 50.0)]
    child = run_child(
        "from math import inf\nimport _flipstone\n"
        f"print(repr([_flipstone.minimax_moves(*c) for c in {calls!r}]))\n")
    _flipstone.init()
    assert child.strip() == repr([_flipstone.minimax_moves(*c) for c in calls])


@pytest.mark.parametrize("board, player, expected", [
    (START, 1, 0.0),
    (START, 2, 0.0),
    (AFTER_D3, 2, -35.53583333333333),
    (ALL_BLACK, 2, 100064.0),  # no move for the side: a finished game
])
@pytest.mark.parametrize("window", [(-INF, INF), (5.0, 5.0), (math.nan, math.nan)])
def test_depth_zero_is_the_static_value(board, player, expected, window):
    assert _flipstone.minimax_moves(board, player, 0, *window) == {"moves": [], "val": expected}


@pytest.mark.parametrize("board", [START, AFTER_D3, MID22, MID34])
@pytest.mark.parametrize("player", [1, 2])
def test_depth_zero_matches_reference_evaluate(board, player):
    reference = pytest.importorskip("reference")
    got = _flipstone.minimax_moves(board, player, 0, -INF, INF)
    assert got == {"moves": [], "val": reference.evaluate(board, player)}


@pytest.mark.parametrize("args, expected", [
    ((START, 1, 0, -INF, INF), {"moves": [], "val": 0.0}),
    ((ALL_BLACK, 1, 3, -INF, INF), {"moves": [], "val": 100064.0}),
    # All four opening moves tie; row-major order tells column-first from row-first.
    ((START, 1, 1, -INF, INF), {"moves": [(3, 2), (2, 3), (5, 4), (4, 5)], "val": -35.53583333333333}),
])
def test_result_dict_shape(args, expected):
    got = fresh(*args)
    assert got == expected
    assert type(got) is dict and list(got) == ["moves", "val"]
    assert type(got["val"]) is float
    assert type(got["moves"]) is list
    assert all(type(m) is tuple and len(m) == 2 and all(type(c) is int for c in m) for m in got["moves"])


class RowList(list):
    pass


def as_tuples(board):
    return tuple(tuple(row) for row in board)


@pytest.mark.parametrize("form", [
    as_tuples,
    lambda b: [tuple(row) for row in b],
    lambda b: tuple(list(row) for row in b),
    lambda b: UserList(UserList(row) for row in b),
    lambda b: [array.array("i", row) for row in b],
    lambda b: RowList(RowList(row) for row in b),
], ids=["tuple-of-tuples", "list-of-tuples", "tuple-of-lists", "userlist", "array-rows", "list-subclass"])
@pytest.mark.parametrize("args", [
    (START, 1, 4, -INF, INF),
    (MID22, 2, 3, -30.0, 10.0),
])
def test_board_forms_are_equivalent(form, args):
    board, *rest = args
    assert fresh(form(board), *rest) == fresh(board, *rest)


@pytest.mark.parametrize("int_window, float_window", [
    ((-30, 10), (-30.0, 10.0)),
    ((0, 0), (0.0, 0.0)),
    ((-10**6, 10**6), (-1e6, 1e6)),
    ((7, -7), (7.0, -7.0)),
])
def test_int_bounds_behave_like_float_bounds(int_window, float_window):
    for board, player in [(MID22, 1), (MID34, 2)]:
        assert fresh(board, player, 3, *int_window) == fresh(board, player, 3, *float_window)


def test_infinite_bounds_accepted():
    # A window wider than any value gives the full-window result.
    assert fresh(MID22, 1, 3, -INF, INF) == fresh(MID22, 1, 3, -1e300, 1e300)


@pytest.mark.parametrize("make", [lambda b: copy.deepcopy(b), as_tuples, lambda b: UserList(UserList(r) for r in b)])
def test_caller_board_is_unchanged(make):
    board = make(MID34)
    before = copy.deepcopy(board)
    _flipstone.init()
    _flipstone.minimax_moves(board, 1, 4, -INF, INF)
    assert board == before
    assert [list(r) for r in board] == MID34


@pytest.mark.parametrize("args", [
    (START, 1, 3, -INF, INF),
    (MID22, 1, 3, -20.0, -19.0),  # narrow window: a bound entry
    (MID22, 2, 3, 4.0, 4.0),      # closed window
])
def test_repeated_call_is_answered_alike(args):
    first = fresh(*args)
    assert _flipstone.minimax_moves(*args) == first


def test_shallower_call_after_deeper_is_answered_from_table():
    deep = fresh(START, 1, 4, -INF, INF)
    shallow = fresh(START, 1, 2, -INF, INF)
    assert deep["val"] != shallow["val"]  # otherwise the test shows nothing

    _flipstone.init()
    assert _flipstone.minimax_moves(START, 1, 4, -INF, INF) == deep
    assert _flipstone.minimax_moves(START, 1, 2, -INF, INF) == deep
    _flipstone.init()
    assert _flipstone.minimax_moves(START, 1, 2, -INF, INF) == shallow
    # A deeper call than the stored entry searches again.
    assert _flipstone.minimax_moves(START, 1, 4, -INF, INF) == deep


@pytest.mark.parametrize("args", [
    (START, 1, 5, -INF, INF),
    (AFTER_D3, 2, 5, -INF, INF),
    (MID22, 1, 4, -15.0, 15.0),
    (MID34, 2, 4, math.nan, math.nan),
])
def test_result_does_not_depend_on_keys(args):
    assert repr(fresh(*args)) == repr(fresh(*args))


def test_reimport_keeps_module_keys_and_table():
    deep = fresh(START, 1, 4, -INF, INF)
    import _flipstone as again
    assert again is _flipstone
    saved = sys.modules.pop("_flipstone")
    try:
        reloaded = importlib.import_module("_flipstone")
    finally:
        sys.modules["_flipstone"] = saved
    assert reloaded is _flipstone
    # New keys or a cleared table would make this search on its own.
    assert _flipstone.minimax_moves(START, 1, 2, -INF, INF) == deep


def test_subinterpreters_refuse_the_module():
    # The engine's state is process-wide, so only the main interpreter may load it.
    interpreters = pytest.importorskip("concurrent.interpreters")
    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.ExecutionFailed, match="does not support loading in subinterpreters"):
            interp.exec(f"import sys; sys.path[:0] = {sys.path!r}; import _flipstone")
    finally:
        interp.close()
