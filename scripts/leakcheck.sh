#!/usr/bin/env bash
# Leaks and memory errors of the module, on the normal build in build/dev
# (or $FLIPSTONE_BUILD_DIR) and of the package's extension. One driver makes
# good calls, the refused calls of tests/python/refusals.py and init() calls,
# twice:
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

FLIPSTONE_NEED=leak bash "$root/scripts/build.sh" >/dev/null
command -v valgrind >/dev/null || { echo "leakcheck: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/driver.py" <<'EOF'
import gc
import math
import sys
from collections import UserList

import _flipstone
from flipstone import _core
from fixtures import MID22, MID46, START, parse
from refusals import BLACK, REFUSALS, SEARCH, TABLE, WHITE, core_refusals, expect_refused, refuse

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
REFUSED = [r for r in REFUSALS if not r.large]

# The package's extension: every function, taken and refused.
MID22_MASKS = tuple(sum(1 << (8 * y + x) for y in range(8) for x in range(8) if MID22[y][x] == c) for c in (1, 2))
CORE_GOOD = [
    ("legal_mask", (BLACK, WHITE)), ("legal_mask", MID22_MASKS), ("flip_mask", (BLACK, WHITE, 19)),
    ("play", (BLACK, WHITE, 1, 19)), ("play", (BLACK, WHITE, 1, 0)), ("play", (*MID22_MASKS, 2, 63)),
    ("legal_moves", (BLACK, WHITE, TABLE)), ("legal_moves", (*MID22_MASKS, TABLE)), ("rows", MID22_MASKS),
    ("perft", (BLACK, WHITE, 3)), ("perft", (*MID22_MASKS, 2, False)),
    ("search", SEARCH), ("search", (*MID22_MASKS, 2, 3, 0.0, 0, 1 << 16, False, None, False, 1)),
    ("search", (*MID22_MASKS, 1, 4, 0.0, 50, 0, False, lambda info: False, True, 2)),
]
CORE_REFUSED = core_refusals()

# The batched boards, where numpy is installed: every function, taken and refused.
try:
    import numpy as np
except ModuleNotFoundError:
    np = None
if np is not None:
    NB, NW = np.array([BLACK] * 3, np.uint64), np.array([WHITE] * 3, np.uint64)
    NT, SYM = np.array([1, 2, 1], np.uint8), np.array([0, 3, 7], np.uint8)
    ROWS = (NB, NW, NT)
    CORE_GOOD += [
        ("boards_check", ROWS), ("boards_legal", ROWS), ("boards_states", ROWS),
        ("boards_play", (*ROWS, np.array([19, 64, 0], np.int64))), ("boards_random_moves", (*ROWS, 1)),
        ("boards_playout", (*ROWS, 1, 1, True)), ("boards_playout", (*ROWS, 2, 2, False)), ("mask_cells", (NB,)),
        ("boards_planes", (*ROWS, np.zeros((3, 4, 8, 8), np.float32))), ("boards_transform", (*ROWS, SYM)),
        ("masks_transform", (NB, SYM)), ("cells_transform", (np.array([0, 63, 64], np.int64), SYM)),
        ("boards_search", (*ROWS, 2, 0.0, 0, 1 << 16, 1, False, None)), ("boards_search", (*ROWS, 3, 0.0, 0, 1 << 16, 2, False, None)),
        ("pattern_features", (NB, NW)), ("classic_values", (NB, NW)),
        ("PatternWeights", (bytes(2 * _core.PATTERN_PHASE_SIZE * _core.PATTERN_PHASES),)),
    ]
    CORE_REFUSED += [
        ("boards int64 masks", "boards_legal", (NB.astype(np.int64), NW, NT), TypeError, "incompatible function arguments"),
        ("boards planes shape", "boards_planes", (*ROWS, np.zeros((3, 4, 8), np.float32)), ValueError, "out must be"),
        ("boards search depth 0", "boards_search", (*ROWS, 0, 0.0, 0, 1 << 16, 1, False, None), ValueError, "depth must be"),
        ("pattern weights size", "PatternWeights", (b"\0\0",), ValueError, "expected"),
    ]


def core_calls():
    n = 0
    for name, args in CORE_GOOD:
        getattr(_core, name)(*args)
        n += 1
    for _, name, args, exc, part in CORE_REFUSED:
        expect_refused(getattr(_core, name), args, {}, exc, part)
        n += 1
    return n


def round_of_calls():
    _flipstone.init()
    n = 1
    # A generator is spent by one call: a new one each round.
    for call in GOOD + [((list(r) for r in MID22), 2, 1, -INF, INF)]:
        r = _flipstone.minimax_moves(*call)
        assert list(r) == ["moves", "val"]
        n += 1
    for case in REFUSED:
        refuse(case)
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
    for _ in range(3):
        n += core_calls()
    return n


def live_blocks():
    gc.collect()
    return sys.getallocatedblocks()


mode, rounds = sys.argv[1], int(sys.argv[2])
calls = 0
if mode == "growth":
    # Warm-up first: caches and free lists fill in the first rounds (the
    # positions' free list holds 256), and the refusals' shortened reprs take
    # some hundred calls to settle.
    for _ in range(100):
        calls += round_of_calls()
    # Two windows: a lost reference grows both, while the interpreter's own
    # caches now and then grow one by a few hundred blocks (328 once in 500
    # rounds, 61 to 97 in the runs around it).
    growths = []
    for _ in range(2):
        before = live_blocks()
        for _ in range(rounds):
            calls += round_of_calls()
        growths.append(live_blocks() - before)
    print(f"growth: {calls} calls, {growths[0]} and {growths[1]} more live blocks in two windows of {rounds} rounds")
    # One lost reference per round would leave `rounds` blocks in each.
    sys.exit(1 if min(growths) >= rounds // 2 else 0)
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
