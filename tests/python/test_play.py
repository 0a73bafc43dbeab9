"""`flipstone play` driven through a real pseudo-terminal, and `flipstone review` on transcripts."""

import os
import pty
import re
import select
import subprocess
import sys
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
        self.process = subprocess.Popen(
            [sys.executable, "-m", "flipstone", *args], stdin=slave, stdout=slave, stderr=slave, close_fds=True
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


@pytest.mark.parametrize("engine", ["w", "black"])
def test_a_whole_game_to_its_end(terminal, engine):
    term = terminal("play", "--engine", engine, "--depth", str(DEPTH))
    position, events = Position(), []
    position, legal = follow(term, position, events)
    while legal is not None:
        # The human plays the last legal move: a different game from the engine's.
        term.type(legal[-1])
        position = position.play(legal[-1])
        events.append(legal[-1])
        position, legal = follow(term, position, events)
    assert term.close() == 0
    assert position.is_over() and len([e for e in events if e != "pass"]) == len(position.moves)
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


@pytest.mark.parametrize(
    "args, fault", [(["--depth", "0"], "depth of 1 or more"), (["--engine", "red"], "'red' is not a side")]
)
def test_play_refuses_bad_options(args, fault):
    done = subprocess.run([sys.executable, "-m", "flipstone", "play", *args], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and fault in done.stderr and "Traceback" not in done.stderr
