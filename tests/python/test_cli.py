"""The command line, run as `python -m flipstone`: its commands, the default one, and its arguments."""

import argparse
import importlib
import json
import math
import re
import subprocess
import sys
from pathlib import Path

import pytest

from child import run_child
from fixtures import FIRST_MOVES, MIDGAME, MIDGAME_ROWS

import flipstone
import flipstone.cli
from flipstone import START, Position, format_board, init, minimax_moves, parse_board
from flipstone.cli import COMMANDS, args, main

# Black has discs but no move: no white disc to flank.
STUCK_ROWS = ["XXXXXXXX"] * 7 + ["XXXXXXX."]


def run_cli(*args, input=""):
    # The same interpreter and PYTHONPATH as this test, so the same module;
    # standard input is given, never the test runner's own.
    return subprocess.run(
        [sys.executable, "-m", "flipstone", *args], input=input, capture_output=True, text=True, timeout=120
    )


def fresh_search(board, player, depth, alpha=-math.inf, beta=math.inf):
    # A new process starts with an empty table; init() gives this one the same.
    init()
    return minimax_moves(board, player, depth, alpha, beta)


def test_start_position_at_depth_1_shows_board_moves_and_value():
    done = run_cli("--depth", "1", "--engine", "minimax")
    assert done.returncode == 0, done.stderr
    expected = fresh_search(START, 1, 1)
    assert [move for _, move in FIRST_MOVES] == expected["moves"]
    out = done.stdout
    assert format_board(START, marks=expected["moves"]) in out
    listed = ", ".join(f"{name} {move}" for name, move in FIRST_MOVES)
    assert f"best moves: {listed}\n" in out
    assert f"value: {expected['val']!r} " in out
    assert "time: " in out
    assert done.stderr == ""


# 16 empty cells: a quick solve.
LATE_GAME = "e6d6c4f6f7f8d7c6e7f4b6a6g5d8g7h4b7h7h8g6h6c5e3f5g8c7c8f2e8h5e2d2d3c2f1b8g2b4g4e1f3h1"
# Black must pass here and white then wins by 12: the minimax, which has no pass, scores it a black win.
PASS_BOARD = "..XXXXOXXXXXXOOXXOXOOOOXXOXOOOOXXOOOXOOXXOXOOXOXXOOOOOXXXOOXXXXX"


@pytest.mark.parametrize(
    "args, position, value, shown",
    [
        ([PASS_BOARD, "--depth", "4"], Position.from_text(PASS_BOARD), -100012, "value: white wins by 12 discs (W+12)"),
        ([*STUCK_ROWS], Position.from_text(STUCK_ROWS), 100064, "value: black wins by 64 discs (B+64)"),
        (["f5d6c3", "--depth", "3"], Position.from_transcript("f5d6c3"), None, "best moves: "),
        (["F5", "d6,", "c3", "--depth", "2"], Position.from_transcript("f5d6c3"), None, "value: white, to move, is "),
        (["--player", "w", "--depth", "2"], Position.from_rows(START, 2), None, "white (O) to move; game search to depth 2"),
        ([PASS_BOARD, "--depth", "solve"], Position.from_text(PASS_BOARD), -100012, "game search to the end"),
        ([LATE_GAME, "--depth", "solve", "--threads", "all"], Position.from_transcript(LATE_GAME), None, "line: "),
    ],
    ids=["pass", "game-over", "transcript", "separated-transcript", "start-white", "solve", "solve-on-every-core"],
)
def test_the_default_search_plays_by_the_rules_and_shows_results_in_discs(args, position, value, shown):
    given = args[args.index("--depth") + 1] if "--depth" in args else "6"
    depth = None if given == "solve" else int(given)
    expected = flipstone.search(position, depth)
    assert value is None or expected.value == value
    done, as_json = run_cli(*args), run_cli(*args, "--json")
    assert done.returncode == as_json.returncode == 0, done.stderr + as_json.stderr
    assert shown in done.stdout
    assert f"best moves: {', '.join(map(str, expected.moves))}" in done.stdout if expected.moves else "best moves: none" in done.stdout
    printed = json.loads(as_json.stdout)
    assert printed["moves"] == [str(m) for m in expected.moves] and printed["value"] == expected.value
    lead = flipstone.score.margin(expected.value, exact=expected.exact)
    assert (printed["margin"], printed["outcome"]) == (lead, flipstone.score.outcome(expected.value, exact=expected.exact))
    assert (printed["passes"], printed["game_over"], printed["exact"]) == (expected.passes, expected.game_over, expected.exact)
    line = flipstone.move.ply_names(expected.line)
    assert printed["line"] == line
    assert f"line: {' '.join(line)}\n" in done.stdout if line else "line:" not in done.stdout


