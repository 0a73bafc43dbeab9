"""`flipstone batch`: JSON lines in input order, bad lines reported without stopping the rest."""

import argparse
import fcntl
import io
import json
import os
import pty
import struct
import subprocess
import sys
import termios

import pytest

from flipstone import cli_batch
from flipstone.position import Position
from flipstone.search import search

OPENING = "f5d6c3d3c4"
START_CELLS = "." * 27 + "OX" + "." * 6 + "XO" + "." * 27
DEPTH = 2


def command(argv, stdin_text=""):
    """Run the command in this process: (exit status, records, stderr is not checked here)."""
    parser = argparse.ArgumentParser(prog="flipstone")
    cli_batch.register(parser.add_subparsers(required=True))
    args = parser.parse_args(["batch", *argv])
    out = io.StringIO()
    status = args.run(args, stdin=io.StringIO(stdin_text), stdout=out)
    return status, [json.loads(line) for line in out.getvalue().splitlines()]


def subprocess_env():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    return env


ENTRY = [sys.executable, "-m", "flipstone"]


@pytest.mark.parametrize(
    ("line", "expected"),
    [
        (OPENING, Position.from_transcript(OPENING)),
        ("  F5D6C3D3C4  ", Position.from_transcript(OPENING)),
        (START_CELLS, Position()),
        (START_CELLS + " O", Position.from_text(START_CELLS, turn=2)),
        (START_CELLS + "w", Position.from_text(START_CELLS, turn=2)),
        (START_CELLS + " white", Position.from_text(START_CELLS, turn=2)),
        (START_CELLS + " 1", Position()),
        (" ".join(START_CELLS[i : i + 8] for i in range(0, 64, 8)) + " B", Position()),
        (START_CELLS.replace("X", "b").replace("O", "w"), Position()),
        ("f5 d6 c3 d3 c4", Position.from_transcript(OPENING)),
    ],
)
def test_line_forms(line, expected):
    assert cli_batch.parse_line(line) == expected


@pytest.mark.parametrize(
    ("line", "message"),
    [
        ("f5f5", "f5"),
        ("f5 d6 white", "a side to move follows 64 board cells"),
        (START_CELLS[:62] + " O", "a board line has 64 cells; this one has 62"),
        (START_CELLS + "XO", "a board line has 64 cells; this one has 66"),
        (START_CELLS + " red", "odd number"),
        ("z9", "not a cell name"),
    ],
)
def test_bad_lines_are_value_errors(line, message):
    with pytest.raises(ValueError, match=message):
        cli_batch.parse_line(line)


def test_records_carry_the_search_result_in_input_order(tmp_path):
    path = tmp_path / "positions.txt"
    path.write_text(f"# openings\n{OPENING}\n\n{START_CELLS} O\nf5\n")
    status, records = command([str(path), "--depth", str(DEPTH), "--jobs", "1"])
    assert status == 0
    assert [r["line"] for r in records] == [2, 4, 5]
    first = records[0]
    result = search(Position.from_transcript(OPENING), DEPTH)
    assert first["position"] == cli_batch.position_text(Position.from_transcript(OPENING))
    assert first["moves"] == [str(m) for m in result.moves]
    assert first["cells"] == [[m.column, m.row] for m in result.moves]
    assert (first["value"], first["depth"]) == (result.value, result.depth)
    assert set(first) >= {"seconds", "nodes", "passes", "game_over"}
    # the printed position reads back as the same position
    assert cli_batch.parse_line(records[1]["position"]) == Position.from_text(START_CELLS, turn=2)


def test_malformed_line_is_reported_and_the_rest_analysed(tmp_path):
    lines = [OPENING, "f5d6c3d3c4", "f5 this is not a position", START_CELLS, "f5f6e6f4", "d3d3"]
    path = tmp_path / "positions.txt"
    path.write_text("\n".join(lines) + "\n")
    run = subprocess.run(
        [*ENTRY, "batch", str(path), "--depth", str(DEPTH), "--jobs", "2"],
        capture_output=True, text=True, env=subprocess_env(), timeout=120,
    )
    records = [json.loads(line) for line in run.stdout.splitlines()]
    assert run.returncode == 1
    assert [r["line"] for r in records] == [1, 2, 3, 4, 5, 6]
    assert [("error" in r) for r in records] == [False, False, True, False, False, True]
    assert "'th', is not a cell name" in records[2]["error"]
    good = [cli_batch.parse_line(lines[i]) for i in (0, 1, 3, 4)]
    assert [r["value"] for r in records if "error" not in r] == [search(p, DEPTH).value for p in good]
    assert "2 input(s) refused" in run.stderr


