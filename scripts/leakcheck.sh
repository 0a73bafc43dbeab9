#!/usr/bin/env bash
# Leaks and memory errors of the module, on the normal build in build/dev
# (or $FLIPSTONE_BUILD_DIR). One driver makes good calls, refused calls of
# every kind and init() calls, twice:
# 1. natively, many rounds: the interpreter's count of live blocks must not
#    grow from round to round. This is what finds a lost reference (a result
#    or an argument the module never releases): such objects stay reachable
#    from the interpreter's lists, so valgrind would not call them lost.
# 2. under valgrind memcheck with PYTHONMALLOC=malloc (every Python object on
#    the C heap), a few thousand calls at small depths: any "definitely lost"
#    block or memory error whose stack passes through the module or the
#    engine fails the run. The interpreter's own records are not ours and
#    are ignored. Valgrind rather than LeakSanitizer: it needs no sanitized
#    build and no suppression list for the interpreter, whose stacks are
#    told apart from ours by the module's frames.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FLIPSTONE_BUILD_DIR:-$root/build/dev}
py="$root/.venv/bin/python"
rounds=${FLIPSTONE_LEAK_ROUNDS:-50}

bash "$root/scripts/build.sh" >/dev/null
command -v valgrind >/dev/null || { echo "leakcheck: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/driver.py" <<'EOF'
import gc
import math
import sys
from collections import UserList
from fractions import Fraction

import _flipstone
from fixtures import MID22, MID46, START, parse

INF, NAN = math.inf, math.nan

LATE = parse("OXXXOOOO OXXX.XOO XOOXXXXX OOXOOXXX .OOOOXXX XOOOOOXX ..X.XOO. .X.XXXOO")
STUCK = [[1] * 8 for _ in range(8)]


def with_cell(board, x, y, v):
    b = [list(r) for r in board]
    b[y][x] = v
    return b


class Index:
    def __index__(self):
        return 1


GOOD = [
    (START, 1, 2, -INF, INF), (START, 2, 1, 0.0, 0.0), (MID22, 1, 2, -20.0, 20.0),
    (MID22, 2, 2, NAN, NAN), (MID46, 1, 2, -INF, 5), (MID46, 2, 0, -INF, INF),
    (STUCK, 1, 2, -INF, INF), (tuple(map(tuple, MID22)), 1, 1, -INF, INF),
    ([UserList(r) for r in START], 2, 2, -5, 5),
    (with_cell(START, 0, 0, True), Index(), Index(), -INF, INF),
    # Deeper, without pruning: the table grows through several sizes.
    (MID22, 1, 4, NAN, NAN), (LATE, 1, 6, NAN, NAN),
]
TYPE_ERRORS = [
    ("x" * 64, 1, 1, -INF, INF), (b"\0" * 64, 1, 1, -INF, INF), (None, 1, 1, -INF, INF),
    ([["0"] * 8] * 8, 1, 1, -INF, INF), (with_cell(START, 3, 3, 1.0), 1, 1, -INF, INF),
    (with_cell(START, 3, 3, None), 1, 1, -INF, INF), (with_cell(START, 3, 3, 2**31), 1, 1, -INF, INF),
    (with_cell(START, 3, 3, 2**70), 1, 1, -INF, INF), (tuple(map(tuple, with_cell(START, 7, 7, 0.5))), 1, 1, -INF, INF),
    ({0: START[0]}, 1, 1, -INF, INF), (START, 1.0, 1, -INF, INF), (START, 2**31, 1, -INF, INF),
    (START, 1, 1.0, -INF, INF), (START, 1, -2**31 - 1, -INF, INF), (START, 1, 1, None, INF),
    (START, 1, 1, -INF, "1"), (START, 1, 1, 10**400, INF), (START, 1, 1, -INF), (START, 1, 1, -INF, INF, 0), (),
    (set(map(tuple, START)), 1, 1, -INF, INF), (START[:7] + [frozenset(START[7])], 1, 1, -INF, INF),
    (START, 1, Fraction(3, 2), -INF, INF),
]
VALUE_ERRORS = [
    (START[:7], 1, 1, -INF, INF), (START + [[0] * 8], 1, 1, -INF, INF),
    ([START[0][:7]] + START[1:], 1, 1, -INF, INF), (START[:7] + [START[7] + [0]], 1, 1, -INF, INF),
    (with_cell(START, 2, 5, 3), 1, 1, -INF, INF), (tuple(map(tuple, with_cell(START, 2, 5, -1))), 1, 1, -INF, INF),
    (START, 0, 1, -INF, INF), (START, 3, 1, -INF, INF), (START, 1, -1, -INF, INF),
    ([START[0]] * 1000, 1, 1, -INF, INF), (START[:3] + [[0] * 1000] + START[4:], 1, 1, -INF, INF),
]


def round_of_calls():
    _flipstone.init()
    n = 1
    # A generator is spent by one call: a new one each round.
    for call in GOOD + [((list(r) for r in MID22), 2, 1, -INF, INF)]:
        r = _flipstone.minimax_moves(*call)
        assert list(r) == ["moves", "val"]
        n += 1
    for calls, exc in ((TYPE_ERRORS, TypeError), (VALUE_ERRORS, ValueError)):
        for call in calls:
            try:
                _flipstone.minimax_moves(*call)
            except exc:
                n += 1
            else:
                raise AssertionError(f"{call!r} was not refused")
    try:
        _flipstone.minimax_moves(START, 1, 1, -INF, beta=INF)
    except TypeError:
        n += 1
    try:
        _flipstone.init(1)
    except TypeError:
        n += 1
    _flipstone.init()
    n += 1
    # The table kept across calls too: the same searches twice, no init().
    for call in GOOD[:6] + GOOD[:6]:
        _flipstone.minimax_moves(*call)
        n += 1
    return n


def live_blocks():
    gc.collect()
    return sys.getallocatedblocks()


mode, rounds = sys.argv[1], int(sys.argv[2])
calls = 0
if mode == "growth":
    # Warm-up first: caches and free lists fill in the first rounds, and the
    # refusals' shortened reprs take some hundred calls to settle.
    for _ in range(30):
        calls += round_of_calls()
    before = live_blocks()
    for _ in range(rounds):
        calls += round_of_calls()
    grown = live_blocks() - before
    print(f"growth: {calls} calls, {grown} more live blocks after {rounds} rounds")
    # One lost reference per round would leave `rounds` blocks.
    sys.exit(1 if grown >= rounds // 2 else 0)
for _ in range(rounds):
    calls += round_of_calls()
print(f"valgrind: {calls} calls")
EOF

export PYTHONPATH="$build:$root/python:$root/tests/python"
start=$SECONDS
"$py" "$work/driver.py" growth $((rounds * 10))
echo "growth check: $((SECONDS - start)) s"

start=$SECONDS
PYTHONMALLOC=malloc valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --num-callers=60 --log-file="$work/valgrind.%p" \
  "$py" "$work/driver.py" valgrind "$rounds"
echo "valgrind run: $((SECONDS - start)) s"

# A record is the block of lines between two empty ones; ours are those with
# a frame in the module or the engine.
"$py" - "$work"/valgrind.* <<'EOF'
import re, sys

OURS = re.compile(r"_flipstone|flipstone|pybind11|/engine/|/module/")
SKIP = re.compile(r"(HEAP|LEAK|ERROR) SUMMARY|Memcheck, a memory error detector|Command:|Parent PID:|"
                  r"Copyright|Using Valgrind|For lists of detected|Rerun with|For counts of")
ours = theirs = 0
for path in sys.argv[1:]:
    record = []
    lines = [re.sub(r"^==\d+== ?", "", l.rstrip("\n")) for l in open(path)] + [""]
    for line in lines:
        if re.search(r"definitely lost:|ERROR SUMMARY", line):
            print("valgrind:", line.strip())
        if line.strip():
            record.append(line)
            continue
        if record and not SKIP.search(record[0]) and any("0x" in l for l in record[1:]):
            if OURS.search("\n".join(record)):
                ours += 1
                print("\n".join(record) + "\n", file=sys.stderr)
            else:
                theirs += 1
        record = []
print(f"valgrind records: {ours} through the module or engine, {theirs} of the interpreter's own (ignored)")
sys.exit(1 if ours else 0)
EOF
