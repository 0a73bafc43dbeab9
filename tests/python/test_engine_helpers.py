"""best_moves and analyse: exact values, exact ties, passes, game end, independence from earlier calls."""

import math
import random
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from child import run_child
from games import random_game
from flipstone import BLACK, WHITE, Move, Position, analyse, best_moves, init, minimax_moves, search
from solver import cells, empties, final_value, moves, play, solve

# Positions whose raw tie list holds moves whose exact value is below the best.
LOOSE_TIES = [
    ("c4c5b6", 3),
    ("c4e3f4g5e6e7f6b3d6", 3),
    ("c4c5b6d3c2a7d6e7d7e3b5d2f7b1b7c6e6e8d1a8c7a4b8c3f5e1b3c1b2a2d8f8a1", 4),
]
# Black has no move, white has one (d1).
BLACK_STUCK = Position.from_rows([[1, 2, 1, 0, 0, 0, 0, 0]] + [[0] * 8] * 7, BLACK)
FULL_40_24 = Position.from_rows([[1] * 8] * 5 + [[2] * 8] * 3, WHITE)


def fresh_values(position, depth):
    """Each legal move's child searched with the full window by a process that has searched nothing else."""
    children = [(str(m), position.play(m)) for m in position.legal_moves()]
    calls = ", ".join(f"({name!r}, {child.rows()!r}, {child.turn})" for name, child in children)
    code = (
        "import math, _flipstone\n"
        f"for name, rows, turn in [{calls}]:\n"
        f"    print(name, repr(_flipstone.minimax_moves(rows, turn, {depth - 1}, -math.inf, math.inf)['val']))\n"
    )
    return {name: float(value) for name, value in (line.split() for line in run_child(code).splitlines())}


@pytest.mark.parametrize(
    "transcript, depth",
    [("", 1), ("f5d6c3", 3), ("c4e3f4g5e6e7f6b3d6", 4), (LOOSE_TIES[2][0], 4)],
)
def test_analyse_gives_each_move_its_value_from_a_fresh_search(transcript, depth):
    position = Position.from_transcript(transcript)
    analysis = analyse(position, depth, engine="minimax")
    assert {str(v.move): v.value for v in analysis} == fresh_values(position, depth)
    assert sorted(v.move for v in analysis) == sorted(position.legal_moves())
    values = [v.value for v in analysis]
    assert values == sorted(values, reverse=position.turn == BLACK)
    init()
    assert values[0] == minimax_moves(position.rows(), position.turn, depth, -math.inf, math.inf)["val"]


@pytest.mark.parametrize("transcript, depth", LOOSE_TIES)
def test_exact_ties_keep_only_the_moves_as_good_as_the_best(transcript, depth):
    position = Position.from_transcript(transcript)
    exact = {v.move: v.value for v in analyse(position, depth, engine="minimax")}
    raw = best_moves(position, depth, engine="minimax")
    assert any(exact[m] != raw.value for m in raw.moves)  # the raw tie list holds a looser move
    tied = best_moves(position, depth, exact_ties=True, engine="minimax")
    assert tied.value == raw.value and tied.moves[0] == raw.moves[0]
    assert tied.moves == tuple(m for m in raw.moves if exact[m] == raw.value)
    assert set(tied.moves) == {m for m, value in exact.items() if value == raw.value}
    # The game search's ties are proven as they are found; here no line meets a pass.
    game = best_moves(position, depth, engine="classic")
    assert (game.value, set(game.moves)) == (raw.value, set(tied.moves))
    assert {v.move: v.value for v in analyse(position, depth, engine="classic")} == exact


def test_game_search_analysis_to_the_end_gives_each_move_its_exact_result():
    rng = random.Random(11)
    checked = 0
    while checked < 25:
        p = position = random_game(rng, plies=60 - rng.randrange(2, 8))[-1]
        if not position.legal_moves():
            continue
        checked += 1
        values = {v.move: v.value for v in analyse(position, 60)}
        assert values == {Move.from_cell(c): final_value(solve(play(p, c))) for c in cells(moves(p))}, p
        best = best_moves(position, 60)
        assert best.value == final_value(solve(p)) and empties(p) >= 2
        assert set(best.moves) == {m for m, value in values.items() if value == best.value}, p


@pytest.mark.parametrize("engine", ["game", "minimax"])
def test_a_forced_pass_is_reported_and_searched_for_the_other_side(engine):
    result = best_moves(BLACK_STUCK, 3, engine=engine)
    assert result.passes and not result.game_over and result.moves == ()
    assert result.value == best_moves(BLACK_STUCK.pass_turn(), 3, engine=engine).value
    assert analyse(BLACK_STUCK, 3, engine=engine) == ()


@pytest.mark.parametrize("engine", ["game", "minimax"])
def test_a_finished_game_gives_no_move_and_its_final_value(engine):
    result = best_moves(FULL_40_24, 5, engine=engine)
    assert result.game_over and not result.passes and result.moves == ()
    assert result.value == 16 + 100000.0


