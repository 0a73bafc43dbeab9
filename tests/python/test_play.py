"""`flipstone play` driven through a real pseudo-terminal, and `flipstone review` on transcripts."""

import fcntl
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time

import pytest

import flipstone
from flipstone import Position

PROMPT = re.compile(r"(black|white) \([XO]\) to move \[([a-h1-8 ]+)\], or undo, quit: ")
ENGINE_MOVE = re.compile(r"(black|white) \([XO]\) plays ([a-h][1-8])")
PASS = re.compile(r"(black|white) \([XO]\) has no legal move and passes")
OVER = re.compile(r"game over: black \(X\) (\d+), white \(O\) (\d+): (.*)")
SIDES = {"black": flipstone.BLACK, "white": flipstone.WHITE}
WAIT = 60.0


class Terminal:
    """The command on a pseudo-terminal: what it prints, read as it comes, and lines typed into it."""

    def __init__(self, *args):
        self.master, slave = pty.openpty()
        # Its own session with the terminal as its controlling terminal, as in a
        # user's terminal window: Ctrl-C typed there reaches it as SIGINT.
        self.process = subprocess.Popen(
            [sys.executable, "-m", "flipstone", *args],
            stdin=slave,
            stdout=slave,
            stderr=slave,
            close_fds=True,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
        )
        os.close(slave)
        self.seen = ""  # everything printed so far
        self.read_to = 0  # what expect() has already matched

    def expect(self, *patterns):
        """The first match of any pattern in output not yet matched, waiting for more output as needed."""
        deadline = time.monotonic() + WAIT
        while True:
            found = [(m.start(), i, m) for i, p in enumerate(patterns) if (m := p.search(self.seen, self.read_to))]
            if found:
                _, index, match = min(found, key=lambda f: (f[0], f[1]))
                self.read_to = match.end()
                return index, match
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if not ready:
                raise AssertionError(f"no {[p.pattern for p in patterns]} in:\n{self.seen[self.read_to:]}")
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the command has ended and closed the terminal
                chunk = b""
            if not chunk:
                raise AssertionError(f"ended without {[p.pattern for p in patterns]}:\n{self.seen[self.read_to:]}")
            self.seen += chunk.decode().replace("\r\n", "\n")

    def type(self, line):
        os.write(self.master, line.encode() + b"\n")

    def close(self):
        status = self.process.wait(timeout=WAIT)
        os.close(self.master)
        return status


@pytest.fixture
def terminal():
    opened = []

    def start(*args):
        opened.append(Terminal(*args))
        return opened[-1]

    yield start
    for t in opened:
        if t.process.poll() is None:
            t.process.kill()
        t.process.wait()


def follow(term, position, events):
    """Read the engine's moves and passes up to the next prompt or the end, checking each against the rules."""
    while True:
        index, match = term.expect(PROMPT, ENGINE_MOVE, PASS, OVER)
        if index == 0:
            side, legal = SIDES[match[1]], match[2].split()
            assert side == position.turn and legal == [str(m) for m in position.legal_moves()], match[0]
            return position, legal
        if index == 1:
            assert SIDES[match[1]] == position.turn
            # The engine's choice is the engine helper's first best move.
            assert match[2] == str(flipstone.best_moves(position, DEPTH).moves[0]), (match[0], position)
            position = position.play(match[2])
            events.append(match[2])
        elif index == 2:
            assert SIDES[match[1]] == position.turn and position.must_pass(), match[0]
            position = position.pass_turn()
            events.append("pass")
        else:
            assert position.is_over()
            assert (int(match[1]), int(match[2])) == (position.black_count, position.white_count)
            return position, None


DEPTH = 1


# After these moves white plays h6 and black must pass: the human (white) moves again.
BEFORE_A_PASS = "f5f6d3g5h5h4f7"


