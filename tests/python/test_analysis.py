"""flipstone.analysis and what a search result tells a reader: the line, the margin and the outcome."""

import math
import random
import threading

import pytest

from flipstone import Position, analysis, score, search
from games import random_game
from solver import solve

# White moves, then black must pass.
PASSING = Position.from_text("..XXXXOXXXXXXOOXXOXOOOOXXOXOOOOXXOOOXOOXXOXOOXOXXOOOOOXXXOOXXXXX", turn=2)


def replay(position, line):
    """The positions along `line`, checking each step is legal (None: a forced pass)."""
    for move in line:
        if move is None:
            assert position.must_pass()
            position = position.pass_turn()
        else:
            assert move in position.legal_moves()
            position = position.play(move)
    return position


@pytest.mark.parametrize("seed", range(12))
def test_line_is_legal_play_from_the_first_best_move(seed):
    rng = random.Random(seed)
    p = random_game(rng, plies=rng.randrange(0, 58))[-1]
    r = search(p, 1 + seed % 7)
    assert len(r.line) <= r.depth
    if r.game_over:
        assert r.line == ()
        return
    assert r.line[0] == (None if r.passes else r.moves[0])
    replay(p, r.line)


def test_a_pass_in_the_line_is_none():
    r = search(PASSING, 4)
    assert r.line[1] is None and replay(PASSING, r.line).is_over()
    after = search(PASSING.play(r.line[0]), 4)
    assert after.passes and after.line[0] is None


def test_margin_and_outcome_only_for_exact_results():
    rng = random.Random(5)
    solved = 0
    while solved < 6:
        p = random_game(rng, plies=rng.randrange(50, 60))[-1]
        r = search(p)
        assert r.exact
        assert r.margin == solve(p)
        assert r.margin == score.margin(r.value, exact=True) is not None
        assert r.outcome == score.outcome(r.value, exact=True)
        solved += 1
    heuristic = search(Position(), 3)
    assert not heuristic.exact and heuristic.margin is None and heuristic.outcome is None


def test_one_result_per_depth_the_last_as_search_gives_it():
    p = random_game(random.Random(9), plies=20)[-1]
    infos = list(analysis(p, 5))
    assert [i.depth for i in infos] == [1, 2, 3, 4, 5]
    assert [i.nodes for i in infos] == sorted(i.nodes for i in infos)
    last, whole = infos[-1], search(p, 5)
    assert (last.value, last.moves, last.line, last.nodes) == (whole.value, whole.moves, whole.line, whole.nodes)


def test_leaving_the_loop_stops_the_search():
    # Unbounded from the start: only closing the generator ends it.
    infos = analysis(Position())
    first = next(infos)
    assert first.depth == 1
    infos.close()
    assert not any(t.name == "flipstone-analysis" for t in threading.enumerate())


def test_bad_limits_raise_at_the_call_and_a_bad_position_at_the_first_next():
    with pytest.raises(ValueError, match="depth must be a whole number"):
        analysis(Position(), 0)
    infos = analysis(object(), 2)
    with pytest.raises(ValueError, match="must have black, white and turn"):
        next(infos)


# Test position #40, and after its first best moves: black to move at 18 empty cells, white at 15, white passing.
FFO40 = Position.from_text("O..OOOOX.OOOOOOXOOXXOOOXOOXOOOXXOOOOOOXX...OOOOX....O..X........")
FFO40_BLACK = FFO40.play("a2").play("b1")
FFO40_WHITE = FFO40_BLACK.play("c1").pass_turn().play("b6")


def assert_stages_narrow(position, stages, final):
    """Each stage a bound that narrows the proven range, down to the result; the mover's own bounds name its move."""
    mover = position.turn if not position.must_pass() else 3 - position.turn
    # The bound the mover reaches by a move, in black's view.
    reached = "lower" if mover == 1 else "upper"
    low, high = -math.inf, math.inf
    for stage in stages:
        if stage.bound == reached:
            assert stage.moves == (() if position.must_pass() else stage.line) and len(stage.moves) <= 1
            assert stage.line[:-1] == ((None,) if position.must_pass() else ())
            assert stage.line[-1] in (position.pass_turn() if position.must_pass() else position).legal_moves()
        else:
            assert stage.moves == stage.line == ()
        narrowed = (max(low, stage.value), high) if stage.bound == "lower" else (low, min(high, stage.value))
        assert narrowed != (low, high) and narrowed[0] <= final.value <= narrowed[1]
        low, high = narrowed
    # Both ways, down to the result, which the mover's last bound gives with its move.
    assert {s.bound for s in stages} == {"lower", "upper"} and (low, high) == (final.value, final.value)
    assert [s for s in stages if s.bound == reached][-1].value == final.value and not any(s.exact for s in stages)


@pytest.mark.parametrize("threads", [1, 4])
def test_a_solve_reports_each_bound_it_proves_then_its_result_then_its_line(threads):
    infos = list(analysis(FFO40_BLACK, threads=threads))
    final = search(FFO40_BLACK, threads=threads)
    stages = [i for i in infos if i.bound is not None]
    assert_stages_narrow(FFO40_BLACK, stages, final)
    assert all(i.depth == 18 for i in stages)
    solved, whole = infos[-2:]
    assert (solved.exact, solved.value, solved.line) == (True, final.value, final.line[:1])
    assert (whole.value, whole.moves, whole.line, whole.bound) == (final.value, final.moves, final.line, None)
    assert infos.index(stages[0]) > 0 and infos[0].depth == 1


@pytest.mark.parametrize("position", [FFO40_WHITE, FFO40_BLACK.play("c1")], ids=["white", "white-passes"])
def test_a_solve_for_white_narrows_black_s_range_from_both_sides(position):
    # White's own bounds are black's upper ones, reached by white's move; after a pass, by black's.
    infos = list(analysis(position))
    assert_stages_narrow(position, [i for i in infos if i.bound is not None], search(position))


def test_a_finished_game_gives_its_one_result():
    over = Position.from_text("X" * 64)
    assert [(i.game_over, i.margin) for i in analysis(over)] == [(True, 64)]