@pytest.mark.parametrize("engine", ["game", "minimax"])
def test_a_game_played_through_best_moves_ends_only_when_neither_side_can_move(engine):
    rng = random.Random(4)
    for _ in range(3):
        position = Position().play(rng.choice(Position().legal_moves()))
        while True:
            result = best_moves(position, 2, exact_ties=True, engine=engine)
            assert result.passes == position.must_pass() and result.game_over == position.is_over()
            if result.game_over:
                break
            if result.passes:
                position = position.pass_turn()
            else:
                assert set(result.moves) <= set(position.legal_moves())
                position = position.play(rng.choice(result.moves))
        assert not position.legal_moves() and not Position.from_rows(position.rows(), 3 - position.turn).legal_moves()


def test_results_do_not_depend_on_earlier_calls():
    position = Position.from_transcript("f5d6c3d3c4")
    expected = fresh_values(position, 3)
    # A deeper search of the same positions first would answer a shallower raw call from the table.
    minimax_moves(position.rows(), position.turn, 6, -math.inf, math.inf)
    for move in position.legal_moves():
        child = position.play(move)
        minimax_moves(child.rows(), child.turn, 5, -math.inf, math.inf)
    assert {str(v.move): v.value for v in analyse(position, 3, engine="minimax")} == expected
    best = max(expected.values()) if position.turn == BLACK else min(expected.values())
    assert best_moves(position, 3, engine="minimax").value == best


def test_a_solve_by_the_helpers_reads_in_discs():
    # 12 empty cells: None solves, and every value is the game's result with its margin.
    position = next(p for p in random_game(random.Random(12)) if p.black_count + p.white_count == 52 and p.legal_moves())
    solved = search(position)
    best = best_moves(position, None)
    assert (best.value, best.exact, best.depth, set(best.moves)) == (solved.value, True, solved.depth, set(solved.moves))
    assert best.margin == solved.margin is not None and best.outcome == solved.outcome
    values = analyse(position, None)
    assert all(v.exact and v.margin is not None for v in values)
    assert values[0].value == solved.value and {v.move for v in values if v.value == solved.value} == set(solved.moves)
    # A depth short of the end gives heuristic values, with no margin to read.
    assert all(not v.exact and v.margin is None and v.outcome is None for v in analyse(Position(), 2))
    assert best_moves(Position(), 2).margin is None


@pytest.mark.parametrize(
    "call, fault",
    [
        (lambda: best_moves(Position(), 0), "depth must be a whole number from 1 to 60 (None: to the end of the game); got 0: only the minimax takes depth 0, its static value"),
        (lambda: best_moves(Position(), 61), "depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
        (lambda: analyse(Position(), 2.0), "depth must be a whole number from 1 to 60 (None: to the end of the game); got 2.0"),
        (lambda: analyse(Position(), "3"), "depth must be a whole number from 1 to 60 (None: to the end of the game); got '3'"),
        (lambda: best_moves(Position(), None, engine="minimax"), "the minimax needs a depth from 0 to 60: it ignores passes and the game's end"),
        (lambda: analyse(Position(), 0, engine="minimax"), "depth must be a whole number from 1 to 60 here, as a move is a ply; got 0"),
        (lambda: search(Position(), 61), "depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
        (lambda: best_moves(Position().rows(), 3), "position must be a flipstone.Position, not tuple"),
        (lambda: best_moves(Position(), 3, engine="fast"), "engine must be one of 'game', 'classic', 'minimax'; got 'fast'"),
        (lambda: analyse(Position(), 3, engine="exact"), "engine 'exact' is now called 'minimax': minimax_moves after init()"),
    ],
)
def test_bad_arguments(call, fault):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == fault


def test_the_readme_examples_print_what_they_say(tmp_path, monkeypatch):
    text = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert len(blocks) >= 5
    monkeypatch.chdir(tmp_path)  # an example may write a file
    for code in blocks:
        # Each print line's comment is what it prints.
        expected = [line.split("  # ", 1)[1] for line in code.splitlines() if line.lstrip().startswith("print(")]
        assert run_child(code).splitlines() == expected, code


def test_the_readme_review_example_is_what_the_command_prints():
    text = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    command, shown = re.search(r"    \$ (flipstone review .*?)\n((?:    .*\n)+)", text).groups()
    out = subprocess.run([sys.executable, "-m", *command.split()], capture_output=True, text=True, timeout=120)
    assert out.stdout == "".join(line[4:] + "\n" for line in shown.splitlines())


def test_threads_sharing_the_minimax_get_the_serial_results():
    # Short openings at a shallow and a deeper depth: another thread's init() or search between
    # this thread's init() and its search would leave entries that change this one's result.
    openings = [Position.from_transcript(t) for t in ("f5", "f5d6", "f5f6", "f5f4", "c4e3", "d3c5")]
    cases = [(p, d) for p in openings for d in (2, 5)] * 40
    serial = {(p, d): best_moves(p, d, engine="minimax") for p, d in cases}
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        with ThreadPoolExecutor(4) as pool:
            threaded = list(pool.map(lambda case: best_moves(*case, engine="minimax"), cases))
    finally:
        sys.setswitchinterval(interval)
    assert [serial[case] for case in cases] == threaded