@pytest.mark.parametrize(
    "engine, moves", [("w", ""), ("black", ""), ("b", BEFORE_A_PASS)], ids=["engine-white", "engine-black", "from-moves"]
)
def test_a_whole_game_to_its_end(terminal, engine, moves):
    term = terminal("play", "--engine", engine, "--depth", str(DEPTH), "--moves", moves)
    position, events = Position.from_transcript(moves), []
    position, legal = follow(term, position, events)
    while legal is not None:
        # The human plays the last legal move (a different game from the engine's), h6 before the pass.
        move = "h6" if moves == BEFORE_A_PASS and not events else legal[-1]
        term.type(move)
        position = position.play(move)
        events.append(move)
        position, legal = follow(term, position, events)
    assert term.close() == 0
    assert position.is_over() and len([e for e in events if e != "pass"]) == len(position.moves) - len(moves) // 2
    if moves == BEFORE_A_PASS:
        assert events[:3] == ["h6", "pass", events[2]] and events[2] != "pass"
    lead = position.black_count - position.white_count
    verdict = "a draw" if lead == 0 else f"{'black' if lead > 0 else 'white'} wins by {abs(lead)}"
    assert term.seen.rstrip().endswith(verdict)


def test_bad_input_undo_and_quit(terminal):
    term = terminal("play", "--depth", str(DEPTH))
    start, events = Position(), []
    position, legal = follow(term, start, events)
    term.type("undo")
    assert term.expect(re.compile("nothing to undo"))
    position, _ = follow(term, position, events)
    for typed, said in [("z9", "'z9' is not a move"), ("a1", "a1 is not a legal move here"), ("", "'' is not a move")]:
        term.type(typed)
        assert term.expect(re.compile(re.escape(said)))
        position, legal = follow(term, position, events)
    for _ in range(2):  # two moves of the human's, each answered by the engine
        events.append(legal[0])
        term.type(legal[0])
        position, legal = follow(term, position.play(legal[0]), events)
    term.type("UNDO")  # takes back the second move and the engine's answer
    position, legal = follow(term, Position().play(events[0]).play(events[1]), events)
    term.type("undo")
    position, legal = follow(term, start, events)
    term.type("quit")
    assert term.expect(re.compile(r"game left after 0 plies: black \(X\) 2, white \(O\) 2: level"))
    assert term.close() == 0


def test_end_of_input_leaves_the_game(terminal):
    term = terminal("play", "--engine", "b", "--depth", str(DEPTH))
    follow(term, Position(), [])
    os.write(term.master, b"\x04")  # Ctrl-D on an empty line: end of input
    assert term.expect(re.compile(r"game left after 1 plies"))
    assert term.close() == 0


def test_interrupt_ends_the_game_without_a_traceback(terminal):
    term = terminal("play", "--depth", str(DEPTH))
    follow(term, Position(), [])
    os.write(term.master, b"\x03")  # Ctrl-C
    assert term.close() == 130
    assert "Traceback" not in term.seen


@pytest.mark.parametrize(
    "args, what, typed, shown",
    [
        (["-", "--depth", "1"], "the board", "\n".join(["." * 8] * 3 + ["...OX...", "...XO..."] + ["." * 8] * 3), "best moves: d3 (3, 2)"),
        (["review", "-", "--depth", "1"], "the transcript", "f5 d6", "score, game not over"),
    ],
    ids=["board", "transcript"],
)
def test_standard_input_at_a_terminal_says_what_it_waits_for(terminal, args, what, typed, shown):
    term = terminal(*args)
    term.expect(re.compile(f"reading {what} from standard input; end it with Ctrl-D"))
    term.type(typed)
    os.write(term.master, b"\x04")
    term.expect(re.compile(re.escape(shown)))
    assert term.close() == 0


