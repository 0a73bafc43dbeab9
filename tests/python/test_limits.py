"""One set of limits: each bad value refused at the call, the same way, by every search the package offers."""

import json
import math
import subprocess
import sys

import pytest

import flipstone
from flipstone import Boards, EnginePlayer, Position, analyse, analyse_many, analysis, best_moves, search
from flipstone.errors import WrongTypeError
from flipstone import Limits
from flipstone.limits import DEFAULT_TABLE_BYTES
from flipstone.training.selfplay import SelfPlay

START = Position()

# Each takes the limits as keywords; depth 3 where none is given, so only the bad value can be at fault.
ENTRIES = {
    "search": lambda **k: search(START, **{"depth": 3, **k}),
    "analysis": lambda **k: analysis(START, **{"depth": 3, **k}),
    "best_moves": lambda **k: best_moves(START, **{"depth": 3, **k}),
    "analyse": lambda **k: analyse(START, **{"depth": 3, **k}),
    "analyse_many": lambda **k: analyse_many(["f5"], **{"depth": 3, **k}, jobs=1),
    "Boards.search": lambda **k: Boards.from_positions([START]).search(**{"depth": 3, **k}),
    "EnginePlayer": lambda **k: EnginePlayer(**{"depth": 3, **k}),
    "Limits": lambda **k: Limits(**{"depth": 3, **k}),
}

BAD = [
    ({"depth": 61}, ValueError, "depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
    ({"depth": -1}, ValueError, "depth must be a whole number from 1 to 60 (None: to the end of the game); got -1"),
    ({"depth": 2.0}, WrongTypeError, "depth must be a whole number from 1 to 60 (None: to the end of the game); got 2.0"),
    ({"depth": True}, WrongTypeError, "depth must be a whole number from 1 to 60 (None: to the end of the game); got True"),
    ({"seconds": 10**400}, ValueError, "seconds must be a finite number more than 0 (None: no time limit); got 1000"),
    ({"seconds": math.inf}, ValueError, "seconds must be a finite number more than 0 (None: no time limit); got inf"),
    ({"seconds": math.nan}, ValueError, "seconds must be a finite number more than 0 (None: no time limit); got nan"),
    ({"seconds": 0}, ValueError, "seconds must be a finite number more than 0 (None: no time limit); got 0"),
    ({"seconds": "1"}, WrongTypeError, "seconds must be a finite number more than 0 (None: no time limit); got '1'"),
    ({"nodes": 0}, ValueError, "nodes must be a whole number of 1 or more (None: no node limit); got 0"),
    ({"nodes": 1.5}, WrongTypeError, "nodes must be a whole number of 1 or more (None: no node limit); got 1.5"),
    ({"threads": 0}, ValueError, "threads must be a whole number from 1 to 1024 (None: one per core); got 0"),
    ({"threads": 1025}, ValueError, "threads must be a whole number from 1 to 1024 (None: one per core); got 1025"),
    ({"threads": 2.0}, WrongTypeError, "threads must be a whole number from 1 to 1024 (None: one per core); got 2.0"),
    ({"table_bytes": -1}, ValueError, "table_bytes must be a whole number of 0 or more; got -1"),
]


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize(("limits", "kind", "message"), BAD, ids=[str(b[0]) for b in BAD])
def test_a_bad_limit_is_the_same_refusal_from_every_entry_point(entry, limits, kind, message):
    with pytest.raises(ValueError) as refused:
        ENTRIES[entry](**limits)
    assert type(refused.value) is kind and str(refused.value).startswith(message)


@pytest.mark.parametrize("entry", [e for e in ENTRIES if e != "Limits"])
def test_every_entry_point_takes_the_limits_whole_and_refuses_them_twice(entry):
    given = Limits(3, nodes=10**6)
    assert ENTRIES[entry](depth=None, limits=given) is not None
    with pytest.raises(ValueError, match="give the limits either as limits= or as keywords, not both"):
        ENTRIES[entry](depth=None, limits=given, seconds=1.0)


def test_depth_0_is_the_minimax_s_and_the_time_and_node_limits_the_game_search_s():
    assert Limits(0).check_for("minimax").depth == 0
    for entry in ("search", "best_moves", "Boards.search", "EnginePlayer"):
        with pytest.raises(ValueError, match="got 0: only the minimax takes depth 0"):
            ENTRIES[entry](depth=0)
    with pytest.raises(ValueError, match="seconds and nodes limit the game search"):
        best_moves(START, 3, engine="minimax", seconds=1.0)
    with pytest.raises(ValueError, match="the minimax needs a depth"):
        analyse_many(["f5"], None, engine="minimax")


def test_an_unbounded_search_of_many_boards_or_moves_is_refused():
    for make in (lambda: Boards.start(2).search(), lambda: EnginePlayer(None), lambda: SelfPlay(depth=None)):
        with pytest.raises(ValueError, match="give a depth, seconds or nodes limit"):
            make()


def test_one_default_table_and_one_meaning_of_threads():
    assert Limits().table_bytes == DEFAULT_TABLE_BYTES == flipstone.searches.DEFAULT_TABLE_BYTES
    assert Limits(threads=None).thread_count >= 1
    # None is one per core for a batch too, and gives the same values as one thread.
    boards = Boards.from_positions([START, START.play("f5")])
    assert (boards.search(2, threads=None).value == boards.search(2, threads=1).value).all()


def test_numpy_integers_are_whole_numbers():
    numpy = pytest.importorskip("numpy")
    made = Limits(numpy.int8(4), nodes=numpy.uint64(2**63), threads=numpy.int64(2))
    assert (made.depth, made.nodes, made.threads) == (4, 2**63, 2) and type(made.depth) is int


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (["--seconds", "inf"], "seconds must be a finite number more than 0 (None: no time limit); got inf"),
        (["--depth", "61"], "depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
        (["--nodes", "0"], "nodes must be a whole number of 1 or more (None: no node limit); got 0"),
        (["match", "random", "engine:seconds=inf"], "seconds must be a finite number more than 0 (None: no time limit); got inf"),
        (["gtp", "--seconds", "inf"], "seconds must be a finite number more than 0 (None: no time limit); got inf"),
        (["batch", "-", "--seconds", "inf"], "seconds must be a finite number more than 0 (None: no time limit); got inf"),
    ],
)
def test_the_command_line_refuses_as_the_package_does(args, message):
    done = subprocess.run([sys.executable, "-m", "flipstone", *args], capture_output=True, text=True, timeout=60, input="")
    assert done.returncode == 2 and message in done.stderr and "Traceback" not in done.stderr, done.stderr


def test_the_command_line_s_seconds_alone_deepens_until_the_clock():
    done = subprocess.run(
        [sys.executable, "-m", "flipstone", "f5d6c3", "--seconds", "0.5", "--json"], capture_output=True, text=True, timeout=60
    )
    found = json.loads(done.stdout)
    # Past the depth the command line searches to when no limit is given.
    assert found["depth"] > 6 and not found["exact"], found
