"""`flipstone play` driven through a real pseudo-terminal: people, the engine and other programs at the board."""

import os
import re
import shutil
import subprocess
import sys
import time

import pytest

import flipstone
from flipstone import Move, Position, format_board
from flipstone.ggf import read_game

RHINO = shutil.which("gtp-rhino") or shutil.which("/usr/games/gtp-rhino")
needs_rhino = pytest.mark.skipif(RHINO is None, reason="gtp-rhino (Debian package grhino) is not installed")

PROMPT = re.compile(r"(black|white) \([XO]\) to move \[([a-h1-8 ]+)\] \(help\): ")
ENGINE_MOVE = re.compile(r"(black|white) \([XO]\) plays ([a-h][1-8])")
PASS = re.compile(r"(black|white) \([XO]\) has no legal move and passes")
OVER = re.compile(r"game over: black \(X\) (\d+), white \(O\) (\d+): (.*)")
SIDES = {"black": flipstone.BLACK, "white": flipstone.WHITE}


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
    "computer, moves", [("w", ""), ("black", ""), ("b", BEFORE_A_PASS)], ids=["engine-white", "engine-black", "from-moves"]
)
def test_a_whole_game_to_its_end(terminal, computer, moves):
    term = terminal("play", "--computer", computer, "--depth", str(DEPTH), "--moves", moves)
    position, events = Position.from_transcript(moves), []
    position, legal = follow(term, position, events)
    while legal is not None:
        # The human plays the last legal move (a different game from the engine's), h6 before the pass.
        move = "h6" if moves == BEFORE_A_PASS and not events else legal[-1]
        term.type(move)
        position = position.play(move)
        events.append(move)
        position, legal = follow(term, position, events)
    term.expect(re.compile(re.escape(f"transcript: {position.transcript()}\n")))
    assert term.close() == 0
    assert position.is_over() and len([e for e in events if e != "pass"]) == len(position.moves) - len(moves) // 2
    if moves == BEFORE_A_PASS:
        assert events[:3] == ["h6", "pass", events[2]] and events[2] != "pass"
    lead = position.margin()
    verdict = "a draw" if lead == 0 else f"{'black' if lead > 0 else 'white'} wins by {abs(lead)}"
    assert term.seen.rstrip().endswith(f"{verdict}\ntranscript: {position.transcript()}")


def test_a_saved_game_resumes_where_it_was_left(terminal, tmp_path):
    saved = tmp_path / "partial.ggf"
    saved.write_text(flipstone.write_game(flipstone.Game(Position.from_transcript(BEFORE_A_PASS), {"PB": "ann"})) + "\n")
    term = terminal("play", "--computer", "b", "--depth", str(DEPTH), "--moves", str(saved))
    position, legal = follow(term, Position.from_transcript(BEFORE_A_PASS), [])
    assert legal is not None and position.turn == flipstone.WHITE
    term.type("quit")
    term.expect(re.compile(re.escape(f"transcript: {BEFORE_A_PASS}\n")))
    assert term.close() == 0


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
    term.type("UNDO")  # takes back the second move and the engine's answer, once confirmed
    term.expect(re.compile(re.escape(f"take back {events[2]} {events[3]}? [y/N] ")))
    term.type("y")
    position, legal = follow(term, Position().play(events[0]).play(events[1]), events)
    term.type("undo")
    term.expect(re.compile(re.escape(f"take back {events[0]} {events[1]}? [y/N] ")))
    term.type("n")  # anything but yes keeps the game as it is
    term.expect(re.compile("nothing taken back"))
    position, legal = follow(term, position, events)
    term.type("undo")
    term.expect(re.compile(r"\? \[y/N\] "))
    term.type("yes")
    position, legal = follow(term, start, events)
    term.type("quit")
    assert term.expect(re.compile(r"game left after 0 plies: black \(X\) 2, white \(O\) 2: level"))
    assert term.close() == 0


