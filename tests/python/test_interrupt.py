"""Ctrl-C during a search: a child process searches for far longer than the
test waits and gets SIGINT from here. With the default handler the call ends
in KeyboardInterrupt at once and the process goes on with correct results;
with a handler that returns, the call still returns its full result."""

import ast
import math
import os
import select
import signal
import subprocess
import sys
import time

import _flipstone
from reference import legal_moves
from reference import parse_board as parse

INF = math.inf

START = parse("........ ........ ........ ...OX... ...XO... ........ ........ ........")
MID28 = parse("OX...XX. OO.O.XX. .OOO.XX. ..OXXXX. ..OXOOX. ..X..OXX ........ ........")
MID46 = parse("OX.XOOOO OOXX.XO. XXXXOOX. O.XOOOXX .OOOXXOX ..OOXXXX ..X.XOO. .X.X....")

SETTLE = 0.2  # seconds between the child's "ready" and the signal


def start_child(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    assert proc.stdout.readline() == "ready\n", proc.communicate()[1]
    time.sleep(SETTLE)
    return proc


def next_line(proc, timeout):
    """The child's next line, or None if none comes within `timeout` seconds."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline() if ready else None


def finish(proc):
    # Not communicate(): it reads the pipe itself and would miss what
    # next_line's readline has already buffered. The child's few lines fit
    # in the pipe, so waiting first cannot block it.
    proc.wait(timeout=120)
    with proc.stdout, proc.stderr:
        out, err = proc.stdout.read(), proc.stderr.read()
    assert proc.returncode == 0, err
    return out


# Depth 18 from the start takes minutes. It stores entries only for positions
# of at most 21 discs, so the calls on 28 and 46 discs meet none of them.
INTERRUPTED_CHILD = """
import _flipstone
from math import inf
print("ready", flush=True)
try:
    _flipstone.minimax_moves({start!r}, 1, 18, -inf, inf)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
no_init = [_flipstone.minimax_moves(*c) for c in {unrelated!r}]
_flipstone.init()
after_init = [_flipstone.minimax_moves(*c) for c in {unrelated!r} + {related!r}]
print(repr((no_init, after_init)))
"""


def test_sigint_stops_a_search_with_keyboard_interrupt():
    unrelated = [(MID28, 1, 5, -INF, INF), (MID46, 2, 4, -INF, INF), (MID28, 2, 4, -5.0, 5.0)]
    related = [(START, 1, 6, -INF, INF), (START, 2, 4, -INF, INF)]
    proc = start_child(INTERRUPTED_CHILD.format(start=START, unrelated=unrelated, related=related))
    sent = time.monotonic()
    proc.send_signal(signal.SIGINT)
    line = next_line(proc, 10)
    seen_after = time.monotonic() - sent
    if line is None:
        proc.kill()
    assert line == "interrupted\n"
    assert seen_after < 0.5
    out = finish(proc)

    def serial(calls):
        return [_flipstone.minimax_moves(*c) for c in calls]

    _flipstone.init()
    no_init = serial(unrelated)
    _flipstone.init()
    after_init = serial(unrelated + related)
    assert out.strip() == repr((no_init, after_init))


# A few seconds of search; the handler only counts.
COUNTING_CHILD = """
import signal, time, _flipstone
from math import inf
seen = []
signal.signal(signal.SIGINT, lambda signum, frame: seen.append(time.monotonic()))
print("ready", flush=True)
result = _flipstone.minimax_moves({start!r}, 1, 15, -inf, inf)
ended = time.monotonic()
print(len(seen), ended - seen[0] > {settle}, repr(result))
"""


def test_a_handler_that_returns_lets_the_search_finish():
    proc = start_child(COUNTING_CHILD.format(start=START, settle=SETTLE))
    proc.send_signal(signal.SIGINT)
    _flipstone.init()
    uninterrupted = _flipstone.minimax_moves(START, 1, 15, -INF, INF)
    count, ran_during_the_call, result = finish(proc).strip().split(" ", 2)
    # Once, and while the search still had most of its way to go.
    assert (count, ran_during_the_call) == ("1", "True")
    result = ast.literal_eval(result)
    assert type(result) is dict and list(result) == ["moves", "val"] and type(result["val"]) is float
    legal = {(x, y) for x, y, _ in legal_moves(START, 1)}
    assert result["moves"] and set(result["moves"]) <= legal
    # Started again from the root, with the entries of the nodes that
    # finished, the search gives what it gives uninterrupted.
    assert result == uninterrupted
