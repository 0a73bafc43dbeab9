"""Inputs and situations that were found to break the module when it was
attacked on purpose: exhausted memory at a thread's first call, values that
would be truncated, containers without an order, boards too big to read, the
caller's own exceptions, and a legacy subinterpreter's import. Every refusal
must leave keys and table as they were."""

import contextlib
import math
import operator
import types
from collections import Counter, OrderedDict, UserDict
from decimal import Decimal
from fractions import Fraction

import pytest

import _flipstone
from child import run_child
from reference import parse_board as parse

INF = math.inf
INCOMPATIBLE = "incompatible function arguments"

START = parse("........ ........ ........ ...OX... ...XO... ........ ........ ........")
MID22 = parse(".X...X.. .X.O.XO. .XOO.OO. ..OXOXX. ..OOOX.. .....OX. ........ ........")
MID28 = parse("OX...XX. OO.O.XX. .OOO.XX. ..OXXXX. ..OXOOX. ..X..OXX ........ ........")


@contextlib.contextmanager
def table_kept():
    """The block's refusal must leave keys and table alone: the shallow call
    afterwards is answered from the deep entry only if it survived under
    unchanged keys."""
    _flipstone.init()
    deep = _flipstone.minimax_moves(START, 1, 4, -INF, INF)
    yield
    assert _flipstone.minimax_moves(START, 1, 2, -INF, INF) == deep


def with_cell(value, board=START, x=0, y=0):
    rows = [list(r) for r in board]
    rows[y][x] = value
    return rows


def refused(args, exc=TypeError, part=INCOMPATIBLE):
    with table_kept():
        with pytest.raises(exc) as info:
            _flipstone.minimax_moves(*args)
        assert part in str(info.value)


# --- 1. exhausted memory at a thread's first call ------------------------------

# The thread is started before memory runs out and calls the module for the
# first time after. The main thread fills the address space left under the
# limit, and the thread fills what its own allocator arena still holds, so
# that the C++ runtime cannot allocate that thread's exception state either.
FIRST_CALL_CHILD = """
import ctypes, resource, threading, _flipstone
from math import inf
libc = ctypes.CDLL(None)
libc.malloc.restype, libc.malloc.argtypes = ctypes.c_void_p, [ctypes.c_size_t]
go, seen = threading.Event(), [None]
board, player = {board!r}, {player}

def first_call():
    # Nothing here may need memory of its own before the call: the list
    # slot is there already, and a ctypes call that fails ends the filling.
    mm = _flipstone.minimax_moves
    go.wait()
    size = 4096
    try:
        while size:
            if not libc.malloc(size):
                size //= 2
    except MemoryError:
        pass
    try:
        mm(board, player, 9, -inf, inf)
        seen[0] = "result"
    except MemoryError:
        seen[0] = "MemoryError"
    except ValueError:
        seen[0] = "ValueError"

thread = threading.Thread(target=first_call)
thread.start()
with open("/proc/self/status") as status:
    vm = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
# Filled in place: a list that grows while memory runs out trips an assertion
# of the debug interpreter's own.
hold, held, size = [None] * 100000, 0, 2**26
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm + 64 * 2**20, hard))
while size and held < len(hold):
    try:
        hold[held] = bytearray(size)
        held += 1
    except MemoryError:
        size //= 2
go.set()
thread.join()
del hold
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
_flipstone.init()
print(seen[0])
print(_flipstone.minimax_moves(board, 1, 3, -inf, inf))
"""


@pytest.mark.address_limit
@pytest.mark.parametrize("player, outcomes", [(1, ["MemoryError"]), (3, ["ValueError", "MemoryError"])])
def test_first_call_of_a_thread_in_exhausted_memory_raises(player, outcomes):
    out = run_child(FIRST_CALL_CHILD.format(board=MID22, player=player))
    _flipstone.init()
    expected = _flipstone.minimax_moves(MID22, 1, 3, -INF, INF)
    seen, after = out.strip().split("\n")
    assert seen in outcomes
    assert after == repr(expected)


# --- 2. values that would be truncated -------------------------------------------

