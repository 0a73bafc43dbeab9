"""Searches and init() from several Python threads at once give what the same
calls give one after another."""

import math
import os
import random
import subprocess
import sys
import sysconfig
import threading

import pytest

import _flipstone
from fixtures import MIDGAMES

INF = math.inf


# Disc counts 4, 10, ..., 46: a search of DEPTH plies adds at most DEPTH - 1
# discs to any position it stores, so no two roots (either side to move) ever
# share a table entry, and whatever other calls ran before, a call meets only
# entries of its own identical earlier runs, which hold its own result.
BOARDS = MIDGAMES
DEPTH = 5
CALLS = [(board, player, DEPTH, -INF, INF) for board in BOARDS for player in (1, 2)]
THREADS = 8
ROUNDS = 3


def serial_results():
    out = []
    for call in CALLS:
        _flipstone.init()
        out.append(_flipstone.minimax_moves(*call))
    return out


def concurrent_mismatches(expected):
    """Every thread runs every call ROUNDS times in its own order, with init()
    in between now and then; returns the calls whose result differed."""
    start = threading.Barrier(THREADS)
    mismatches = []
    errors = []

    def worker(seed):
        rng = random.Random(seed)
        order = [i for _ in range(ROUNDS) for i in range(len(CALLS))]
        rng.shuffle(order)
        try:
            start.wait()
            for i in order:
                if rng.random() < 0.2:
                    _flipstone.init()
                got = _flipstone.minimax_moves(*CALLS[i])
                if got != expected[i]:
                    mismatches.append((i, got, expected[i]))
        except Exception as exc:  # a failure in a thread must fail the test
            errors.append(repr(exc))

    threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(THREADS)]
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # interleave the threads as finely as possible
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(old)
    return errors + mismatches


def test_roots_share_no_table_entry():
    # The design above rests on this; check it on the boards themselves.
    counts = [sum(cell != 0 for row in board for cell in row) for board in BOARDS]
    assert all(b - a >= DEPTH for a, b in zip(counts, counts[1:]))


def test_concurrent_calls_match_serial_calls():
    expected = serial_results()
    assert concurrent_mismatches(expected) == []
    assert serial_results() == expected


def free_threaded():
    return bool(sysconfig.get_config_var("Py_GIL_DISABLED")) and hasattr(sys, "_is_gil_enabled")


@pytest.mark.skipif(not free_threaded(), reason="interpreter is not a free-threaded build")
def test_concurrent_calls_without_gil():
    env = dict(os.environ, PYTHON_GIL="0")
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(os.path.abspath(__file__))] + sys.path)
    code = (
        "import sys, test_threads as t\n"
        "assert not sys._is_gil_enabled(), 'the GIL is on'\n"
        "expected = t.serial_results()\n"
        "print(repr((t.concurrent_mismatches(expected), t.serial_results() == expected)))\n")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "([], True)"
