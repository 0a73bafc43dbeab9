"""The command line, run as `python -m flipstone`, and the board text helpers."""

import json
import math
import re
import subprocess
import sys

import pytest

import flipstone
from flipstone import START, format_board, init, minimax_moves, move_name, parse_board

FIRST_MOVES = [("d3", (3, 2)), ("c4", (2, 3)), ("f5", (5, 4)), ("e6", (4, 5))]

# Black to move with eight moves, some with equal static scores.
MIDGAME_ROWS = [
    "........",
    "........",
    "..XXX...",
    "...XO...",
    "...OOO..",
    "....O...",
    "........",
    "........",
]
MIDGAME = [
    [0, 0, 0, 0, 0, 0, 0, 0],
    [0, 0, 0, 0, 0, 0, 0, 0],
    [0, 0, 1, 1, 1, 0, 0, 0],
    [0, 0, 0, 1, 2, 0, 0, 0],
    [0, 0, 0, 2, 2, 2, 0, 0],
    [0, 0, 0, 0, 2, 0, 0, 0],
    [0, 0, 0, 0, 0, 0, 0, 0],
    [0, 0, 0, 0, 0, 0, 0, 0],
]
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
    done = run_cli("--depth", "1")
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
    done = run_cli("--json", *args)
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
        (["." * 63 + "z"], "h8 is 'z'"),
        (MIDGAME_ROWS[:7], "8 rows"),
        ([*MIDGAME_ROWS[:7], "......."], "row 8 must have 8 cells"),
        (["--depth", "-1"], "depth"),
    ],
    ids=["short-text", "bad-cell", "seven-rows", "short-row", "negative-depth"],
)
def test_bad_input_is_one_line_and_exit_2(args, fault):
    done = run_cli(*args)
    assert done.returncode == 2
    assert done.stdout == ""
    assert "Traceback" not in done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert fault in lines[0]


@pytest.mark.parametrize(
    "args",
    [["--player", "3"], ["--depth", "two"], ["--depth", str(2**31)], ["--alpha"], ["--colour", "black"]],
)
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


@pytest.mark.parametrize("player, code", [("b", 1), ("X", 1), ("Black", 1), ("w", 2), ("o", 2), ("W", 2), ("WHITE", 2)])
def test_player_takes_the_board_letters(player, code):
    done = run_cli("--json", "--depth", "2", "--player", player)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["moves"] == [list(m) for m in fresh_search(START, code, 2)["moves"]]


@pytest.mark.parametrize(
    "text", ["\n".join(MIDGAME_ROWS) + "\n", "".join(MIDGAME_ROWS), " ".join(MIDGAME_ROWS).lower()], ids=["lines", "one-line", "spaced"]
)
def test_dash_reads_the_board_from_standard_input(text):
    done = run_cli("-", "--json", "--depth", "3", "--player", "w", input=text)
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
    assert all(re.search(rf"^\s+{name}\s", top, re.M) for name in ("analyse", "play", "review")), top
    # The analyse command by name is the bare form.
    named, bare = run_cli("analyse", "--depth", "2", "--json"), run_cli("--depth", "2", "--json")
    assert named.returncode == 0 and named.stdout == bare.stdout


def test_side_without_a_move_says_so():
    done = run_cli(*STUCK_ROWS, "--depth", "3")
    assert done.returncode == 0, done.stderr
    assert "best moves: none (black has no legal move" in done.stdout


# Text forms of MIDGAME: each must read back to the same board.
@pytest.mark.parametrize(
    "text",
    [
        "".join(MIDGAME_ROWS),
        "\n".join(MIDGAME_ROWS),
        "  " + "\n  ".join(MIDGAME_ROWS) + "\n",
        MIDGAME_ROWS,
        tuple(MIDGAME_ROWS),
        [" ".join(row) for row in MIDGAME_ROWS],
        "".join(MIDGAME_ROWS).lower(),
        "".join(MIDGAME_ROWS).replace("X", "B").replace("O", "w"),
    ],
    ids=["one-line", "lines", "indented", "rows", "row-tuple", "spaced-rows", "lower-case", "b-w-letters"],
)
def test_parse_board_forms(text):
    assert parse_board(text) == MIDGAME


@pytest.mark.parametrize(
    "text, fault",
    [
        ("", "64 cells (8 rows of 8); got 0"),
        ("." * 65, "got 65"),
        ("X" * 63 + "-", "cell h8 is '-'"),
        ("." * 10 + "2" + "." * 53, "cell c2 is '2'"),
        (MIDGAME_ROWS[:7], "8 rows; got 7"),
        (MIDGAME_ROWS + ["........"], "8 rows; got 9"),
        (MIDGAME_ROWS[:2] + ["..XXX"] + MIDGAME_ROWS[3:], "row 3 must have 8 cells; got 5"),
        ([b"........"] * 8, "row 1 is not text"),
    ],
)
def test_parse_board_faults(text, fault):
    with pytest.raises(ValueError) as raised:
        parse_board(text)
    message = str(raised.value)
    assert fault in message
    assert "\n" not in message


def test_start_and_its_format():
    assert parse_board(["........"] * 3 + ["...OX...", "...XO..."] + ["........"] * 3) == [list(r) for r in START]
    assert format_board(START, marks=[(3, 2), (0, 7)]) == "\n".join(
        [
            "  a b c d e f g h",
            "1 . . . . . . . . 1",
            "2 . . . . . . . . 2",
            "3 . . . * . . . . 3",
            "4 . . . O X . . . 4",
            "5 . . . X O . . . 5",
            "6 . . . . . . . . 6",
            "7 . . . . . . . . 7",
            "8 * . . . . . . . 8",
            "  a b c d e f g h",
        ]
    )


def test_start_cannot_be_changed_by_a_caller():
    with pytest.raises(TypeError):
        START[0][0] = 1  # type: ignore[index]


@pytest.mark.parametrize(
    "board",
    [
        START[:7],
        [list(r) for r in START[:7]] + [[0] * 7],
        [[0] * 8] * 7 + [[0] * 7 + [3]],
        [[0] * 8] * 7 + [[0] * 7 + [1.0]],
    ],
    ids=["seven-rows", "short-row", "cell-3", "float-cell"],
)
def test_format_board_refuses_what_the_engine_refuses(board):
    with pytest.raises(ValueError):
        format_board(board)


@pytest.mark.parametrize(
    "move, name",
    [*((m, n) for n, m in FIRST_MOVES), ((0, 0), "a1"), ((7, 0), "h1"), ((0, 7), "a8"), ((7, 7), "h8")],
)
def test_move_name(move, name):
    assert move_name(move) == name


@pytest.mark.parametrize("move", [(8, 0), (0, 8), (-1, 3), (3, -1)])
def test_move_name_off_the_board(move):
    with pytest.raises(ValueError):
        move_name(move)


def test_package_exports_the_module_functions():
    import _flipstone

    assert flipstone.init is _flipstone.init
    assert flipstone.minimax_moves is _flipstone.minimax_moves
