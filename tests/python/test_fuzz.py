"""Property tests of the boundary with hypothesis.

Any arguments at all, built from well-behaved Python objects (their own
methods raise nothing unexpected), either give a well-formed result or raise
TypeError or ValueError; and an input the module takes, or refuses with a
ValueError, is answered exactly as its plain form (lists of ints, floats) is.
Then random legal positions, windows and depths, module against the
reference engine, compared bit for bit, with refused calls from refusals.py
between them.

Runs are deterministic. FLIPSTONE_FUZZ_EXAMPLES=N runs N examples per test
instead of the defaults.
"""

import array
import itertools
import math
import operator
from collections import UserList, deque
from decimal import Decimal
from fractions import Fraction

from hypothesis import event, given
from hypothesis import strategies as st

import _flipstone
from fixtures import same_value, static_scores
from fuzzing import fuzz_settings
from reference import Reference, apply_move, copy_board, legal_moves, opponent, start_board
from refusals import REFUSALS, refuse



INT32 = (-2**31, 2**31 - 1)


# --- argument descriptions -------------------------------------------------
# Hypothesis draws descriptions, not live objects: a generator is spent by
# one call and a mutating cell needs the containers it sits in, so every call
# builds its arguments afresh from the description.

class Index:
    """Integer-like through __index__ only."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v

    def __repr__(self):
        return f"Index({self.v!r})"


class IntOnly:
    """Has __int__ but no __index__."""

    def __init__(self, v):
        self.v = v

    def __int__(self):
        return self.v

    def __repr__(self):
        return f"IntOnly({self.v!r})"


class FloatOnly:
    def __init__(self, v):
        self.v = v

    def __float__(self):
        return self.v

    def __repr__(self):
        return f"FloatOnly({self.v!r})"


class BadIndex:
    """__index__ returns a non-int, which Python itself turns into TypeError."""

    def __index__(self):
        return 1.0

    def __repr__(self):
        return "BadIndex()"


class RowList(list):
    pass


class Seq:
    """A container of the given kind holding the described items."""

    def __init__(self, kind, items):
        self.kind = kind
        self.items = items

    def __repr__(self):
        return f"{self.kind}{self.items!r}"

    def build(self, parents):
        # Mutating cells reach their containers only through lists, so a
        # list is made first and filled in place.
        if self.kind in ("list", "rowlist"):
            out = [] if self.kind == "list" else RowList()
            out.extend(build(x, parents + [out]) for x in self.items)
            return out
        items = [build(x, parents) for x in self.items]
        if self.kind == "tuple":
            return tuple(items)
        if self.kind == "userlist":
            return UserList(items)
        if self.kind == "deque":
            return deque(items)
        if self.kind == "gen":
            return (x for x in items)
        if self.kind == "dict_values":
            return {i: x for i, x in enumerate(items)}.values()
        if self.kind == "map":
            return map(lambda x: x, items)
        if self.kind == "dict":
            return {i: x for i, x in enumerate(items)}
        raise AssertionError(self.kind)


class Packed:
    """A flat sequence type that holds ints natively; its items are plain
    ints already."""

    def __init__(self, kind, items):
        self.kind = kind
        self.items = items

    def __repr__(self):
        return f"{self.kind}({self.items!r})"

    def build(self, parents):
        if self.kind == "array":
            return array.array("i", self.items)
        if self.kind == "bytearray":
            return bytearray(self.items)
        if self.kind == "range":
            return range(self.items[0], self.items[0] + len(self.items))
        if self.kind == "set":
            return set(self.items)
        if self.kind == "frozenset":
            return frozenset(self.items)
        raise AssertionError(self.kind)


class Deep:
    """A leaf wrapped in `n` one-element lists."""

    def __init__(self, n, leaf):
        self.n = n
        self.leaf = leaf

    def __repr__(self):
        return f"Deep({self.n}, {self.leaf!r})"

    def build(self, parents):
        out = build(self.leaf, parents)
        for _ in range(self.n):
            out = [out]
        return out


class Long:
    """A list of `n` copies of one item."""

    def __init__(self, n, item):
        self.n = n
        self.item = item

    def __repr__(self):
        return f"Long({self.n}, {self.item!r})"

    def build(self, parents):
        return [build(self.item, parents)] * self.n


class SelfRef:
    """A list holding itself eight times."""

    def __repr__(self):
        return "SelfRef()"

    def build(self, parents):
        out = []
        out.extend([out] * 8)
        return out


class Mutate:
    """A cell whose __index__ changes a list it sits in, once, while the
    argument is being read, then answers `v`."""

    def __init__(self, up, action, v):
        self.up = up
        self.action = action
        self.v = v

    def __repr__(self):
        return f"Mutate({self.up}, {self.action!r}, {self.v})"

    def build(self, parents):
        target = parents[-1 - self.up] if self.up < len(parents) else None
        action, v = self.action, self.v
        done = []

        class Mutating:
            def __index__(self):
                if target is not None and not done:
                    done.append(True)
                    if action == "clear":
                        target.clear()
                    elif action == "extend":
                        target.extend(list(target))
                    else:
                        del target[:4]
                return v

        return Mutating()


def build(desc, parents=()):
    if hasattr(desc, "build") and not isinstance(desc, type):
        return desc.build(list(parents))
    return desc


def mutates(desc):
    if isinstance(desc, Mutate):
        return True
    if isinstance(desc, Seq):
        return any(mutates(x) for x in desc.items)
    if isinstance(desc, (Deep, Long)):
        return mutates(desc.leaf if isinstance(desc, Deep) else desc.item)
    return False


def plain_int(x):
    """Only an int or an object with __index__ may have converted."""
    return operator.index(x)


def plain_board(board):
    """The lists of ints a converted board holds: rows and cells as read in
    iteration order. The module counts the rows (nine at most), then each
    row's cells (nine at most) before converting them, and stops at the first
    count that is not 8; what it never converted is filled with zeros."""
    rows = list(itertools.islice(board, 9))
    if len(rows) != 8:
        return [[0] * 8 for _ in rows]
    plain = []
    for row in rows:
        cells = list(itertools.islice(row, 9))
        if len(cells) != 8:
            return plain + [[0] * len(cells)] + [[0] * 8] * (7 - len(plain))
        plain.append([plain_int(c) for c in cells])
    return plain


# --- strategies -------------------------------------------------------------

def mostly(good, odd):
    """`good` four times in five: most calls then get past conversion and
    reach the checks and the search."""
    return st.integers(0, 4).flatmap(lambda i: odd if i == 0 else good)


def either(*strategies):
    """One of the strategies, each as likely; st.one_of would flatten nested
    one_ofs and let the one with most branches crowd out the others."""
    return st.sampled_from(strategies).flatmap(lambda s: s)


SMALL = st.integers(-2, 4)
NEAR = st.sampled_from([-1, 0, 3, 4, INT32[0], INT32[1]])
EDGES = st.sampled_from([INT32[0], INT32[1], INT32[0] - 1, INT32[1] + 1, 2**63,
                         -2**63, 2**64, 10**30, -10**400])
ODD_INT = st.one_of(st.integers(), EDGES)
FLOATS = st.floats(allow_nan=True, allow_infinity=True)

# Values that do not convert to an int, or convert to one the module refuses.
JUNK = st.one_of(
    ODD_INT, FLOATS, st.none(), st.text(max_size=8), st.binary(max_size=8),
    st.complex_numbers(allow_nan=True), st.just(BadIndex()),
    st.builds(FloatOnly, FLOATS), st.builds(Index, ODD_INT),
    st.builds(IntOnly, ODD_INT), st.builds(Decimal, st.integers(-3, 5)),
    st.builds(Fraction, st.integers(-7, 7), st.integers(1, 3)),
    st.dictionaries(SMALL, SMALL, max_size=3), st.frozensets(SMALL, max_size=3),
    st.just(object()), st.just(SelfRef()),
    st.builds(Deep, st.sampled_from([1, 2, 50, 3000, 100000]), SMALL),
)

def int_like(values):
    """The values as ints or through __index__ or __int__."""
    return either(values, values, st.builds(Index, values), st.builds(IntOnly, values))


CELL = either(int_like(st.integers(0, 2)), int_like(NEAR),
              st.builds(Mutate, st.integers(0, 2),
                        st.sampled_from(["clear", "extend", "truncate"]), st.integers(0, 2)),
              JUNK)
# (good, odd) pairs per argument. A depth that converts must stay small, or
# the search would not end.
PLAYER = (either(int_like(st.sampled_from([1, 2])), st.just(True)),
          either(int_like(NEAR), JUNK))
SAFE_DEPTH = st.one_of(st.integers(-3, 2), st.sampled_from([INT32[0], INT32[0] - 1,
                                                            INT32[1] + 1, 2**64]))
DEPTH = (either(int_like(st.integers(0, 2)), st.booleans()),
         either(int_like(SAFE_DEPTH), JUNK.filter(
    lambda x: not (type(x) is int and 2 < x <= INT32[1])
    and not (isinstance(x, (Index, IntOnly)) and type(x.v) is int and 2 < x.v <= INT32[1])
    and not (isinstance(x, (Decimal, Fraction)) and x > 2))))
BOUND = (
    st.one_of(FLOATS, st.integers(-10**6, 10**6), st.builds(Index, SMALL),
              st.builds(FloatOnly, FLOATS), st.builds(Fraction, st.integers(-99, 99), st.integers(1, 9)),
              st.builds(Decimal, st.integers(-99, 99))),
    either(st.integers(), EDGES, st.builds(Index, ODD_INT), JUNK))

SEQ_KINDS = ["list", "tuple", "rowlist", "userlist", "deque", "gen",
             "dict_values", "map"]


@st.composite
def container(draw, items, odd_kinds=SEQ_KINDS + ["dict"]):
    if draw(st.integers(0, 9)) == 0 and all(type(x) is int for x in items):
        kind = draw(st.sampled_from(["array", "bytearray", "range", "set", "frozenset"]))
        ok = {"array": all(INT32[0] <= x <= INT32[1] for x in items),
              "bytearray": all(0 <= x < 256 for x in items),
              "range": bool(items), "set": True, "frozenset": True}[kind]
        if ok:
            return Packed(kind, items)
    return Seq(draw(mostly(st.sampled_from(["list", "list", "tuple"]), st.sampled_from(odd_kinds))), items)


VALID_CELL = mostly(st.integers(0, 2), either(int_like(st.integers(0, 2)), st.booleans()))


@st.composite
def valid_board(draw):
    """An 8x8 board of cells 0, 1 and 2, in containers the conversion
    takes."""
    rows = [[draw(VALID_CELL) for _ in range(8)] for _ in range(8)]
    return draw(container([draw(container(r, SEQ_KINDS)) for r in rows], SEQ_KINDS))


@st.composite
def near_board(draw):
    """A board of valid cells with one or two cells, a row or the number of
    rows changed, in any container kinds."""
    rows = [[draw(VALID_CELL) for _ in range(8)] for _ in range(8)]
    what = draw(st.sampled_from(["cell", "cell", "cut", "grow", "junk", "long", "rows"]))
    r = draw(st.integers(0, 7))
    if what == "cell":
        for _ in range(draw(st.integers(1, 2))):
            rows[r][draw(st.integers(0, 7))] = draw(CELL)
            r = draw(st.integers(0, 7))
    elif what == "cut":
        rows[r] = rows[r][:draw(st.integers(0, 7))]
    elif what == "grow":
        rows[r] = rows[r] + [draw(CELL) for _ in range(draw(st.integers(1, 3)))]
    elif what == "junk":
        rows[r] = draw(JUNK)
    elif what == "long":
        rows[r] = Long(draw(st.sampled_from([9, 1000, 100000])), draw(CELL))
    else:
        n = draw(st.sampled_from([0, 1, 7, 9, 10, 1000]))
        rows = (rows + [Long(8, 0)] * n)[:n]
    built = [draw(container(r)) if isinstance(r, list) else r for r in rows]
    return draw(container(built))


ANY = st.recursive(
    either(CELL, JUNK),
    lambda inner: st.lists(inner, max_size=10).flatmap(container),
    max_leaves=40)
BOARD = (valid_board(), st.one_of(near_board(), near_board(), ANY))

NAMES = ["board", "player", "depth", "alpha", "beta", "arg0", "x"]


@st.composite
def call_args(draw):
    """Five positional arguments: one of them odd, or the count, or some
    passed by keyword, or each odd one time in five, or none odd."""
    slots = (BOARD, PLAYER, DEPTH, BOUND, BOUND)
    odd = draw(st.integers(0, 9))
    if odd < 5:
        args = [draw(bad if i == odd else good) for i, (good, bad) in enumerate(slots)]
    elif odd == 6:
        args = [draw(mostly(good, bad)) for good, bad in slots]
    else:
        args = [draw(good) for good, _ in slots]
    kwargs = {}
    if odd == 5:
        shape = draw(st.integers(0, 2))
        if shape == 0:
            args = args[:draw(st.integers(0, 4))]
        elif shape == 1:
            args += [draw(st.one_of(CELL, BOUND[0])) for _ in range(draw(st.integers(1, 2)))]
        else:
            for _ in range(draw(st.integers(1, 2))):
                kwargs[draw(st.sampled_from(NAMES))] = args.pop()
    return args, kwargs


def check_result(r):
    assert type(r) is dict and list(r) == ["moves", "val"], r
    assert type(r["val"]) is float, r
    moves = r["moves"]
    assert type(moves) is list, r
    for m in moves:
        assert type(m) is tuple and len(m) == 2, r
        assert all(type(c) is int and 0 <= c <= 7 for c in m), r
    assert len(set(moves)) == len(moves), r


def same_result(a, b):
    return a["moves"] == b["moves"] and same_value(a["val"], b["val"])


def outside_contract(board, player, depth):
    return (len(board) != 8 or any(len(row) != 8 for row in board)
            or any(c not in (0, 1, 2) for row in board for c in row)
            or player not in (1, 2) or depth < 0)


def outcome(args, kwargs):
    try:
        return _flipstone.minimax_moves(*args, **kwargs), None
    except (TypeError, ValueError) as exc:
        return None, exc


@fuzz_settings(500)
@given(call_args())
def test_any_arguments_give_a_result_or_a_type_or_value_error(case):
    descs, kwargs = case
    _flipstone.init()
    got, exc = outcome([build(d) for d in descs], {k: build(v) for k, v in kwargs.items()})
    event("result" if exc is None else type(exc).__name__)
    if got is not None:
        check_result(got)
    if isinstance(exc, TypeError) or mutates(descs):
        return
    # Taken, or refused for its value: every int converted, so each fits in
    # 32 bits, and the verdict is the contract's. The same call with the
    # plain form of each argument, read from a fresh build, must be answered
    # alike, message included.
    board, player, depth, alpha, beta = (build(d) for d in descs)
    plain = (plain_board(board), plain_int(player), plain_int(depth), float(alpha), float(beta))
    ints = [c for row in plain[0] for c in row] + [plain[1], plain[2]]
    assert all(INT32[0] <= v <= INT32[1] for v in ints), (plain, got, exc)
    assert (exc is not None) == outside_contract(*plain[:3]), (plain, got, exc)
    _flipstone.init()
    want, want_exc = outcome(plain, {})
    if exc is not None:
        assert type(want_exc) is ValueError and str(want_exc) == str(exc), (plain, want, want_exc)
    else:
        assert want is not None and same_result(got, want), (plain, got, want, want_exc)


@fuzz_settings(100)
@given(st.lists(either(CELL, BOUND[0], BOARD[0]), max_size=3),
       st.dictionaries(st.sampled_from(NAMES), st.one_of(CELL, BOUND[0]), max_size=2))
def test_init_takes_nothing(args, kwargs):
    live = [build(a) for a in args]
    live_kw = {k: build(v) for k, v in kwargs.items()}
    if live or live_kw:
        try:
            _flipstone.init(*live, **live_kw)
        except TypeError:
            return
        raise AssertionError("init() took arguments")
    assert _flipstone.init() is None


# --- module against the reference -------------------------------------------

@st.composite
def played_position(draw):
    """Board and side to move after random legal play from the start; a side
    without a move passes, and play stops when neither can move. Shrinks
    towards fewer plies and earlier moves in row-major order."""
    board, side = start_board(), 1
    for _ in range(draw(st.integers(0, 60))):
        moves = legal_moves(board, side)
        if not moves:
            side = opponent(side)
            moves = legal_moves(board, side)
            if not moves:
                break
        x, y, flips = moves[draw(st.integers(0, len(moves) - 1))]
        apply_move(board, x, y, flips, side)
        side = opponent(side)
    return board, side


WINDOW_BOUND = st.one_of(
    st.sampled_from([-math.inf, math.inf, math.nan, 0.0, -0.0, 5e-324, -1e300]),
    st.floats(-150.0, 150.0), st.integers(-100, 100),
    st.sampled_from([2**53 + 1, -(2**53 + 1), 10**308, -10**308]),
)


@st.composite
def window(draw, scores):
    kind = draw(st.sampled_from(["free", "free", "closed", "scores", "nextafter"]))
    if kind == "scores":
        a = draw(st.sampled_from(scores))
        b = draw(st.sampled_from(scores + [math.inf, a + 1.0]))
        return (a, b) if draw(st.booleans()) else (b, a)
    a = draw(WINDOW_BOUND)
    if kind == "closed":
        return a, a
    if kind == "nextafter":
        return a, math.nextafter(float(a), math.inf)
    return a, draw(WINDOW_BOUND)


SMALL_REFUSALS = [r for r in REFUSALS if not r.large]


@st.composite
def scenario(draw):
    board, side = draw(played_position())
    calls = []
    for _ in range(draw(st.integers(1, 3))):
        player = draw(st.sampled_from([side, side, opponent(side)]))
        alpha, beta = draw(window(static_scores(board, player)))
        depth = draw(st.integers(0, 3))
        if math.isnan(alpha) or math.isnan(beta):
            depth = min(depth, 2)  # no pruning: the reference would be slow
        form = draw(st.sampled_from(["list", "tuple"]))
        refusal = draw(st.one_of(st.none(), st.sampled_from(SMALL_REFUSALS)))
        calls.append((player, depth, alpha, beta, form, refusal))
    return board, calls


@fuzz_settings(200)
@given(scenario())
def test_random_positions_match_the_reference(case):
    board, calls = case
    ref = Reference()
    _flipstone.init()
    ref.init()
    event(f"{sum(map(bool, sum(board, [])))} discs")
    for player, depth, alpha, beta, form, refusal in calls:
        event(f"depth {depth}")
        if refusal is not None:
            refuse(refusal)  # between calls, it must change nothing the next one reads
        given_board = tuple(map(tuple, board)) if form == "tuple" else copy_board(board)
        got = _flipstone.minimax_moves(given_board, player, depth, alpha, beta)
        want = ref.minimax_moves(board, player, depth, alpha, beta)
        check_result(got)
        assert same_result(got, want), ((player, depth, alpha, beta), got, want)
