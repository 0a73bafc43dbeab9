"""The calls the engine refuses, in one table for the boundary, attack and
fuzz tests and the leak check's driver: `REFUSALS` for `minimax_moves`,
`CORE_REFUSALS` for the package's extension. No pytest here, so the leak
check can run it under a bare interpreter."""

from __future__ import annotations

import math
import types
from collections import Counter, OrderedDict, UserDict, UserList
from dataclasses import dataclass, field
from decimal import Decimal
from fractions import Fraction
from typing import Any, Callable

import _flipstone
from fixtures import MID22, START

INF = math.inf
INCOMPATIBLE = "incompatible function arguments"

Arguments = tuple[tuple[Any, ...], dict[str, Any]]


@dataclass(frozen=True)
class Refusal:
    """A refused call: what it is called, its arguments (a function gives
    fresh ones where one call spends them or they are large), the exception
    and a part of its message. `large` ones build millions of items."""

    id: str
    args: tuple[Any, ...] | Callable[[], tuple[Any, ...]]
    exc: type[Exception]
    part: str = INCOMPATIBLE
    kwargs: dict[str, Any] = field(default_factory=dict)
    large: bool = False

    def arguments(self) -> Arguments:
        return (self.args() if callable(self.args) else self.args), self.kwargs


def expect_refused(function: Callable[..., Any], args: tuple[Any, ...], kwargs: dict[str, Any],
                   exc: type[Exception], part: str) -> None:
    """Calls function(*args, **kwargs), which must raise `exc` saying `part`."""
    try:
        got = function(*args, **kwargs)
    except exc as e:
        if part not in str(e):
            raise AssertionError(f"{exc.__name__} without {part!r}: {e}") from e
        return
    raise AssertionError(f"not refused, returned {got!r}")


def refuse(case: Refusal) -> None:
    args, kwargs = case.arguments()
    expect_refused(_flipstone.minimax_moves, args, kwargs, case.exc, case.part)


def with_row(r: int, row: Any) -> list[Any]:
    board: list[Any] = [list(x) for x in START]
    board[r] = row
    return board


def with_cell(x: int, y: int, value: Any, rows: Callable[[list[Any]], Any] = list) -> list[Any]:
    board = [list(r) for r in START]
    board[y][x] = value
    return [rows(r) for r in board]


def endless(item: Any) -> Any:
    while True:
        yield item


class IntOnly:
    def __int__(self) -> int:
        return 1


class Index:
    def __init__(self, v: Any) -> None:
        self.v = v

    def __index__(self) -> Any:
        return self.v


def on_start(*rest: Any) -> tuple[Any, ...]:
    return (START, *rest)


ROWS = [tuple(r) for r in MID22]

