"""Situations that were found to break the module when it was attacked on
purpose: exhausted memory at a thread's first call, integer-like objects,
boards too big to read and lengths that lie, the caller's own exceptions,
and a legacy subinterpreter's import. Every refusal must leave keys and
table as they were. The refused inputs themselves are in refusals.py."""

import contextlib
import math
import operator

import pytest

import _flipstone
from child import run_child
from reference import parse_board as parse
from refusals import INCOMPATIBLE, Index, expect_refused

INF = math.inf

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
        expect_refused(_flipstone.minimax_moves, args, {}, exc, part)


# --- 1. exhausted memory at a thread's first call ------------------------------

# The thread is started before memory runs out and calls the module for the
# first time after. The main thread fills the address space left under the
# limit, and the thread fills what its own allocator arena still holds, so
# that the C++ runtime cannot allocate that thread's exception state either.
FIRST_CALL_CHILD = """
import ctypes, resource, threading, _flipstone
from flipstone import _core
from math import inf
{prelude}
libc = ctypes.CDLL(None)
libc.malloc.restype, libc.malloc.argtypes = ctypes.c_void_p, [ctypes.c_size_t]
go, seen = threading.Event(), [None]
board, player = {board!r}, {player}

def first_call():
    # Nothing here may need memory of its own before the call: the list
    # slot is there already, and a ctypes call that fails ends the filling.
    mm = {function}
    go.wait()
    size = 4096
    try:
        while size:
            if not libc.malloc(size):
                size //= 2
    except MemoryError:
        pass
    try:
        mm({arguments})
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


# The package's extension throws too: its game search, for a turn it refuses
# or a table it cannot allocate.
FIRST_CALLS = [
    ("_flipstone.minimax_moves", "board, player, 9, -inf, inf", 1, ["MemoryError"]),
    ("_flipstone.minimax_moves", "board, player, 9, -inf, inf", 3, ["ValueError", "MemoryError"]),
    ("_core.search", "0x0000000810000000, 0x0000001008000000, player, 9, 0.0, 0, 1 << 30, False, None, False, 1", 3,
     ["ValueError", "MemoryError"]),
    ("_core.search", "0x0000000810000000, 0x0000001008000000, player, 9, 0.0, 0, 1 << 30, False, None, False, 1", 1,
     ["MemoryError", "result"]),
]


@pytest.mark.address_limit
@pytest.mark.parametrize("function, arguments, player, outcomes", FIRST_CALLS)
def test_first_call_of_a_thread_in_exhausted_memory_raises(function, arguments, player, outcomes):
    out = run_child(FIRST_CALL_CHILD.format(board=MID22, player=player, function=function, arguments=arguments,
                                            prelude=""))
    _flipstone.init()
    expected = _flipstone.minimax_moves(MID22, 1, 3, -INF, INF)
    seen, after = out.strip().split("\n")
    assert seen in outcomes
    assert after == repr(expected)


# The batched boards' entries go through the binding's dispatcher, which
# allocates before any function body runs; their arrays are made beforehand.
BOARDS_PRELUDE = """
import numpy as np
B, W = np.array([0x0000000810000000] * 4, np.uint64), np.array([0x0000001008000000] * 4, np.uint64)
T, M = np.array([1] * 4, np.uint8), np.array([99] * 4, np.int64)
"""


@pytest.mark.address_limit
@pytest.mark.parametrize(
    "function, arguments",
    [("_core.boards_check", "B, W, T"), ("_core.boards_play", "B, W, T, M"),
     ("_core.boards_search", "B, W, T, 9, 0.0, 0, 1 << 30, 1, False, None")],
)
def test_first_batched_call_of_a_thread_in_exhausted_memory_raises(function, arguments):
    pytest.importorskip("numpy")
    out = run_child(FIRST_CALL_CHILD.format(board=MID22, player=1, function=function, arguments=arguments,
                                            prelude=BOARDS_PRELUDE))
    seen, after = out.strip().split("\n")
    assert seen in ("result", "MemoryError", "ValueError")
    _flipstone.init()
    assert after == repr(_flipstone.minimax_moves(MID22, 1, 3, -INF, INF))


# The learned evaluation's weight tables are a bound class: its constructor
# and methods go through the same dispatcher. Three bytes are refused by a
# C++ exception, the thread's first.
WEIGHTS_PRELUDE = """
from flipstone.evaluation import load_weights
TABLE, DATA = load_weights().table, bytes(3)
"""


@pytest.mark.address_limit
@pytest.mark.parametrize(
    "function, arguments",
    [("_core.PatternWeights", "DATA"), ("TABLE.value", "0x0000000810000000, 0x0000001008000000")],
)
def test_first_weights_call_of_a_thread_in_exhausted_memory_raises(function, arguments):
    out = run_child(FIRST_CALL_CHILD.format(board=MID22, player=1, function=function, arguments=arguments,
                                            prelude=WEIGHTS_PRELUDE))
    seen, after = out.strip().split("\n")
    assert seen in ("result", "MemoryError", "ValueError")
    _flipstone.init()
    assert after == repr(_flipstone.minimax_moves(MID22, 1, 3, -INF, INF))


# --- 2. integer-like objects that are taken --------------------------------------

@pytest.mark.parametrize("cell, player, depth", [(True, True, Index(3)), (Index(2), Index(2), True)])
def test_ints_and_index_objects_are_taken(cell, player, depth):
    _flipstone.init()
    want = _flipstone.minimax_moves(with_cell(operator.index(cell)), operator.index(player), operator.index(depth),
                                    -INF, INF)
    _flipstone.init()
    assert _flipstone.minimax_moves(with_cell(cell), player, depth, -INF, INF) == want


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


# The oversized boards themselves are in the refusals table; here, how much
# of one is read.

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
