"""Times the _flipstone module against the literal Python reference engine.

Section 1 makes the same calls on both: every suite position from an empty
table (init() on both before each position) with the full window, at depths
1 to --max-depth, repeating whole passes until --budget seconds have gone by
for each engine; it reports seconds per pass and the ratio, and checks that
both gave the same results. Section 2 measures module calls per second at
depth 0 and 1 for boards given as lists of lists and as tuples of tuples,
which the module reads directly, as numpy arrays of int8, int32 and int64
(read through the buffer protocol; needs numpy), and as a list subclass of
lists, which goes through the general sequence reading.

Run with the module on the path, e.g.
  PYTHONPATH=build/dev:python .venv/bin/python bench/module_bench.py
"""

import argparse
import math
import os
import platform
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

import _flipstone  # noqa: E402
from reference import Reference  # noqa: E402


def load_suite():
    """The suite table of suite.h, so both benchmarks use the same positions."""
    with open(os.path.join(HERE, "suite.h")) as f:
        text = f.read()
    entries = re.findall(r'\{"([.XO]{64})", ([12])\}', text)
    if not entries:
        sys.exit("no suite positions found in suite.h")
    return [([[".XO".index(cells[r * 8 + c]) for c in range(8)]
              for r in range(8)], int(player))
            for cells, player in entries]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def same(a, b):
    if a["moves"] != b["moves"]:
        return False
    va, vb = a["val"], b["val"]
    return (math.isnan(va) and math.isnan(vb)) or va == vb


def time_pass(engine, suite, depth):
    """Seconds spent in minimax_moves over one pass, and the results."""
    spent = 0.0
    results = []
    for board, player in suite:
        engine.init()
        t0 = time.perf_counter()
        r = engine.minimax_moves(board, player, depth, -math.inf, math.inf)
        spent += time.perf_counter() - t0
        results.append(r)
    return spent, results


def seconds_per_pass(engine, suite, depth, budget):
    total, passes, results = 0.0, 0, None
    start = time.perf_counter()
    while passes == 0 or time.perf_counter() - start < budget:
        spent, results = time_pass(engine, suite, depth)
        total += spent
        passes += 1
    return total / passes, passes, results


def calls_per_second(boards, depth, budget):
    """Best rate over batches of calls cycling through the boards; the
    table is left warm, so repeated depth-1 calls are answered at the root."""
    mm = _flipstone.minimax_moves
    batch = [(b, p) for b, p in boards] * 200
    inf = math.inf
    best = 0.0
    start = time.perf_counter()
    while best == 0.0 or time.perf_counter() - start < budget:
        t0 = time.perf_counter()
        for b, p in batch:
            mm(b, p, depth, -inf, inf)
        rate = len(batch) / (time.perf_counter() - t0)
        best = max(best, rate)
    return best


class Rows(list):
    """A list subclass: the module converts it the general way."""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--max-depth", type=int, default=3)
    ap.add_argument("--budget", type=float, default=2.0,
                    help="seconds of repeated passes per engine and depth")
    args = ap.parse_args()

    suite = load_suite()
    print(f"cpu: {cpu_model()}")
    print(f"python: {sys.version.split()[0]} "
          f"(GIL {'on' if getattr(sys, '_is_gil_enabled', lambda: True)() else 'off'})")
    print(f"positions: {len(suite)}, init() before each, window (-inf, inf)")
    print()
    print("seconds per pass over the suite (time inside minimax_moves only)")
    print(f"{'depth':>5} {'module':>12} {'reference':>12} {'ratio':>10}"
          f" {'passes':>13} {'same':>5}")
    module = _flipstone
    ref = Reference()
    all_same = True
    for depth in range(1, args.max_depth + 1):
        m_sec, m_passes, m_res = seconds_per_pass(module, suite, depth, args.budget)
        r_sec, r_passes, r_res = seconds_per_pass(ref, suite, depth, args.budget)
        ok = all(same(a, b) for a, b in zip(m_res, r_res))
        all_same &= ok
        print(f"{depth:>5} {m_sec:>12.6f} {r_sec:>12.6f} {r_sec / m_sec:>9.0f}x"
              f" {m_passes:>6}/{r_passes:<6} {'yes' if ok else 'NO':>5}")

    print()
    print("module calls per second (best batch; table warm, so depth 1 is"
          " answered from the root entry after the first call)")
    forms = {
        "lists": [([list(row) for row in b], p) for b, p in suite],
        "tuples": [(tuple(tuple(row) for row in b), p) for b, p in suite],
    }
    try:
        import numpy as np
    except ImportError:
        print("(numpy not installed: no numpy boards)")
    else:
        for dtype in ("int8", "int32", "int64"):
            forms[dtype] = [(np.array(b, dtype=dtype), p) for b, p in suite]
    forms["subclass"] = [(Rows(list(row) for row in b), p) for b, p in suite]
    budget = max(0.2, args.budget / 2)
    _flipstone.init()
    print(f"{'depth':>5}" + "".join(f" {name:>10}" for name in forms) + f" {'lists/subclass':>15}")
    for depth in (0, 1):
        rates = {name: calls_per_second(boards, depth, budget) for name, boards in forms.items()}
        print(f"{depth:>5}" + "".join(f" {r:>10.0f}" for r in rates.values())
              + f" {rates['lists'] / rates['subclass']:>15.2f}")
    _flipstone.init()
    return 0 if all_same else 1


if __name__ == "__main__":
    sys.exit(main())