# The boards start with the start position's rows, at depth 5, so a module
# that searched them anyway would leave a deeper entry for the start position.
REFUSALS: list[Refusal] = [
    # board shape and cell values
    Refusal("7 rows", (START[:7], 1, 5, -INF, INF), ValueError, "got 7 rows"),
    Refusal("9 rows", (START + [[0] * 8], 1, 5, -INF, INF), ValueError, "got 9 rows"),
    Refusal("7 rows tuple", (tuple(START[:7]), 1, 5, -INF, INF), ValueError, "got 7 rows"),
    Refusal("0 rows", ([], 1, 5, -INF, INF), ValueError, "got 0 rows"),
    Refusal("row of 7", (with_row(3, START[3][:7]), 1, 5, -INF, INF), ValueError, "row 3 has 7"),
    Refusal("row of 9", (with_row(3, START[3] + [0]), 1, 5, -INF, INF), ValueError, "row 3 has 9"),
    Refusal("row of 0", (with_row(7, []), 1, 5, -INF, INF), ValueError, "row 7 has 0"),
    Refusal("cell 3", (with_cell(2, 5, 3), 1, 5, -INF, INF), ValueError, "column 2, row 5"),
    Refusal("cell 3 UserList", (with_cell(2, 5, 3, UserList), 1, 5, -INF, INF), ValueError, "column 2, row 5"),
    Refusal("cell -1", (with_cell(7, 0, -1), 1, 5, -INF, INF), ValueError, "column 7, row 0"),
    Refusal("cell 2**31-1", (with_cell(0, 6, 2**31 - 1, tuple), 1, 5, -INF, INF), ValueError, "column 0, row 6"),
    Refusal("cell 0.0", (with_cell(0, 0, 0.0), 1, 5, -INF, INF), TypeError),
    Refusal("cell 0.0 tuple", (with_cell(0, 0, 0.0, tuple), 1, 5, -INF, INF), TypeError),
    Refusal("cell None", (with_cell(0, 0, None), 1, 5, -INF, INF), TypeError),
    Refusal("cell 2**31", (with_cell(0, 0, 2**31), 1, 5, -INF, INF), TypeError),
    Refusal("cell -2**31-1", (with_cell(0, 0, -2**31 - 1), 1, 5, -INF, INF), TypeError),
    Refusal("cell 2**64", (with_cell(0, 0, 2**64), 1, 5, -INF, INF), TypeError),
    Refusal("cell Fraction", (with_cell(0, 0, Fraction(5, 2)), 1, 2, -INF, INF), TypeError),
    Refusal("cell Decimal", (with_cell(0, 0, Decimal("1.9")), 1, 2, -INF, INF), TypeError),
    Refusal("cell complex", (with_cell(0, 0, 1 + 5j), 1, 2, -INF, INF), TypeError),
    Refusal("cell complex real", (with_cell(0, 0, 1 + 0j), 1, 2, -INF, INF), TypeError),
    Refusal("cell __int__ only", (with_cell(0, 0, IntOnly()), 1, 2, -INF, INF), TypeError),
    Refusal("cell index too big", (with_cell(0, 0, Index(2**31)), 1, 2, -INF, INF), TypeError),
    Refusal("cell index float", (with_cell(0, 0, Index(1.0)), 1, 2, -INF, INF), TypeError),
    # boards and rows that are not sequences of ints
    Refusal("board str", ("x" * 64, 1, 5, -INF, INF), TypeError),
    Refusal("board bytes", (b"\0" * 64, 1, 5, -INF, INF), TypeError),
    Refusal("board None", (None, 1, 5, -INF, INF), TypeError),
    Refusal("rows str", (["0" * 8] * 8, 1, 5, -INF, INF), TypeError),
    Refusal("row str", (with_row(0, "00000000"), 1, 5, -INF, INF), TypeError),
    Refusal("row bytes", (with_row(0, bytes(8)), 1, 5, -INF, INF), TypeError),
    Refusal("row None", (with_row(0, None), 1, 5, -INF, INF), TypeError),
    Refusal("board dict", (dict(enumerate(START)), 1, 5, -INF, INF), TypeError),
    # containers without an order
    *(Refusal(f"board {type(b).__name__}", (b, 1, 3, -INF, INF), TypeError) for b in [
        set(ROWS), frozenset(ROWS), dict.fromkeys(ROWS), dict.fromkeys(ROWS).keys(),
        dict(enumerate(ROWS)).values(), dict(enumerate(ROWS)).items(), OrderedDict(enumerate(ROWS)),
        UserDict(enumerate(ROWS)), Counter(ROWS), types.MappingProxyType(dict(enumerate(ROWS)))]),
    *(Refusal(f"row {type(r).__name__}", (with_row(7, r), 1, 3, -INF, INF), TypeError) for r in [
        set(range(8)), frozenset(range(8)), dict.fromkeys(range(8), 0), dict.fromkeys(range(8)).keys(),
        dict.fromkeys(range(8), 0).values(), OrderedDict.fromkeys(range(8), 0).values()]),
    # boards too big to read: refused at the ninth item
    Refusal("1000 rows", ([START[0]] * 1000, 1, 3, -INF, INF), ValueError, "got 9 rows or more"),
    Refusal("10**7 rows", lambda: ([START[0]] * 10**7, 1, 3, -INF, INF), ValueError, "got 9 rows or more",
            large=True),
    Refusal("ninth row junk", (START + [None], 1, 3, -INF, INF), ValueError, "got 9 rows or more"),
    Refusal("endless rows", lambda: (endless(START[0]), 1, 3, -INF, INF), ValueError, "got 9 rows or more"),
    Refusal("1000 cells", (START[:3] + [[0] * 1000] + START[4:], 1, 3, -INF, INF), ValueError,
            "row 3 has 9 or more"),
    Refusal("10**7 cells", lambda: (START[:7] + [[0] * 10**7], 1, 3, -INF, INF), ValueError,
            "row 7 has 9 or more", large=True),
    Refusal("endless cells", lambda: (START[:3] + [endless(0)] + START[4:], 1, 3, -INF, INF), ValueError,
            "row 3 has 9 or more"),
    Refusal("ninth cell junk", (START[:2] + [[0] * 8 + [None]] + START[3:], 1, 3, -INF, INF), ValueError,
            "row 2 has 9 or more"),
    # player and depth
    Refusal("player 0", on_start(0, 5, -INF, INF), ValueError, "player"),
    Refusal("player 3", on_start(3, 5, -INF, INF), ValueError, "player"),
    Refusal("player -1", on_start(-1, 5, -INF, INF), ValueError, "player"),
    Refusal("player 1.0", on_start(1.0, 5, -INF, INF), TypeError),
    Refusal("player 2**31", on_start(2**31, 5, -INF, INF), TypeError),
    Refusal("player Decimal", on_start(Decimal(1), 2, -INF, INF), TypeError),
    Refusal("player __int__ only", on_start(IntOnly(), 2, -INF, INF), TypeError),
    Refusal("depth -1", on_start(1, -1, -INF, INF), ValueError, "depth"),
    Refusal("depth -2**31", on_start(1, -2**31, -INF, INF), ValueError, "depth"),
    Refusal("depth -2**31-1", on_start(1, -2**31 - 1, -INF, INF), TypeError),
    Refusal("depth 5.0", on_start(1, 5.0, -INF, INF), TypeError),
    Refusal("depth Decimal 3.99", on_start(1, Decimal("3.99"), -INF, INF), TypeError),
    Refusal("depth Decimal 3", on_start(1, Decimal("3"), -INF, INF), TypeError),
    Refusal("depth Fraction 5/2", on_start(1, Fraction(5, 2), -INF, INF), TypeError),
    Refusal("depth Fraction 2", on_start(1, Fraction(4, 2), -INF, INF), TypeError),
    # window
    Refusal("alpha None", on_start(1, 5, None, INF), TypeError),
    Refusal("beta str", on_start(1, 5, -INF, "1"), TypeError),
    Refusal("alpha 10**400", on_start(1, 5, 10**400, INF), TypeError),
    # the call's shape
    Refusal("beta by keyword", on_start(1, 5, -INF), TypeError, kwargs={"beta": INF}),
    Refusal("all by keyword", (), TypeError,
            kwargs={"board": START, "player": 1, "depth": 5, "alpha": -INF, "beta": INF}),
    Refusal("4 arguments", on_start(1, 5, -INF), TypeError),
    Refusal("6 arguments", on_start(1, 5, -INF, INF, 0), TypeError),
    Refusal("no arguments", (), TypeError),
]

