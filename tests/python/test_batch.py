"""Batch analysis: a parallel run gives exactly the serial run's results, in input order."""

import itertools
import os
import random
import subprocess
import sys
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

import pytest

import flipstone
from flipstone.batch import analyse_many
from flipstone.position import Position
from flipstone.searches import search
from games import random_game

DEPTH = 4


def played_positions(count, seed=14):
    """Positions of seeded random games, 8 to 40 plies in."""
    rng = random.Random(seed)
    return [random_game(rng, plies=rng.randrange(8, 40))[-1] for _ in range(count)]


def outcome(result):
    # Everything but the time, which is the one field allowed to differ.
    return (result.moves, result.value, result.depth, result.nodes, result.passes, result.game_over)


@pytest.fixture(scope="module")
def positions():
    return played_positions(200)


@pytest.fixture(scope="module", params=["game", "minimax"])
def serial(request, positions):
    engine = request.param
    return engine, [outcome(r) for r in analyse_many(positions, DEPTH, jobs=1, engine=engine)]


def test_serial_run_is_the_single_search(positions):
    results = list(analyse_many(positions[:40], DEPTH, jobs=1))
    assert [outcome(r) for r in results] == [outcome(search(p, DEPTH)) for p in positions[:40]]


@pytest.mark.parametrize(
    "make_executor",
    [lambda: None, lambda: ProcessPoolExecutor(2), lambda: ThreadPoolExecutor(4)],
    ids=["default-pool", "process-pool", "threads"],
)
@pytest.mark.parametrize("chunksize", [None, 1, 7])
def test_parallel_equals_serial(positions, serial, make_executor, chunksize):
    engine, expected = serial
    executor = make_executor()
    try:
        results = analyse_many(positions, DEPTH, executor=executor, chunksize=chunksize, jobs=None if executor else 2, engine=engine)
        assert [outcome(r) for r in results] == expected
    finally:
        if executor is not None:
            executor.shutdown()


def test_positions_rows_and_transcripts_are_the_same_input():
    transcript = "f5d6c3d3c4f4f6f3e6e7"
    position = Position.from_transcript(transcript)
    black_to_move = Position.from_rows(Position.from_transcript("f5d6c3d3").rows())
    results = list(analyse_many([transcript, position, black_to_move.rows()], DEPTH, jobs=1))
    assert outcome(results[0]) == outcome(results[1]) == outcome(search(position, DEPTH))
    assert outcome(results[2]) == outcome(search(black_to_move, DEPTH))


def test_a_numpy_board_is_rows_as_position_reads_them():
    np = pytest.importorskip("numpy")
    position = Position.from_rows(Position.from_transcript("f5d6c3d3").rows())
    (result,) = analyse_many([np.array(position.rows())], DEPTH, jobs=1)
    assert outcome(result) == outcome(search(position, DEPTH))


def test_input_is_read_lazily_with_a_bounded_lookahead():
    taken = 0

    def endless():
        nonlocal taken
        for position in itertools.cycle(played_positions(5)):
            taken += 1
            yield position

    results = analyse_many(endless(), 1, chunksize=3, jobs=2)
    first = list(itertools.islice(results, 10))
    results.close()
    assert len(first) == 10
    # the pool keeps 4 chunks per worker in flight: 8 chunks of 3 beyond what was yielded
    assert taken <= 10 + 3 + 8 * 3


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: analyse_many(["f5"], -1, engine="minimax"), "depth must be a whole number from 1 to 60"),
        (lambda: analyse_many(["f5"], None, engine="minimax"), "the minimax needs a depth from 0 to 60"),
        (lambda: analyse_many(["f5"], 2, engine="minimax", nodes=9), "seconds and nodes limit the game search"),
        (lambda: analyse_many(["f5"], 2, errors="skip"), "errors must be 'raise' or 'yield'"),
        (lambda: analyse_many(["f5"], 2, engine="fast"), "engine must be one of 'game', 'classic', 'minimax'; got 'fast'"),
        (lambda: analyse_many(["f5"], 2, engine="exact"), "engine 'exact' is now called 'minimax'"),
        (lambda: analyse_many(["f5"], 2, chunksize=0), "chunksize must be an int of 1 or more"),
        (lambda: analyse_many(["f5"], 2, jobs=0), "jobs must be an int of 1 or more"),
        (lambda: analyse_many(["f5"], 2, executor="pool"), "executor must be a concurrent.futures.Executor"),
        (lambda: list(analyse_many(["f5", "f5f5"], 2, jobs=1)), "position 1: "),
        (lambda: list(analyse_many(["f5", 7], 2, jobs=1)), "position 1 is int, not a Position"),
        (lambda: list(analyse_many([[[0] * 8] * 7], 2, jobs=1)), "position 0: "),
        (lambda: list(analyse_many(["f5" * 10**6], 2, jobs=1)), "longer than any game"),
    ],
)
def test_bad_arguments_are_value_errors(call, message):
    with pytest.raises(ValueError) as error:
        call()
    assert message in str(error.value)