# 12 empty cells, black to move: black wins by 8; 23272 nodes prove the win, not the margin.
QUICK_SOLVE = "XXO.O...OXOO.X..OXOOXXX.OXOXOOO.OXXOO.X.OXOXOO.XXXOOXOXXXXXXXXOO"


def test_a_solve_stopped_by_its_limit_says_the_outcome_it_proved():
    done, as_json = (run_cli(QUICK_SOLVE, "--nodes", "23272", *extra) for extra in ((), ("--json",)))
    assert done.returncode == as_json.returncode == 0, done.stderr + as_json.stderr
    assert "value: black, to move, is ahead by about" in done.stdout
    assert re.search(r"proven before the solve stopped: black wins \(black's final margin \+\d+ to \+\d+\)", done.stdout)
    printed = json.loads(as_json.stdout)
    assert (printed["exact"], printed["proven_outcome"]) == (False, "black wins") and 0 < printed["proven"][0] <= 8


@pytest.mark.parametrize(
    "args, board, player, depth, alpha, beta",
    [
        (["--depth", "1"], START, 1, 1, -math.inf, math.inf),
        (["-", "--player", "white", "--depth", "3"], START, 2, 3, -math.inf, math.inf),
        (["".join(MIDGAME_ROWS), "--player", "1", "--depth", "4"], MIDGAME, 1, 4, -math.inf, math.inf),
        ([*MIDGAME_ROWS, "--player", "2", "--depth", "3", "--alpha", "-5", "--beta", "2.5"], MIDGAME, 2, 3, -5.0, 2.5),
        ([*MIDGAME_ROWS, "--depth", "3", "--alpha=-inf", "--beta=-inf"], MIDGAME, 1, 3, -math.inf, -math.inf),
        (["--depth", "0"], START, 1, 0, -math.inf, math.inf),
        ([*STUCK_ROWS, "--depth", "2"], parse_board(STUCK_ROWS), 1, 2, -math.inf, math.inf),
    ],
    ids=["start", "start-white", "midgame-text", "midgame-window", "closed-window", "depth-0", "no-move"],
)
def test_json_is_the_module_result(args, board, player, depth, alpha, beta):
    done = run_cli("--json", "--engine", "minimax", *args)
    assert done.returncode == 0, done.stderr
    printed = json.loads(done.stdout)
    expected = fresh_search(board, player, depth, alpha, beta)
    assert list(printed) == ["moves", "val"]
    assert printed == {"moves": [list(m) for m in expected["moves"]], "val": expected["val"]}
    assert done.stdout.count("\n") == 1


