"""flipstone.search: the game search, held to the engine where the game's
rules and the engine's agree, and to an exhaustive solver at the end."""

import math
import os
import random
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal
from fractions import Fraction

import pytest

import flipstone
from child import run_child
from games import random_game
from flipstone import SearchResult, search
from flipstone.move import Move
from flipstone.searches import DEFAULT_TABLE_BYTES
from solver import (START, Pos, cells, empties, final_value, has_stuck_side, is_over, moves,
                    passed, play, solve)

SCALE = int(os.environ.get("FLIPSTONE_SEARCH_SCALE", "1"))


def grid(p):
    return [[1 if p.black >> (r * 8 + c) & 1 else 2 if p.white >> (r * 8 + c) & 1 else 0 for c in range(8)]
            for r in range(8)]


def pass_free(rng, depth, count):
    """Random positions whose full tree to `depth` never meets a side without a move."""
    out = []
    while len(out) < count:
        p = random_game(rng, plies=rng.randrange(0, 50))[-1]
        if not has_stuck_side(p, depth):
            out.append(p)
    return out


@pytest.mark.parametrize("depth,count", [(1, 300), (2, 200), (3, 60)])
def test_value_and_first_move_match_the_engine_without_passes(depth, count):
    rng = random.Random(1000 + depth)
    for p in pass_free(rng, depth, count * SCALE):
        flipstone.init()
        want = flipstone.minimax_moves(grid(p), p.turn, depth, -math.inf, math.inf)
        got = search(p, depth, evaluation="classic")
        assert (got.value, got.moves[0], got.depth) == (want["val"], want["moves"][0], depth), p
        assert set(got.moves) <= set(want["moves"]), p  # its ties are the engine's, bounds left out


def endgames():
    """Random late positions, up to 10 empty cells, with passes and finished games among them."""
    rng = random.Random(7)
    out = []
    for i in range(200 * SCALE):
        e = 10 if i % 50 == 0 else rng.randrange(0, 9)
        p = random_game(rng, plies=60 - e)[-1]
        if i % 5 == 0 and moves(p) and not moves(passed(p)):
            p = passed(p)  # the side to move must pass
        out.append(p)
    return out


def test_to_the_end_the_value_is_the_exact_result():
    seen = {"pass": 0, "over": 0, "moves": 0}
    for n, p in enumerate(endgames()):
        # A depth of the empty cells asks for the result too, passes or not.
        r = search(p, empties(p)) if n % 2 and empties(p) else search(p)
        diff = solve(p)
        assert r.value == final_value(diff) and r.exact, p
        if is_over(p):
            seen["over"] += 1
            assert (r.game_over, r.passes, r.moves, r.depth) == (True, False, (), 0), p
        elif not moves(p):
            seen["pass"] += 1
            assert (r.game_over, r.passes, r.moves) == (False, True, ()), p
        elif empties(p) <= 6:  # every child solved too: the ties are exactly the best moves
            seen["moves"] += 1
            best = {Move.from_cell(c) for c in cells(moves(p)) if solve(play(p, c)) == diff}
            assert set(r.moves) == best and len(r.moves) == len(best), p
    assert min(seen.values()) >= 5, seen


FFO_40 = "O..OOOOX.OOOOOOXOOXXOOOXOOXOOOXXOOOOOOXX...OOOOX....O..X........"


def replayed(position, line):
    for ply in line:
        position = position.pass_turn() if ply is None else position.play(ply)
    return position


def test_a_solve_gives_perfect_play_to_the_end_of_the_game():
    ffo = flipstone.Position.from_text(FFO_40)
    found = search(ffo, threads=None)
    end = replayed(ffo, found.line)
    # 20 empty cells, each filled, and white passes twice on the way.
    assert (found.margin, len(found.line), found.line.count(None)) == (38, 22, 2)
    assert end.is_over() and end.black_count - end.white_count == 38
    assert found.line[0] == found.moves[0] == Move.parse("a2")
    # Every ply keeps the score: each position after it solves to the same result.
    rng = random.Random(5)
    for _ in range(20 * SCALE):
        p = random_game(rng, plies=rng.randrange(44, 56))[-1]
        solved = search(p)
        end = replayed(p, solved.line)
        assert end.is_over() and end.black_count - end.white_count == solved.margin, p


