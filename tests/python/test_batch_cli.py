"""`flipstone batch`: JSON lines in input order, bad lines reported without stopping the rest."""

import argparse
import contextlib
import fcntl
import io
import json
import os
import pty
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

import pytest

from flipstone.cli import batch as cli_batch
from flipstone.cli import main
from flipstone.position import Position
from flipstone.searches import search

OPENING = "f5d6c3d3c4"
START_CELLS = "." * 27 + "OX" + "." * 6 + "XO" + "." * 27
DEPTH = 2


def command(argv, stdin_text=""):
    """Run the command in this process: (exit status, records, stderr is not checked here)."""
    parser = argparse.ArgumentParser(prog="flipstone batch")
    cli_batch.add_arguments(parser)
    args = parser.parse_args(argv)
    out = io.StringIO()
    status = cli_batch.run(args, stdin=io.StringIO(stdin_text), stdout=out)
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
    assert first["pv"] == [str(m) for m in result.line] and len(first["pv"]) == DEPTH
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
    assert "2 of 6 input(s) refused" in run.stderr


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
    assert command(["-", "--engine", "minimax", "--nodes", "5"]) == (2, [])
    assert command([str(tmp_path)]) == (2, [])
    assert "flipstone batch: error:" in capsys.readouterr().err


@pytest.mark.parametrize(
    ("argv", "fault"),
    [
        (["--depth", "0"], "argument --depth: depth must be a whole number from 1 to 60 (None: to the end of the game); got 0"),
        (["--depth", "3000000000"], "argument --depth: '3000000000' does not fit in 32 bits"),
        (["--jobs", "0"], "argument --jobs: '0' is not a whole number of 1 or more"),
        (["--ply", "-1"], "argument --ply: '-1' is not a whole number of 0 or more"),
        (["--ply", "61"], "argument --ply: '61' is not a ply from 0 to 60"),
        (["--depth", "61"], "argument --depth: depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
        (["--seconds", "0"], "argument --seconds: seconds must be a finite number more than 0 (None: no time limit); got 0.0"),
        (["--seconds", "nan"], "argument --seconds: seconds must be a finite number more than 0 (None: no time limit); got nan"),
        (["--nodes", "0"], "argument --nodes: nodes must be a whole number of 1 or more (None: no node limit); got 0"),
        (["--engine", "exact"], "argument --engine: engine 'exact' is now called 'minimax'"),
    ],
)
def test_bad_options_exit_2_naming_the_option(argv, fault, capsys):
    with pytest.raises(SystemExit) as exited:
        main(["batch", "-", *argv])
    err = capsys.readouterr().err
    assert exited.value.code == 2 and err.splitlines()[-1].startswith(f"flipstone batch: error: {fault}"), err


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
    assert [(r["game"], r["ply"]) for r in records] == [(1, 4), (2, 4)]
    # a game too short for the ply says so, in its place
    assert (status, records[1]["error"]) == (1, "game 2 ended after 3 moves: it has no position after move 4")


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


def batch_run(argv, **kwargs):
    return subprocess.run([*ENTRY, "batch", *argv], env=subprocess_env(), timeout=120, **kwargs)


THREE_LINES = "f5\\nf5d6\\nzz\\n"


@pytest.mark.parametrize(
    "shell",
    [
        f"{{cmd}} <(printf '{THREE_LINES}')",
        f"mkfifo {{tmp}}/fifo; (printf '{THREE_LINES}' > {{tmp}}/fifo &); {{cmd}} {{tmp}}/fifo",
        f"printf '{THREE_LINES}' | {{cmd}} /dev/stdin",
        f"printf '{THREE_LINES}' | {{cmd}} -",
    ],
    ids=["process-substitution", "fifo", "dev-stdin", "dash"],
)
def test_an_input_read_once_gives_every_record(shell, tmp_path):
    # stderr is a terminal here, so that a progress bar would want a total
    cmd = " ".join([*ENTRY, "batch", "--depth", "2", "--jobs", "1"])
    main_fd, child = pty.openpty()
    try:
        run = subprocess.run(
            ["bash", "-c", shell.format(cmd=cmd, tmp=tmp_path)],
            stdout=subprocess.PIPE, stderr=child, env=subprocess_env(), timeout=120,
        )
    finally:
        os.close(child)
        os.close(main_fd)
    records = [json.loads(line) for line in run.stdout.splitlines()]
    assert run.returncode == 1
    assert [r["line"] for r in records] == [1, 2, 3] and "error" in records[2]


@pytest.mark.parametrize("lines", [["f5", "f5d6"], ["zz", "f5d6"]], ids=["positions", "refusals"])
def test_records_come_while_the_input_is_still_open(lines):
    with subprocess.Popen(
        [*ENTRY, "batch", "-", "--depth", "2", "--jobs", "2"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=subprocess_env(), text=True,
    ) as child:
        # a regression would wait for the input's end: the timer ends the wait instead
        watchdog = threading.Timer(60, child.kill)
        watchdog.start()
        child.stdin.write(lines[0] + "\n")
        child.stdin.flush()
        first = json.loads(child.stdout.readline())  # before the second line exists
        child.stdin.write(lines[1] + "\n")
        child.stdin.close()
        rest = [json.loads(line) for line in child.stdout]
        watchdog.cancel()
    assert [first["line"], *(r["line"] for r in rest)] == [1, 2]


def test_a_line_too_long_and_a_bom_cost_only_their_own_line(tmp_path):
    path = tmp_path / "positions.txt"
    odd = "d6" * 5_000_000 + "d"
    path.write_text("\ufeff" + OPENING + "\n" + "f5" * 3_000_000 + "\n" + odd + "\nf5f6\n" + "d6" * 2000 + "\n")
    status, records = command([str(path), "--depth", "1", "--jobs", "1"])
    assert status == 1
    assert [r["line"] for r in records] == [1, 2, 3, 4, 5]
    assert [("error" in r) for r in records] == [False, True, True, False, True]
    assert records[1]["error"] == records[2]["error"] == f"line is longer than {cli_batch.MAX_LINE} characters; no position is that long"
    assert len(records[4]["error"]) <= 200


def test_a_solved_position_has_its_margin_and_outcome(tmp_path):
    path = tmp_path / "positions.txt"
    final = "X" * 40 + "O" * 24
    path.write_text(f"{final}\n{OPENING}\n")
    status, records = command([str(path), "--depth", "solve", "--jobs", "1", "--nodes", "2000"])
    assert status == 0
    assert (records[0]["exact"], records[0]["margin"], records[0]["outcome"]) == (True, 16, "B+16")
    assert records[0]["value"] == 100016
    # a depth-limited value stays raw, with no margin
    assert records[1]["exact"] is False and "margin" not in records[1]


def test_a_bad_wthor_record_is_reported_and_reading_goes_on(tmp_path):
    data = bytearray(wthor_file(GAME_A, ["f5", "d6"], GAME_B))
    data[16 + 68 + 8 + 1] = 99  # game 2's second move byte is no cell
    path = tmp_path / "games.wtb"
    path.write_bytes(bytes(data))
    status, records = command([str(path), "--depth", "1", "--jobs", "1", "--ply", "2"])
    assert status == 1
    assert [(r["game"], "error" in r) for r in records] == [(1, False), (2, True), (3, False)]
    assert "move 2 is byte 99" in records[1]["error"]


@pytest.mark.parametrize(
    ("content", "fault"),
    [(b"", "WTHOR header is truncated"), (bytes(16)[:8] + b"\x00" * 4 + bytes([10]) + bytes(3), "for a 10x10 board")],
    ids=["empty", "other-board"],
)
def test_a_wthor_file_that_cannot_be_read_could_not_run(tmp_path, content, fault):
    path = tmp_path / "games.wtb"
    path.write_bytes(content)
    run = batch_run([str(path)], capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (cli_batch.UNUSABLE, "")
    assert run.stderr.splitlines() == [run.stderr.strip()] and fault in run.stderr


def test_exit_statuses_on_a_closed_pipe_and_a_full_disk(tmp_path):
    path = tmp_path / "many.txt"
    path.write_text(f"{OPENING}\n" * 3000)
    cmd = " ".join([*ENTRY, "batch", str(path), "--depth", "2", "--jobs", "2"])
    piped = subprocess.run(["bash", "-c", f"{cmd} | head -1; exit ${{PIPESTATUS[0]}}"], capture_output=True,
                           text=True, env=subprocess_env(), timeout=120)
    assert (piped.returncode, piped.stderr, len(piped.stdout.splitlines())) == (cli_batch.PIPE_CLOSED, "", 1)
    with open("/dev/full", "w") as full:
        run = batch_run([str(path), "--depth", "2", "--jobs", "2"], stdout=full, stderr=subprocess.PIPE, text=True)
    assert run.returncode == cli_batch.STOPPED
    assert run.stderr.splitlines() == ["flipstone batch: error: could not write the records: [Errno 28] No space left on device"]


def _signalled(path, out, kill):
    """Start a slow batch, wait for its first record, then `kill(process)`; the exit status and stderr."""
    with subprocess.Popen(
        [*ENTRY, "batch", str(path), "--depth", "8", "--jobs", "2"],
        stdout=out, stderr=subprocess.PIPE, env=subprocess_env(), text=True, start_new_session=True,
    ) as child:
        try:
            while os.path.getsize(out.name) == 0 and child.poll() is None:
                time.sleep(0.05)
            kill(child)
            return child.wait(120), child.stderr.read()
        finally:
            # whatever a failure left of its session, workers included
            with contextlib.suppress(ProcessLookupError):
                os.killpg(child.pid, signal.SIGKILL)


def _kill_a_worker(child):
    def children(pid, *pattern):
        found = subprocess.run(["pgrep", "-P", str(pid), *pattern], capture_output=True, text=True)
        return found.stdout.split()

    # the pool's workers are forked by its fork server, a child of the command
    (server,) = children(child.pid, "-f", "multiprocessing.forkserver")
    os.kill(int(children(server)[0]), 9)


@pytest.mark.parametrize(
    ("kill", "status", "message"),
    [
        (lambda child: child.terminate(), 128 + signal.SIGTERM, ""),
        (lambda child: child.send_signal(signal.SIGINT), 130, ""),
        (lambda child: child.send_signal(signal.SIGHUP), 128 + signal.SIGHUP, ""),
        (_kill_a_worker, cli_batch.STOPPED,
         "flipstone batch: error: a worker process died (killed, or out of memory); the records before it are written\n"),
    ],
    ids=["sigterm", "sigint", "sighup", "worker-killed"],
)
def test_a_stopped_run_leaves_whole_records(tmp_path, kill, status, message):
    path = tmp_path / "deep.txt"
    path.write_text("f5d6c3d3c4f4f6f3e6e7\n" * 400)
    with open(tmp_path / "out.jsonl", "w") as out:
        assert _signalled(path, out, kill) == (status, message)
    lines = (tmp_path / "out.jsonl").read_text().splitlines()
    assert 0 < len(lines) < 400
    assert [json.loads(line)["line"] for line in lines] == list(range(1, len(lines) + 1))