def test_end_of_input_leaves_the_game(terminal):
    term = terminal("play", "--computer", "b", "--depth", str(DEPTH))
    follow(term, Position(), [])
    os.write(term.master, b"\x04")  # Ctrl-D on an empty line: end of input
    assert term.expect(re.compile(r"game left after 1 plies"))
    assert term.close() == 0


def test_interrupt_ends_the_game_without_a_traceback(terminal):
    term = terminal("play", "--depth", str(DEPTH))
    follow(term, Position(), [])
    # The interpreter's line editor can lose a Ctrl-C that lands just before
    # it waits for the terminal (the signal is taken, the wait goes on), as a
    # person would see by pressing it again; so a second one follows if the
    # first has not ended the game within a few seconds.
    for _ in range(2):
        os.write(term.master, b"\x03")  # Ctrl-C
        try:
            term.process.wait(timeout=5)
            break
        except subprocess.TimeoutExpired:
            pass
    assert term.close() == 130
    assert "Traceback" not in term.seen


@pytest.mark.parametrize(
    "args, what, typed, shown",
    [
        (["-", "--depth", "1"], "a board or a transcript", "\n".join(["." * 8] * 3 + ["...OX...", "...XO..."] + ["." * 8] * 3), "best moves: d3, c4"),
        (["-", "--depth", "1"], "a board or a transcript", "f5 d6", "best moves: c7"),
        (["review", "-", "--depth", "1"], "the game", "f5 d6", "score, game not over"),
    ],
    ids=["board", "transcript", "review"],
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
    assert done.stdout.endswith(f"game over: black (X) 53, white (O) 10: black wins by 44\ntranscript: {GAME}\n")
    assert "to move [" not in done.stdout


@pytest.mark.parametrize(
    "args, fault",
    [
        (["--depth", "0"], "depth must be a whole number from 1 to 60 (None: to the end of the game); got 0"),
        (["--depth", "61"], "depth must be a whole number from 1 to 60 (None: to the end of the game); got 61"),
        (["--computer", "red"], "'red' is not a side"),
        (["--engine", "exact"], "engine 'exact' is now called 'minimax'"),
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


def test_line_editing_help_hint_and_the_last_move_on_the_board(terminal):
    term = terminal("play", "--depth", str(DEPTH))
    follow(term, Position(), [])
    term.type("help")
    term.expect(re.compile(r"hint +the best moves"))
    follow(term, Position(), [])
    term.type("hint")
    best = flipstone.search(Position(), DEPTH)
    term.expect(re.compile(re.escape(f"hint: {' '.join(map(str, best.moves))}; {best.words(1)}")))
    follow(term, Position(), [])
    # '3', the cursor back over it, then 'd': only line editing makes that d3.
    os.write(term.master, b"3\x1b[Dd\n")
    events = []
    position, _ = follow(term, Position().play("d3"), events)
    reply = Move.parse(events[0])
    # The board before the prompt shows the reply's disc in brackets, in its own column.
    board = term.seen[: term.read_to].rsplit("  a b c d e f g h\n", 2)[-2]
    row = board.splitlines()[reply.row]
    assert row[2 * reply.column + 1 : 2 * reply.column + 4] == "(O)", board
    assert row.replace("(", " ").replace(")", " ").rstrip() == format_board(position.rows(), position.legal_moves()).splitlines()[reply.row + 1].rstrip()
    term.type("quit")
    assert term.close() == 0


def test_the_last_move_ends_the_game_with_its_transcript_and_record(terminal, tmp_path):
    record = tmp_path / "game.ggf"
    term = terminal("play", "--moves", GAME[:-2], "--save", str(record), "--depth", str(DEPTH))
    _, legal = follow(term, Position.from_transcript(GAME[:-2]), [])
    assert legal == ["c1"]
    term.type("c1")
    term.expect(re.compile(re.escape(f"transcript: {GAME}\n")))
    term.expect(re.compile(re.escape(f"saved to {record}")))
    assert term.close() == 0
    game = read_game(record.read_text(encoding="utf-8"))
    assert game.position == Position.from_transcript(GAME) and game.position.plies == Position.from_transcript(GAME).plies
    assert (game.tags["PB"], game.tags["RE"]) == ("you", "+44.000")


@needs_rhino
def test_a_person_against_an_external_gtp_engine(terminal):
    term = terminal("play", "--white", f"gtp:{RHINO} -l 1")
    position, events = Position(), []
    while True:
        index, match = term.expect(PROMPT, ENGINE_MOVE, PASS, OVER)
        if index == 0:
            assert [str(m) for m in position.legal_moves()] == match[2].split() and position.turn == flipstone.BLACK
            move = match[2].split()[0]
            term.type(move)
            position = position.play(move)
        elif index == 1:
            assert position.turn == flipstone.WHITE and position.is_legal(match[2]), match[0]
            position = position.play(match[2])
            events.append(match[2])
        elif index == 2:
            position = position.pass_turn()
        else:
            break
    assert position.is_over() and events
    assert (int(match[1]), int(match[2])) == (position.black_count, position.white_count)
    assert term.close() == 0


# A GTP engine that answers every genmove with the word it is given.
ANSWERING_ENGINE = """
import sys
for line in sys.stdin:
    words = line.split()
    if words and words[0] == "genmove":
        print("= " + sys.argv[1] + "\\n", flush=True)
    elif words:
        print("=\\n", flush=True)
        if words[0] == "quit":
            break
"""


@pytest.mark.parametrize(
    "answer, said",
    [
        ("pass", "passed with legal moves to play"),
        ("a1", "played a1, not a legal move"),
        ("resign", "resigned"),
        ("-", "exited"),
    ],
)
@pytest.mark.parametrize("black", ["human", "random:1"])
def test_a_player_that_fails_ends_the_game_with_the_reason(tmp_path, black, answer, said):
    script = tmp_path / "engine.py"
    script.write_text(ANSWERING_ENGINE if answer != "-" else "import sys\nsys.exit(3)\n", encoding="utf-8")
    record = tmp_path / "game.ggf"
    done = subprocess.run(
        [sys.executable, "-m", "flipstone", "play", "--black", black, "--white", f"gtp:{sys.executable} {script} {answer}",
         "--save", str(record)],
        input="d3\n", capture_output=True, text=True, timeout=60,
    )
    assert done.returncode == 0 and "Traceback" not in done.stderr, done.stderr
    ending = [line for line in done.stdout.splitlines() if line.startswith("game over: ")]
    assert len(ending) == 1 and said in ending[0] and ending[0].endswith("black (X) wins"), done.stdout
    assert read_game(record.read_text(encoding="utf-8")).tags["RE"] == "+64.000:r"


def test_two_computer_players_play_a_whole_game_by_themselves(tmp_path):
    runs = []
    for _ in range(2):
        record = tmp_path / "game.ggf"
        done = subprocess.run(
            [sys.executable, "-m", "flipstone", "play", "--black", "random:3", "--white", "engine:depth=2,ties",
             "--seed", "5", "--save", str(record)],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
        )
        assert done.returncode == 0, done.stderr
        runs.append((done.stdout, record.read_text(encoding="utf-8")))
    assert runs[0] == runs[1]  # the same seed, the same game
    out, text = runs[0]
    game = read_game(text)
    position = Position()
    for line in out.splitlines():
        if (moved := ENGINE_MOVE.fullmatch(line)) or PASS.fullmatch(line):
            assert SIDES[line.split()[0]] == position.turn
            position = position.play(moved[2]) if moved else position.pass_turn()
    assert position.is_over() and position.plies == game.position.plies
    assert (game.tags["PB"], game.tags["PW"]) == ("random", "flipstone (depth 2)")
    assert f"transcript: {position.transcript()}" in out