def test_a_limit_that_runs_out_ends_a_solves_line_early_and_legally():
    # 18 empty cells: a limited search to the end goes to the solver from there.
    late = replayed(flipstone.Position.from_text(FFO_40), [Move.parse("a2"), Move.parse("b1")])
    whole = search(late, nodes=10**10)
    # The unlimited search's own nodes: the limited one deepens before it hands over, so its line runs out early.
    cut = search(late, nodes=whole.nodes)
    assert cut.exact and cut.value == whole.value
    assert 0 < len(cut.line) < len(whole.line) and cut.line == whole.line[: len(cut.line)]


def test_solves_give_the_same_on_one_thread_as_on_eight():
    rng = random.Random(31)
    for _ in range(8 * SCALE):
        p = random_game(rng, plies=rng.randrange(42, 50))[-1]
        one, eight = search(p, threads=1), search(p, threads=8)
        assert (one.value, one.moves, one.exact, one.line[:1]) == (eight.value, eight.moves, eight.exact, eight.line[:1])
        assert one.exact


def test_the_midgame_deepening_gives_the_same_on_one_thread_as_on_two_and_four():
    rng = random.Random(32)
    for _ in range(4 * SCALE):
        p = random_game(rng, plies=rng.randrange(14, 30))[-1]
        one = search(p, 9)
        for threads in (2, 4):
            other = search(p, 9, threads=threads)
            assert (other.value, other.moves, other.exact, other.depth) == (one.value, one.moves, one.exact, one.depth)


# The published position #40 (20 empty cells, black to move): a2 wins by 38.
PUBLISHED_40 = Pos(
    sum(1 << i for i, c in enumerate("O--OOOOX-OOOOOOXOOXXOOOXOOXOOOXXOOOOOOXX---OOOOX----O--X--------") if c == "X"),
    sum(1 << i for i, c in enumerate("O--OOOOX-OOOOOOXOOXXOOOXOOXOOOXXOOOOOOXX---OOOOX----O--X--------") if c == "O"),
    1,
)


def test_a_limited_search_hands_the_end_to_the_solver_once_it_fits():
    """0.7 s: the published position is what a user tries, and the solve must cost about the solver's own."""
    own = search(PUBLISHED_40)
    limited = search(PUBLISHED_40, nodes=10**9)
    assert (own.solved, limited.solved, limited.exact, limited.margin) == (True, True, True, 38)
    assert [str(m) for m in limited.moves] == ["a2"] and limited.depth == len(limited.line) == 22  # two passes
    assert limited.nodes < 1.5 * own.nodes  # the deepening before the solve is a small part
    # A few cells from the end the hand-over is at once, under any clock.
    quick = Pos(4599171677903004163, 13847501337711676692, 1)  # 12 empty cells
    assert all(search(quick, **limit).solved for limit in ({"nodes": 10**12}, {"seconds": 600.0}))


def test_a_solve_that_cannot_finish_returns_the_deepest_midgame_iteration():
    quick = Pos(4599171677903004163, 13847501337711676692, 1)
    stopped = search(quick, nodes=23272)  # enough to begin the solve, not to end it
    assert stopped.solve_stopped and not stopped.solved and not stopped.exact
    deepest = search(quick, stopped.depth)
    assert (stopped.moves, stopped.value) == (deepest.moves, deepest.value) and stopped.depth < 12
    for limit in (100, 1000, 10**4):
        found = search(quick, nodes=limit)
        assert not found.solved and found.depth <= 12  # the deepening never runs past the empty cells


def test_a_solve_stopped_after_the_outcome_keeps_the_midgame_result_and_says_what_it_proved():
    quick = Pos(4599171677903004163, 13847501337711676692, 1)
    exact = search(quick)
    stopped = search(quick, nodes=23272)  # the solve proves the win, not its margin
    low, high = stopped.proven
    assert stopped.solve_stopped and low <= exact.margin <= high and low < high
    assert stopped.proven_outcome == exact.proven_outcome == "black wins" and stopped.outcome is None
    # The value stays the midgame estimate, even where it lies outside what was proven.
    deepest = search(quick, stopped.depth)
    assert (stopped.moves, stopped.value, stopped.exact) == (deepest.moves, deepest.value, False)
    # Before the solve nothing is proven.
    early = search(quick, nodes=10**4)
    assert not early.solve_stopped and (early.proven, early.proven_outcome) == (None, None)