BLACK, WHITE = 0x0000000810000000, 0x0000001008000000  # the start position's masks
TABLE = tuple(range(64))
SEARCH = (BLACK, WHITE, 1, 2, 0.0, 0, 1 << 20, False, None, False, 1)


def core_refusals() -> list[tuple[str, str, tuple[Any, ...], type[Exception], str]]:
    """(id, function name in flipstone._core, arguments, exception, message part)."""
    return [
        ("legal_mask 1 argument", "legal_mask", (BLACK,), TypeError, "takes 2 arguments (1 given)"),
        ("legal_mask negative", "legal_mask", (-1, WHITE), OverflowError, ""),
        ("legal_mask 2**64", "legal_mask", (2**64, WHITE), OverflowError, ""),
        ("legal_mask str", "legal_mask", ("1", WHITE), TypeError, ""),
        ("flip_mask cell 64", "flip_mask", (BLACK, WHITE, 64), ValueError, "cell must be 0 to 63; got 64"),
        ("play turn 3", "play", (BLACK, WHITE, 3, 19), ValueError, "turn must be 1 or 2; got 3"),
        ("play 5 arguments", "play", (BLACK, WHITE, 1, 19, 0), TypeError, "takes 4 arguments (5 given)"),
        ("legal_moves short table", "legal_moves", (BLACK, WHITE, TABLE[:63]), ValueError, "64 items"),
        ("legal_moves list table", "legal_moves", (BLACK, WHITE, list(TABLE)), ValueError, "64 items"),
        ("rows None", "rows", (None, WHITE), TypeError, ""),
        ("perft depth -1", "perft", (BLACK, WHITE, -1), ValueError, "perft depth must be 0 or more; got -1"),
        ("perft str", "perft", (BLACK, WHITE, "1"), TypeError, ""),
        ("perft passes 1", "perft", (BLACK, WHITE, 1, 1), TypeError, "expected True or False"),
        ("perft own=", "perft", (WHITE, 1), TypeError, "perft() takes own, opp, depth and passes"),
        ("search turn 0", "search", (BLACK, WHITE, 0, *SEARCH[3:]), ValueError, "turn must be 1"),
        ("search overlap", "search", (BLACK, BLACK, *SEARCH[2:]), ValueError, "overlap"),
        ("search depth 0", "search", (*SEARCH[:3], 0, *SEARCH[4:]), ValueError, "depth must be at least 1"),
        ("search 10 arguments", "search", SEARCH[:10], TypeError, "takes 11 arguments (10 given)"),
        ("search depth 2**31", "search", (*SEARCH[:3], 2**31, *SEARCH[4:]), OverflowError, "32 bits"),
    ]
