"""Batch analysis: a parallel run gives exactly the serial run's results, in input order."""

import itertools
import os
import random
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

import pytest

import flipstone
from flipstone.batch import analyse_many
from flipstone.position import Position
from flipstone.search import search

DEPTH = 4


def played_positions(count, seed=14):
    """Mid-game positions reached by seeded random play, 8 to 40 moves in."""
    rng = random.Random(seed)
    positions = []
    while len(positions) < count:
        position = Position()
        for _ in range(rng.randrange(8, 40)):
            moves = position.legal_moves()
            if not moves:
                break
            position = position.play(rng.choice(moves))
        positions.append(position)
    return positions


def outcome(result):
    # Everything but the time, which is the one field allowed to differ.
    return (result.moves, result.value, result.depth, result.nodes, result.passes, result.game_over)


@pytest.fixture(scope="module")
def positions():
    return played_positions(200)


@pytest.fixture(scope="module", params=["game", "exact"])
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
        (lambda: analyse_many(["f5"], 0), "depth must be an int of 1 or more for engine 'game', not 0"),
        (lambda: analyse_many(["f5"], -1, engine="exact"), "depth must be an int of 0 or more for engine 'exact'"),
        (lambda: analyse_many(["f5"], 2.0), "depth must be an int"),
        (lambda: analyse_many(["f5"], True), "depth must be an int"),
        (lambda: analyse_many(["f5"], 2, engine="fast"), "engine 'fast' is not one of game, exact"),
        (lambda: analyse_many(["f5"], 2, chunksize=0), "chunksize must be an int of 1 or more"),
        (lambda: analyse_many(["f5"], 2, jobs=0), "jobs must be an int of 1 or more"),
        (lambda: analyse_many(["f5"], 2, executor="pool"), "executor must be a concurrent.futures.Executor"),
        (lambda: list(analyse_many(["f5", "f5f5"], 2, jobs=1)), "position 1: "),
        (lambda: list(analyse_many(["f5", 7], 2, jobs=1)), "position 1 is int, not a Position"),
        (lambda: list(analyse_many([[[0] * 8] * 7], 2, jobs=1)), "position 0: "),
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
    many = positions * 2  # a few hundred
    expected = [outcome(r) for r in analyse_many(many, DEPTH, jobs=1)]
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0"
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        results = analyse_many(many, DEPTH, executor=client.get_executor(), chunksize=16)
        assert [outcome(r) for r in results] == expected