def test_start_position_lists_all_four_symmetric_moves():
    for depth in range(1, 7):
        r = search(START, depth)
        assert [str(m) for m in r.moves] == ["d3", "c4", "f5", "e6"]
        assert r.depth == depth and not (r.passes or r.game_over or r.exact)


def result_key(r):
    return (r.moves, r.value, r.depth, r.nodes, r.passes, r.game_over, r.exact)


CASES = [(random_game(random.Random(s), plies=20 + s)[-1], {"depth": 5}) for s in range(8)] + [
    (random_game(random.Random(99), plies=48)[-1], {}),
    (START, {"nodes": 20000}),
]


def test_same_result_in_a_fresh_process_after_other_calls_and_from_8_threads():
    first = [result_key(search(p, **kw)) for p, kw in CASES]
    for p, kw in reversed(CASES):  # after other calls, in another order
        search(p, **kw)
    assert [result_key(search(p, **kw)) for p, kw in CASES] == first
    with ThreadPoolExecutor(8) as pool:
        runs = list(pool.map(lambda i: [result_key(search(p, **kw)) for p, kw in CASES[i:] + CASES[:i]], range(8)))
    for i, run in enumerate(runs):
        assert run == first[i:] + first[:i]
    code = (
        "from flipstone import search\nfrom solver import Pos\n"
        f"for p, kw in {[((p.black, p.white, p.turn), kw) for p, kw in CASES]!r}:\n"
        "    r = search(Pos(*p), **kw)\n"
        "    print(repr((tuple(tuple(m) for m in r.moves), r.value, r.depth, r.nodes, r.passes, r.game_over, r.exact)))\n"
    )
    fresh = [eval(line) for line in run_child(code).splitlines()]
    assert fresh == [(tuple(tuple(m) for m in k[0]),) + k[1:] for k in first]


def test_table_limit_changes_the_work_not_the_answer():
    rng = random.Random(5)
    for p in [random_game(rng, plies=30)[-1] for _ in range(6)] + [random_game(rng, plies=50)[-1] for _ in range(3)]:
        results = [search(p, 6, table_bytes=b) for b in (0, 30_000, 200_000, DEFAULT_TABLE_BYTES)]
        assert len({(r.moves, r.value, r.depth) for r in results}) == 1, p


def test_node_limit_is_deterministic_and_keeps_the_deepest_completed_depth():
    p = random_game(random.Random(3), plies=24)[-1]
    full = {d: search(p, d) for d in range(1, 9)}
    for limit in (1, 50, 3000, 40000):
        a, b = search(p, 8, nodes=limit), search(p, 8, nodes=limit)
        assert result_key(a) == result_key(b)
        assert (a.moves, a.value) == (full[a.depth].moves, full[a.depth].value)
        assert a.depth == 8 or a.nodes >= limit
    assert search(p, 8, nodes=1).depth == 1  # the first ply always completes


def test_time_limit_ends_a_search_that_would_not_end():
    r = search(START, seconds=0.2)
    assert 1 <= r.depth < 60 and not r.exact and len(r.moves) == 4


def test_takes_any_object_with_the_position_attributes():
    class Own:
        black, white, turn = START

    r = search(Own(), 3)
    assert isinstance(r, SearchResult) and result_key(r) == result_key(search(START, 3))


@pytest.mark.parametrize(
    "position,kwargs,message",
    [
        (object(), {}, "must have black, white and turn"),
        (Pos(1, 1, 1), {}, "share cells"),
        (Pos(-1, 0, 1), {}, "64-bit disc mask"),
        (Pos(2**64, 0, 1), {}, "64-bit disc mask"),
        (Pos(1.0, 0, 1), {}, "64-bit disc mask"),
        (Pos(*START[:2], 3), {}, "turn must be 1"),
        (Pos(*START[:2], True), {}, "turn must be 1"),
    ],
)
def test_bad_arguments_are_value_errors(position, kwargs, message):
    with pytest.raises(ValueError, match=message):
        search(position, **kwargs)