class IntOnly:
    def __int__(self):
        return 1


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("args", [
    pytest.param((START, 1, Decimal("3.99"), -INF, INF), id="depth-Decimal-3.99"),
    pytest.param((START, 1, Decimal("3"), -INF, INF), id="depth-Decimal-3"),
    pytest.param((START, 1, Fraction(5, 2), -INF, INF), id="depth-Fraction-5/2"),
    pytest.param((START, 1, Fraction(4, 2), -INF, INF), id="depth-Fraction-2"),
    pytest.param((START, 1, 3.0, -INF, INF), id="depth-float"),
    pytest.param((START, Decimal(1), 2, -INF, INF), id="player-Decimal"),
    pytest.param((START, IntOnly(), 2, -INF, INF), id="player-__int__-only"),
    pytest.param((with_cell(Fraction(5, 2)), 1, 2, -INF, INF), id="cell-Fraction"),
    pytest.param((with_cell(Decimal("1.9")), 1, 2, -INF, INF), id="cell-Decimal"),
    pytest.param((with_cell(1 + 5j), 1, 2, -INF, INF), id="cell-complex"),
    pytest.param((with_cell(1 + 0j), 1, 2, -INF, INF), id="cell-complex-real"),
    pytest.param((with_cell(IntOnly()), 1, 2, -INF, INF), id="cell-__int__-only"),
    pytest.param((with_cell(Index(2**31)), 1, 2, -INF, INF), id="cell-index-too-big"),
    pytest.param((with_cell(Index(1.0)), 1, 2, -INF, INF), id="cell-index-returns-float"),
])
def test_non_integers_are_refused(args):
    refused(args)


@pytest.mark.parametrize("cell, player, depth", [(True, True, Index(3)), (Index(2), Index(2), True)])
def test_ints_and_index_objects_are_taken(cell, player, depth):
    _flipstone.init()
    want = _flipstone.minimax_moves(with_cell(operator.index(cell)), operator.index(player), operator.index(depth),
                                    -INF, INF)
    _flipstone.init()
    assert _flipstone.minimax_moves(with_cell(cell), player, depth, -INF, INF) == want


# --- 3. containers without an order ------------------------------------------------

ROWS = [tuple(r) for r in MID22]
ROW_SETS = [
    set(ROWS), frozenset(ROWS), dict.fromkeys(ROWS), dict.fromkeys(ROWS).keys(),
    dict(enumerate(ROWS)).values(), dict(enumerate(ROWS)).items(), OrderedDict(enumerate(ROWS)),
    UserDict(enumerate(ROWS)), Counter(ROWS), types.MappingProxyType(dict(enumerate(ROWS))),
]


@pytest.mark.parametrize("board", ROW_SETS, ids=lambda b: type(b).__name__)
def test_unordered_boards_are_refused(board):
    refused((board, 1, 3, -INF, INF))


@pytest.mark.parametrize("row", [
    set(range(8)), frozenset(range(8)), dict.fromkeys(range(8), 0), dict.fromkeys(range(8)).keys(),
    dict.fromkeys(range(8), 0).values(), OrderedDict.fromkeys(range(8), 0).values(),
], ids=lambda r: type(r).__name__)
def test_unordered_rows_are_refused(row):
    board = [list(r) for r in START]
    board[7] = row
    refused((board, 1, 3, -INF, INF))


# --- 4. boards too big to read -----------------------------------------------------

class Counted:
    """A sequence of `length` items, item i being get(i), that counts the
    items it hands out; its length is whatever it claims."""

    def __init__(self, get, length, claims=None):
        self.get, self.length, self.served = get, length, 0
        self.claims = length if claims is None else claims

    def __len__(self):
        return self.claims

    def __getitem__(self, i):
        if i >= self.length:
            raise IndexError(i)
        self.served += 1
        return self.get(i)


def endless(item):
    while True:
        yield item


@pytest.mark.parametrize("board, part", [
    pytest.param([START[0]] * 10**7, "got 9 rows or more", id="10**7 rows"),
    pytest.param(START + [None], "got 9 rows or more", id="ninth row junk"),
    pytest.param(endless(START[0]), "got 9 rows or more", id="endless rows"),
    pytest.param(START[:7] + [[0] * 10**7], "row 7 has 9 or more", id="10**7 cells"),
    pytest.param(START[:3] + [endless(0)] + START[4:], "row 3 has 9 or more", id="endless cells"),
    pytest.param(START[:2] + [[0] * 8 + [None]] + START[3:], "row 2 has 9 or more", id="ninth cell junk"),
])
def test_oversized_boards_are_refused_after_nine_items(board, part):
    refused((board, 1, 3, -INF, INF), ValueError, part)