def test_dask_local_cluster_equals_serial(positions, monkeypatch):
    distributed = pytest.importorskip("distributed")
    # The workers are fresh processes: they find the development build this way.
    package = Path(flipstone.__file__).parent.parent
    paths = [str(package), *(p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p)]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(paths))
    many = [*positions, "zz", *positions]  # a few hundred, one of them refused in its place
    expected = [r if isinstance(r, flipstone.batch.Refused) else outcome(r) for r in analyse_many(many, DEPTH, jobs=1, errors="yield")]
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0"
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        results = analyse_many(many, DEPTH, executor=client.get_executor(), chunksize=16, errors="yield")
        assert [r if isinstance(r, flipstone.batch.Refused) else outcome(r) for r in results] == expected


def _broken_input(count):
    yield from ["f5"] * count
    raise OSError("the source went away")


BAD_AFTER = 150


@pytest.mark.parametrize(
    "make_executor",
    [lambda: None, lambda: ThreadPoolExecutor(4), lambda: ProcessPoolExecutor(2)],
    ids=["this-thread", "threads", "process-pool"],
)
@pytest.mark.parametrize(
    ("make_input", "error", "message"),
    [
        (lambda: ["f5"] * BAD_AFTER + ["zz"] + ["f5"] * 20, ValueError, f"position {BAD_AFTER}: transcript move 1"),
        (lambda: _broken_input(BAD_AFTER), OSError, "the source went away"),
    ],
    ids=["bad-item", "input-raises"],
)
def test_every_result_before_a_failure_is_yielded_first(make_executor, make_input, error, message):
    executor = make_executor()
    yielded = []
    try:
        with pytest.raises(error, match=message):
            for result in analyse_many(make_input(), 3, executor=executor, jobs=1 if executor is None else None):
                yielded.append(result)
    finally:
        if executor is not None:
            executor.shutdown()
    assert len(yielded) == BAD_AFTER
    assert all(outcome(r) == outcome(yielded[0]) for r in yielded)


@pytest.mark.parametrize("make_executor", [lambda: ThreadPoolExecutor(3), lambda: ProcessPoolExecutor(2)], ids=["threads", "processes"])
def test_refusals_take_their_place_and_the_rest_is_searched(positions, make_executor):
    items = list(positions[:60])
    bad = {0: "zz", 7: 7, 8: "f5f5", 33: [[0] * 8] * 9, 59: "d3" * 600}
    for index, item in bad.items():
        items[index] = item
    given = flipstone.batch.Refused(12, "the caller's own refusal")
    items[12] = given
    with make_executor() as executor:
        results = list(analyse_many(items, DEPTH, executor=executor, chunksize=5, errors="yield"))
    assert len(results) == len(items)
    refused = {i: r for i, r in enumerate(results) if isinstance(r, flipstone.batch.Refused)}
    assert sorted(refused) == sorted([*bad, 12])
    assert refused[12] is given
    assert all(r.index == i and f"position {i}" in r.error and len(r.error) <= 200 for i, r in refused.items() if i != 12)
    assert [outcome(r) for i, r in enumerate(results) if i not in refused] == [
        outcome(search(p, DEPTH)) for i, p in enumerate(items) if i not in refused
    ]


def test_limits_and_solving_are_those_of_search():
    rng = random.Random(3)
    positions = [random_game(rng, plies=50)[-1] for _ in range(3)]  # 10 empties or fewer: quick to solve
    solved = list(analyse_many(positions, None, jobs=2))
    assert [outcome(r) for r in solved] == [outcome(search(p)) for p in positions]
    assert all(r.exact for r in solved)
    limited = list(analyse_many(positions, 20, jobs=1, nodes=5000))
    assert [outcome(r) for r in limited] == [outcome(search(p, 20, nodes=5000)) for p in positions]
    assert all(r.depth >= 1 for r in analyse_many(positions, 20, jobs=1, seconds=0.01))


def test_a_slow_source_gets_its_results_while_it_waits():
    """An input that has nothing ready says IDLE: what it gave is searched without waiting for a full chunk."""
    received = []
    seen_while_waiting = []

    def slow_source():
        yield from ["f5", "f5d6"]
        for _ in range(2000):
            if len(received) == 2:
                break
            yield flipstone.batch.IDLE
            time.sleep(0.005)
        seen_while_waiting.append(len(received))
        yield "f5d6c3"

    with ThreadPoolExecutor(2) as executor:
        for result in analyse_many(slow_source(), 2, executor=executor, chunksize=100):
            received.append(result)
    assert seen_while_waiting == [2] and len(received) == 3


UNGUARDED_SCRIPT = """
import flipstone
print(len(list(flipstone.analyse_many(["f5"] * 8, 2, jobs=2))))
"""


def test_an_unguarded_script_fails_with_a_message_naming_the_guard(tmp_path):
    script = tmp_path / "unguarded.py"
    script.write_text(UNGUARDED_SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode != 0
    assert run.stderr.splitlines()[-1].startswith("concurrent.futures.process.BrokenProcessPool: a worker process died")
    assert 'if __name__ == "__main__":' in run.stderr.splitlines()[-1]
    # the worker's own report is one line, not the interpreter's bootstrapping traceback
    assert "bootstrapping phase" not in run.stderr
    guarded = tmp_path / "guarded.py"
    guarded.write_text("if __name__ == '__main__':\n" + "".join(f"    {line}\n" for line in UNGUARDED_SCRIPT.split("\n")[1:]))
    run = subprocess.run([sys.executable, str(guarded)], capture_output=True, text=True, env=env, timeout=120)
    assert (run.returncode, run.stdout) == (0, "8\n"), run.stderr