@pytest.mark.parametrize(
    "position, kwargs",
    [
        (Pos(*START[:2], 1.0), {}),
        (Pos(*START[:2], Fraction(1)), {}),
        (Pos(*START[:2], Decimal(1)), {}),
        (Pos(*START[:2], complex(1)), {}),
        (Pos(float(START[0]), *START[1:]), {}),
        (START, {"nodes": 10.0}),
        (START, {"seconds": complex(1)}),
    ],
)
def test_values_that_are_not_whole_numbers_are_type_errors(position, kwargs):
    with pytest.raises(TypeError):
        search(position, 1, **kwargs)


def test_numpy_integers_read_as_ints():
    numpy = pytest.importorskip("numpy")
    p = Pos(numpy.uint64(START.black), numpy.int64(START.white), numpy.int8(1))
    assert search(p, 2).moves == search(START, 2).moves
    assert search(START, numpy.int64(2), nodes=numpy.uint64(10**6)).moves == search(START, 2).moves


class ReachesPastItself:
    white, turn = START[1:]

    @property
    def black(self):
        return self.missing


class RaisesItsOwn:
    white, turn = START[1:]

    @property
    def black(self):
        # The interpreter names this error for the attribute looked up, as if it were absent.
        raise AttributeError("not loaded yet")


@pytest.mark.parametrize("position, fault", [(ReachesPastItself(), "missing"), (RaisesItsOwn(), "not loaded yet")])
def test_an_attribute_error_inside_a_property_is_its_own(position, fault):
    with pytest.raises(AttributeError, match=fault) as raised:
        search(position, 1)
    assert not isinstance(raised.value, ValueError)


def test_an_object_without_the_position_attributes_is_the_wrong_type():
    with pytest.raises(TypeError, match="must have black, white and turn; got object"):
        search(object(), 1)


# Each case: what it imports before it says go (numpy's import alone can take
# longer than the wait under a debug interpreter), the call, and its answer.
CTRL_C_CALLS = [
    # Raised by default.
    ("", "try:\n    search(START)\nexcept KeyboardInterrupt:\n    print('interrupted', flush=True)\n", "interrupted\n"),
    # Asked for, the finished iterations come back instead.
    (
        "",
        "r = search(START, keep_interrupted=True)\nprint(r.interrupted and r.depth >= 1 and len(r.moves) == 4, flush=True)\n",
        "True\n",
    ),
    # A solve of 26 empty cells on four threads: the helpers in its splits stop too.
    (
        "from flipstone import Position\n"
        "p = Position.from_transcript('e6d6c4f6f7f8d7c6e7f4b6a6g5d8g7h4b7h7h8g6h6c5e3f5g8c7c8f2e8h5e2d2d3c2')\n",
        "try:\n    search(p, threads=4)\nexcept KeyboardInterrupt:\n    print('interrupted', flush=True)\n",
        "interrupted\n",
    ),
    # Every search the program started stops, whichever thread runs it, the batch's and a kept one's too.
    (
        "from concurrent.futures import ThreadPoolExecutor\nfrom flipstone import Boards\n",
        "pool = ThreadPoolExecutor(4)\n"
        "calls = [lambda: search(START), lambda: search(START, threads=2), lambda: Boards.start(3).search(nodes=10**15),\n"
        "         lambda: search(START, keep_interrupted=True).interrupted]\n"
        "running = [pool.submit(call) for call in calls]\n"
        "try:\n    running[0].result()\nexcept KeyboardInterrupt:\n    pass\n"
        "print([type(f.exception()).__name__ if f.exception() else f.result() for f in running], flush=True)\n",
        "['KeyboardInterrupt', 'KeyboardInterrupt', 'KeyboardInterrupt', True]\n",
    ),
]


@pytest.mark.parametrize("setup, call, answer", CTRL_C_CALLS)
def test_ctrl_c_stops_a_long_search(setup, call, answer):
    code = "import sys, time\nfrom flipstone import search\nfrom solver import START\n" + setup + "print('go', flush=True)\n" + call
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    with subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, text=True) as child:
        # A search that ignores the signal would never end: a watchdog ends it, so the test fails instead.
        watchdog = threading.Timer(30, child.kill)
        watchdog.start()
        try:
            assert child.stdout.readline() == "go\n"
            time.sleep(0.3)  # well inside the search
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            line = child.stdout.readline()
            waited = time.monotonic() - sent
            assert line == answer
            assert waited < 0.5
            assert child.wait(timeout=10) == 0
        finally:
            watchdog.cancel()
            child.kill()
