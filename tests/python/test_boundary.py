"""Inputs the module refuses, and what a refusal or an exhausted memory leaves
behind: the keys and the table must be exactly as they were, so later calls
give what a fresh process gives."""

import math

import pytest

import _flipstone
from child import run_child
from fixtures import MID10, MID22, MID28, MID46, START
from refusals import REFUSALS, refuse

INF = math.inf
NAN = math.nan


@pytest.mark.parametrize("case", REFUSALS, ids=[c.id for c in REFUSALS])
def test_refused_input_leaves_keys_and_table(case):
    _flipstone.init()
    deep = _flipstone.minimax_moves(START, 1, 4, -INF, INF)
    refuse(case)
    # Answered from the deep entry only if it survived under unchanged keys.
    assert _flipstone.minimax_moves(START, 1, 2, -INF, INF) == deep


# A call sequence whose results depend on what the table holds.
GOOD = [
    (START, 1, 4, -INF, INF),
    (START, 1, 2, -INF, INF),
    (START, 1, 3, -20.0, 20.0),
    (MID10, 1, 4, -10.0, -9.0),
    (MID10, 1, 4, -10.0, -9.0),
    (MID10, 1, 3, -INF, INF),
    (MID22, 2, 3, 0.0, 0.0),
    (MID22, 2, 4, NAN, NAN),
    (MID22, 2, 2, -INF, INF),
    (START, 2, 3, -INF, INF),
]


def test_good_calls_after_refusals_match_a_fresh_process():
    child = run_child(
        "from math import inf, nan\nimport _flipstone\n"
        f"print(repr([_flipstone.minimax_moves(*c) for c in {GOOD!r}]))\n")
    _flipstone.init()
    got = []
    for call in GOOD:
        for case in REFUSALS:
            if not case.large:
                refuse(case)
        got.append(_flipstone.minimax_moves(*call))
    assert repr(got) == child.strip()


# The NaN window cuts nothing off, so the search fills the table far past the
# child's raised limit within a second. Every entry it stores is exact, so
# the same search rerun without init() still gives the fresh answer; the other
# probes share no position with it.
MEMORY_CHILD = """
import math, resource, _flipstone
exhaust = {exhaust!r}
unrelated = {unrelated!r}
related = {related!r}
_flipstone.minimax_moves(*unrelated[0]); _flipstone.init()
vm = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmSize:")) * 1024
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm + 24 * 2**20, hard))
try:
    _flipstone.minimax_moves(*exhaust)
    raised = False
except MemoryError:
    raised = True
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
no_init = [_flipstone.minimax_moves(*c) for c in unrelated + [exhaust]]
_flipstone.init()
after_init = [_flipstone.minimax_moves(*c) for c in unrelated + related]
print(repr((raised, no_init, after_init)))
"""


@pytest.mark.address_limit
def test_memory_error_then_fresh_results():
    exhaust = (MID28, 1, 7, NAN, NAN)
    unrelated = [(START, 1, 5, -INF, INF), (MID10, 2, 4, -INF, INF), (MID46, 1, 4, -INF, INF),
                 (MID46, 2, 4, -5.0, 5.0)]
    related = [(MID28, 1, 5, -INF, INF), (MID28, 2, 4, -50.0, 50.0), (MID28, 1, 3, 0.0, 0.0)]
    child = run_child("from math import inf, nan\n" + MEMORY_CHILD.format(
        exhaust=exhaust, unrelated=unrelated, related=related))

    def serial(calls):
        return [_flipstone.minimax_moves(*c) for c in calls]

    _flipstone.init()
    no_init = serial(unrelated + [exhaust])
    _flipstone.init()
    after_init = serial(unrelated + related)
    assert child.strip() == repr((True, no_init, after_init))