def test_no_more_than_a_ninth_row_and_cell_are_read():
    row = Counted(lambda c: 0, 10**9)
    rows = Counted(lambda r: row, 10**9)
    refused((rows, 1, 3, -INF, INF), ValueError, "got 9 rows or more")
    assert (rows.served, row.served) == (9, 0)
    board = Counted(lambda r: row, 8)
    refused((board, 1, 3, -INF, INF), ValueError, "row 0 has 9 or more")
    assert (board.served, row.served) == (8, 9)


@pytest.mark.parametrize("claims", [2**62, -1, 0, 7, 9, 10**30])
def test_a_length_that_lies_is_never_used(claims):
    class Lying(list):
        def __len__(self):
            return claims

    _flipstone.init()
    want = _flipstone.minimax_moves(MID22, 2, 3, -INF, INF)
    boards = [Lying(Lying(r) for r in MID22),
              Counted(lambda r: Counted(MID22[r].__getitem__, 8, claims), 8, claims)]
    for board in boards:
        _flipstone.init()
        assert _flipstone.minimax_moves(board, 2, 3, -INF, INF) == want
    refused((Lying(START + [START[0]]), 1, 3, -INF, INF), ValueError, "got 9 rows or more")


# --- 5. the caller's own exceptions -------------------------------------------------

class Raises:
    """Raises `exc` from every conversion the module may ask of it."""

    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc

    def __float__(self):
        raise self.exc

    def __iter__(self):
        raise self.exc

    def __len__(self):
        return 8

    def __getitem__(self, i):
        raise self.exc


def raising_rows(exc):
    yield START[0]
    raise exc


PLACES = {
    "cell": lambda v: (with_cell(v, x=5, y=6), 1, 3, -INF, INF),
    "row": lambda v: (START[:4] + [v] + START[5:], 1, 3, -INF, INF),
    "board": lambda v: (v, 1, 3, -INF, INF),
    "board-iterator": lambda v: (raising_rows(v.exc), 1, 3, -INF, INF),
    "player": lambda v: (START, v, 3, -INF, INF),
    "depth": lambda v: (START, 1, v, -INF, INF),
    "alpha": lambda v: (START, 1, 3, v, INF),
    "beta": lambda v: (START, 1, 3, -INF, v),
}


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("exc_type", [KeyboardInterrupt, SystemExit, MemoryError, RuntimeError, ZeroDivisionError])
def test_the_callers_own_exceptions_pass_through(place, exc_type):
    exc = exc_type("raised by the caller")
    with table_kept():
        with pytest.raises(exc_type) as info:
            _flipstone.minimax_moves(*PLACES[place](Raises(exc)))
    assert info.value is exc


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("exc_type", [TypeError, ValueError, OverflowError])
def test_errors_that_say_the_value_does_not_convert_are_refusals(place, exc_type):
    refused(PLACES[place](Raises(exc_type("raised by the caller"))))


# --- 7. a legacy subinterpreter's import --------------------------------------------

# The NaN window prunes nothing, so the search leaves tens of megabytes of
# entries. A legacy subinterpreter (shared GIL) may import the module, whose
# body draws new keys: the table must be emptied with them, as init() does,
# which gives its pages back at once.
LEGACY_CHILD = """
import sys, _interpreters, _flipstone
from math import inf, nan

def rss():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) * 1024

before = rss()
_flipstone.minimax_moves({fill!r}, 1, 7, nan, nan)
grown = rss() - before
sub = _interpreters.create("legacy")
_interpreters.exec(sub, "import sys; sys.path[:0] = %r; import _flipstone" % sys.path)
_interpreters.destroy(sub)
kept = rss() - before
print(grown > 2**24, kept < grown // 2, [_flipstone.minimax_moves(*c) for c in {calls!r}])
"""


def test_legacy_subinterpreter_import_empties_the_table_with_the_new_keys():
    calls = [(MID28, 1, 4, -INF, INF), (MID28, 2, 3, -10.0, 10.0), (START, 1, 4, -INF, INF)]
    out = run_child("from math import inf, nan\n" + LEGACY_CHILD.format(fill=MID28, calls=calls))
    want = []
    for c in calls:
        _flipstone.init()
        want.append(_flipstone.minimax_moves(*c))
    assert out.strip() == f"True True {want!r}"