def test_a_finished_game_shows_its_score_and_ends():
    done = subprocess.run(
        [sys.executable, "-m", "flipstone", "play", "--moves", GAME], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("game over: black (X) 53, white (O) 10: black wins by 43\n")
    assert "to move [" not in done.stdout


@pytest.mark.parametrize(
    "args, fault",
    [
        (["--depth", "0"], "is not a depth from 1 to 60 plies"),
        (["--depth", "61"], "'61' is not a depth from 1 to 60 plies"),
        (["--engine", "red"], "'red' is not a side"),
        (["--moves", "f5f5"], "transcript move 2, f5"),
    ],
)
def test_play_refuses_bad_options(args, fault):
    done = subprocess.run([sys.executable, "-m", "flipstone", "play", *args], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and fault in done.stderr and "Traceback" not in done.stderr


# A whole game of 59 moves with two forced passes, ending with one cell empty.
GAME = (
    "e6d6c4f6f7f8d7c6e7f4b6a6g5d8g7h4b7h7h8g6h6c5e3f5g8c7c8f2e8h5"
    "e2d2d3c2f1b8g2b4g4e1f3h1a3g1a8a4b5a7b3b2a5c3a1b1a2h2g3h3c1"
)
REVIEW_LINE = re.compile(
    r"^\s*(\d+)  (black|white) \([XO]\)\s+([a-h][1-8])\s+(-?\d+\.\d\d)\s+(-?\d+\.\d\d)\s+(-|\d+\.\d\d)\s+([a-h1-8 ]+)$"
)


def review(*args, input=""):
    return subprocess.run(
        [sys.executable, "-m", "flipstone", "review", *args], input=input, capture_output=True, text=True, timeout=120
    )


@pytest.mark.parametrize("depth", [1, 2])
def test_review_shows_every_move_against_the_best_and_the_score(depth):
    done = review(GAME, "--depth", str(depth))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    end = Position.from_transcript(GAME)
    rows = [REVIEW_LINE.match(line) for line in lines]
    moves = [r for r in rows if r]
    assert len(moves) == len(end.moves) == 59
    assert sum("passes (no legal move)" in line for line in lines) == 2
    assert len(lines) == 1 + 59 + 2 + 1  # a header, the moves, the passes, the score
    position = end.root()
    shown = iter(moves)
    for ply in end.plies:
        if ply is None:
            position = position.pass_turn()
            continue
        row = next(shown)
        values = flipstone.analyse(position, depth)
        best = values[0].value
        played = next(v.value for v in values if v.move == ply)
        assert (row[2], row[3]) == (flipstone.notation.SIDE_NAMES[position.turn], str(ply))
        assert (float(row[4]), float(row[5])) == (round(played, 2), round(best, 2))
        assert row[7].split() == [str(v.move) for v in values if v.value == best]
        lost = (best - played) * (1 if position.turn == flipstone.BLACK else -1)
        assert row[6] == ("-" if played == best else f"{lost:.2f}")
        assert lost >= 0
        position = position.play(ply)
    assert [int(r[1]) for r in moves] == list(range(1, 60))
    assert lines[-1] == "final score: black (X) 53, white (O) 10: black wins by 43"


def test_review_of_an_unfinished_game_from_standard_input():
    done = review("-", "--depth", "1", input="F5 d6\nc3\n")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [REVIEW_LINE.match(line)[3] for line in lines[1:-1]] == ["f5", "d6", "c3"]
    assert lines[-1] == "score, game not over: black (X) 5, white (O) 2: black leads by 3"


@pytest.mark.parametrize(
    "args, fault",
    [
        (["f5f5"], "transcript move 2, f5"),
        (["f5d"], "odd number of characters"),
        (["f5z9"], "z9"),
        (["f5", "--depth", "0"], "is not a depth from 1 to 60 plies"),
    ],
)
def test_review_refuses_a_bad_transcript_in_one_line(args, fault):
    done = review(*args)
    assert done.returncode == 2 and done.stdout == ""
    assert "Traceback" not in done.stderr and fault in done.stderr.splitlines()[-1]