@pytest.mark.parametrize(
    "args, fault",
    [
        (["XXXX"], "64 cells"),
        (MIDGAME_ROWS[:7], "8 rows"),
        (["--depth", "-1", "--engine", "minimax"], "depth"),
        (["--depth", "0"], "depth must be a whole number from 1 to 60 (None: to the end of the game); got 0"),
        (["--depth", "61"], "depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
        (["--alpha", "1"], "--alpha is a window of the minimax: add --engine minimax"),
        (["--depth", "solve", "--engine", "minimax"], "--depth solve needs the game search"),
        (["f5d6", "--player", "w"], "a transcript sets the side to move itself"),
        (["f5f5"], "transcript move 2, f5"),
        (["--seconds", "0"], "seconds must be a finite number more than 0 (None: no time limit); got 0.0"),
        (["--threads", "0"], "'0' is not a number of threads (1 or more) or 'all'"),
    ],
    ids=["board-text", "board-rows", "engine-refusal", "depth-0", "depth-61", "window", "minimax-solve", "transcript-side", "illegal", "seconds", "threads"],
)
def test_bad_input_is_one_line_and_exit_2(args, fault):
    done = run_cli(*args)
    assert done.returncode == 2
    assert done.stdout == ""
    assert "Traceback" not in done.stderr
    lines = done.stderr.splitlines()
    assert fault in lines[-1], done.stderr


@pytest.mark.parametrize("args", [["--depth", str(2**31)], ["--alpha"], ["--colour", "black"]])
def test_argument_errors_exit_2_without_traceback(args):
    done = run_cli(*args)
    assert done.returncode == 2
    assert "Traceback" not in done.stderr
    assert done.stderr.strip()


@pytest.mark.parametrize(
    "args, message",
    [
        (["--depth", "two"], "argument --depth: 'two' is not a whole number of plies"),
        (["--depth", "1.5"], "argument --depth: '1.5' is not a whole number of plies"),
        (["--alpha", "x"], "argument --alpha: 'x' is not a number"),
        (["--beta", "1e"], "argument --beta: '1e' is not a number"),
        (["--player", "3"], "argument --player: '3' is not a side: use 1, b, x or black"),
        (["--player", "bw"], "argument --player: 'bw' is not a side"),
    ],
)
def test_argument_errors_say_what_is_wrong_in_the_users_words(args, message):
    done = run_cli(*args)
    assert done.returncode == 2
    last = done.stderr.splitlines()[-1]
    assert last.startswith(f"flipstone analyse: error: {message}")
    assert "invalid" not in done.stderr and "_depth" not in done.stderr and "_player" not in done.stderr


def test_sides_are_named_by_number_word_or_board_letter_in_either_case():
    names = {"1": 1, "b": 1, "X": 1, "Black": 1, " black ": 1, "2": 2, "w": 2, "o": 2, "W": 2, "WHITE": 2}
    assert {name: args.side(name) for name in names} == names


def test_dash_reads_the_board_from_standard_input():
    done = run_cli("-", "--json", "--engine", "minimax", "--depth", "3", "--player", "w", input="\n".join(MIDGAME_ROWS) + "\n")
    assert done.returncode == 0, done.stderr
    expected = fresh_search(MIDGAME, 2, 3)
    assert json.loads(done.stdout) == {"moves": [list(m) for m in expected["moves"]], "val": expected["val"]}


def test_dash_with_a_bad_board_on_standard_input_is_one_line_and_exit_2():
    done = run_cli("-", "--depth", "1", input="XXXX\n")
    assert done.returncode == 2
    assert done.stderr.splitlines() == ["flipstone: error: board text must have 64 cells (8 rows of 8); got 4"]


def test_version_and_commands():
    done = run_cli("--version")
    assert (done.returncode, done.stdout) == (0, f"flipstone {flipstone.__version__}\n")
    top = run_cli("--help").stdout
    # A command is there when its module is: those of other commands may be dropped in.
    folder = Path(flipstone.cli.__file__).parent
    assert COMMANDS[:4] == ("analyse", "play", "review", "batch")
    assert set(COMMANDS[4:]) == {name for name in ("match", "gtp", "nboard") if (folder / f"{name}.py").is_file()}
    for name in COMMANDS:
        module = importlib.import_module(f"flipstone.cli.{name}")
        assert isinstance(module.HELP, str) and "\n" not in module.HELP, name
        assert re.search(rf"^\s+{name}\s", top, re.M), top
        with pytest.raises(SystemExit) as exited:
            main([name, "--help"])
        assert exited.value.code == 0, name
    # The analyse command by name is the bare form.
    named, bare = (run_cli(*words, "--depth", "2", "--json", "--engine", "minimax") for words in (["analyse"], []))
    assert named.returncode == 0 and named.stdout == bare.stdout


def test_a_command_loads_only_its_own_module():
    code = (
        "import sys\nfrom flipstone.cli import main\nmain(['--depth', '1', '--json'])\n"
        "print(sorted(m for m in sys.modules if m.startswith('flipstone.cli.')), 'tqdm' in sys.modules)"
    )
    assert run_child(code).splitlines()[-1] == "['flipstone.cli.analyse', 'flipstone.cli.args', 'flipstone.cli.show'] False"


@pytest.mark.parametrize(
    "args, said",
    [
        ([*STUCK_ROWS, "--depth", "3", "--engine", "minimax"], "best moves: none (black has no legal move; the value is the final"),
        ([*STUCK_ROWS, "--depth", "3"], "best moves: none (the game is over)"),
        ([PASS_BOARD], "best moves: none (black (X) has no legal move and passes; the value is after the pass)"),
    ],
    ids=["minimax", "game-over", "pass"],
)
def test_side_without_a_move_says_so(args, said):
    done = run_cli(*args)
    assert done.returncode == 0, done.stderr
    assert said in done.stdout


def test_the_synopsis_lists_every_command_and_option():
    page = (Path(__file__).parents[2] / "docs" / "cli.md").read_text(encoding="utf-8")
    synopsis = {}
    for line in page.splitlines():
        words = line.split()
        if words[:1] == ["flipstone"] and len(words) > 1:
            synopsis[words[1].strip("[]")] = line
    parser = flipstone.cli._parser({name: importlib.import_module(f"flipstone.cli.{name}") for name in COMMANDS})
    commands = next(a for a in parser._actions if isinstance(a, argparse._SubParsersAction)).choices
    assert set(synopsis) >= set(COMMANDS)
    for name, command in commands.items():
        written = synopsis[name]
        for action in command._actions:
            for option in action.option_strings:
                if option.startswith("--") and option != "--help":
                    assert re.search(rf"(?:\[|\| ){re.escape(option)}\b", written), (name, option)


@pytest.mark.parametrize("command", ["match", "gtp", "nboard", "play"])
def test_the_help_of_a_command_that_meets_players_describes_the_player_strings(command):
    done = run_cli(command, "--help")
    text = " ".join(done.stdout.split())
    assert done.returncode == 0 and "'engine:LIMITS', this package's game search" in text
    assert "'gtp:COMMAND' or 'nboard:COMMAND', a program started with COMMAND" in text