def test_undecodable_bytes_refuse_only_their_line(tmp_path):
    path = tmp_path / "positions.txt"
    path.write_bytes(f"{OPENING}\nf5d6\xe9\n{OPENING}\n".encode("latin-1"))
    status, records = command([str(path), "--depth", "1", "--jobs", "1"])
    assert status == 1
    assert [("error" in r) for r in records] == [False, True, False]


def test_standard_input():
    status, records = command(["-", "--depth", "1", "--jobs", "1"], stdin_text=f"{OPENING}\nf5d6\n")
    assert status == 0 and [r["line"] for r in records] == [1, 2]


def test_unusable_input_exits_2(tmp_path, capsys):
    assert command([str(tmp_path / "missing.txt")]) == (2, [])
    assert command(["-", "--ply", "3"]) == (2, [])
    assert command(["-", "--depth", "0"]) == (2, [])
    assert command(["-", "--depth", "-1", "--search", "exact"]) == (2, [])
    assert command(["-", "--jobs", "0"]) == (2, [])
    assert "flipstone batch: error:" in capsys.readouterr().err


def wthor_file(*games):
    header = bytes([20, 25, 12, 18]) + struct.pack("<IHH", len(games), 0, 2025) + bytes([8, 0, 22, 0])
    body = b""
    for names in games:
        codes = [10 * int(n[1]) + "abcdefgh".index(n[0]) + 1 for n in names]
        body += struct.pack("<HHHBB", 1, 2, 3, 33, 33) + bytes(codes + [0] * (60 - len(codes)))
    return header + body


GAME_A = ["f5", "d6", "c3", "d3", "c4"]
GAME_B = ["e6", "f4", "e3"]


def test_wthor_every_position_or_one_ply(tmp_path):
    path = tmp_path / "WTH_2025.wtb"
    path.write_bytes(wthor_file(GAME_A, GAME_B))
    status, records = command([str(path), "--depth", "1", "--jobs", "1"])
    assert status == 0
    assert [(r["game"], r["ply"]) for r in records] == [(1, k) for k in range(6)] + [(2, k) for k in range(4)]
    assert records[5]["position"] == cli_batch.position_text(Position.from_transcript("".join(GAME_A)))
    status, records = command([str(path), "--depth", "1", "--jobs", "1", "--ply", "4"])
    assert [(r["game"], r["ply"]) for r in records] == [(1, 4)]


def test_wthor_bad_records_are_error_records(tmp_path):
    path = tmp_path / "games.wtb"
    # game 2 plays a move that is not legal there; the file then ends inside game 3
    path.write_bytes(wthor_file(GAME_A, ["f5", "a1"], GAME_B)[:-10])
    status, records = command([str(path), "--depth", "1", "--jobs", "1"])
    assert status == 1
    errors = [r for r in records if "error" in r]
    assert [r["game"] for r in errors] == [2, 3]
    assert "move 2 (a1) is illegal" in errors[0]["error"]
    assert "game record 3 of 3 is truncated" in errors[1]["error"]
    assert [r["ply"] for r in records if r["game"] == 2 and "error" not in r] == [0, 1]


def test_progress_bar_only_on_a_terminal(tmp_path):
    path = tmp_path / "positions.txt"
    path.write_text(f"{OPENING}\n" * 3)
    argv = [*ENTRY, "batch", str(path), "--depth", "1", "--jobs", "1"]
    main, child = pty.openpty()
    # a terminal of 80 by 24, as a real one has a size
    fcntl.ioctl(child, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    try:
        run = subprocess.run(argv, stdout=subprocess.PIPE, stderr=child, env=subprocess_env(), timeout=60)
        os.close(child)
        child = -1
        bar = b""
        while chunk := _read_all(main):
            bar += chunk
    finally:
        os.close(main)
        if child != -1:
            os.close(child)
    assert run.returncode == 0
    assert b"3/3" in bar and b"pos" in bar
    piped = subprocess.run(argv, capture_output=True, env=subprocess_env(), timeout=60)
    assert piped.stderr == b"" and len(piped.stdout.splitlines()) == 3


def _read_all(fd):
    try:
        return os.read(fd, 4096)
    except OSError:  # the terminal's other end is closed
        return b""
