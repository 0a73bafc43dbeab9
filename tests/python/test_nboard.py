"""NBoard: a scripted GUI session with `flipstone nboard`, and the session's rules for passes, game end and faults."""

import subprocess
import sys

from flipstone import Move, best_moves, read_game
from flipstone.nboard import NBoardEngine

# As a GUI sends it: a date, evaluations and times on the moves, upper-case cells.
GAME = (
    "(;GM[Othello]PC[NBoard]DT[2014-02-21 20:52:27 GMT]PB[me]PW[you]RE[?]TI[15:00]TY[8]"
    "BO[8 ---------------------------O*------*O--------------------------- *]"
    "B[F5]W[F6//0.5]B[D3/1.5/2.0]W[C5]B[E6]W[F7]B[E7]W[F4];)"
)


def test_a_scripted_gui_session():
    script = ["nboard 2", "set depth 4", f"set game {GAME}", "set contempt 50", "ping 1", "hint 3", "go", "ping 2"]
    script += ["move D6/0.8/1.0", "ping 3", "learn", "bogus words", "quit"]
    done = subprocess.run(
        [sys.executable, "-m", "flipstone", "nboard"], input="\n".join(script) + "\n",
        capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    position = read_game(GAME).position
    assert lines[0] == "set myname flipstone"
    pongs = [n for n, line in enumerate(lines) if line.startswith("pong")]
    assert [lines[n] for n in pongs] == ["pong 1", "pong 2", "pong 3"]
    hints = [line.split() for line in lines[pongs[0] : pongs[1]] if line.startswith("search")]
    assert len(hints) == 3
    legal = {str(m).upper() for m in position.legal_moves()}
    assert all(h[1] in legal and h[3] == "0" and h[4] == "4" for h in hints)
    values = [float(h[2]) for h in hints]
    assert values == sorted(values, reverse=True)  # best first, from the mover's side
    go = [line for line in lines[pongs[0] : pongs[1]] if line.startswith("===")]
    assert len(go) == 1
    move, value, seconds = go[0].split()[1].split("/")
    assert Move.parse(move) == best_moves(position, 4).moves[0] and float(value) == values[0] and float(seconds) >= 0
    assert lines[pongs[2] + 1 :] == ["learned"]


def test_passes_game_end_and_faults():
    engine = NBoardEngine(depth=2)
    # White's only moves are gone: black has flanked everything but one cell.
    engine.answer("set game (;GM[Othello]BO[8 " + "-" * 56 + "*O------ O];)")
    assert engine.position.must_pass()
    # After the pass black takes b8 with c8 and wins 3-0, the 61 empty squares counted for black: -64 for
    # white, who is to move.
    assert engine.answer("go")[-1].startswith("=== PA/-64.00/")
    hint = engine.answer("hint 2")
    assert [line.split()[1] for line in hint if line.startswith("search")] == ["PA"]
    assert engine.answer("move PA") == [] and engine.position.turn == 1
    assert engine.answer("move C8") == []
    assert engine.position.is_over()
    assert engine.answer("go") == ["status the game is over: there is no move to search"]
    for line in ("move Z9", "move A1", "set depth 99", "set depth x", "hint", "set game (;GM[Go];)"):
        answer = engine.answer(line)
        assert len(answer) == 1 and answer[0].startswith("status "), line
    assert engine.position.is_over()


def test_a_decided_game_is_valued_as_its_margin():
    engine = NBoardEngine(depth=3)
    # Black to move: c8 takes b8 and wins 3-0, nothing else to play; the empty squares go to black.
    engine.answer("set game (;GM[Othello]BO[8 " + "-" * 56 + "*O------ *];)")
    assert engine.answer("hint 1")[1] == "search C8 64.00 0 100%W"
    assert engine.answer("go")[-1].startswith("=== C8/64.00/")
