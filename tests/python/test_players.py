"""Players: the engine's seeded choice among ties, the random player, descriptions, and external GTP engines."""

import os
import pickle
import shutil
import sys
import time

import pytest
from processes import ended

from flipstone import Position, search
from flipstone.limits import Limits
from flipstone.players import CallablePlayer, EnginePlayer, GTPPlayer, NBoardPlayer, PlayerFault, RandomPlayer, player

RHINO = shutil.which("gtp-rhino") or shutil.which("/usr/games/gtp-rhino")
needs_rhino = pytest.mark.skipif(RHINO is None, reason="gtp-rhino (Debian package grhino) is not installed")

# A GTP engine that answers the set-up commands and then fails at genmove as told.
FAKE_ENGINE = """
import os, sys, time
mode = sys.argv[1]
out = sys.stdout.buffer
for line in sys.stdin:
    word = line.split()[0] if line.split() else ""
    if mode == "latin1" and word == "boardsize":
        out.write(b"= caf\\xe9\\n\\n")
        out.flush()
    elif word == "genmove":
        if mode == "crash":
            sys.exit(3)
        if mode == "hang":
            time.sleep(60)
        if mode == "killed":
            os.kill(os.getpid(), 9)
        if mode in ("flood", "endless"):
            # Far more than an answer may hold: lines of half a megabyte, or one line without an end.
            out.write(b"= d3\\n" if mode == "flood" else b"= ")
            for _ in range(128):
                out.write(b"x" * (1 << 19) + (b"\\n" if mode == "flood" else b""))
            out.flush()
            time.sleep(60)
        if mode == "chatter":
            # Blank lines come before any answer, without end.
            stop = time.monotonic() + 10
            while time.monotonic() < stop:
                out.write(b"\\n" * 1000)
            sys.exit(0)
        if mode == "slow":
            time.sleep(1.5)
        print({"illegal": "= a1", "garbage": "= hello", "refuse": "? no", "slow": "= d3"}[mode] + "\\n", flush=True)
    elif word == "quit":
        print("=\\n", flush=True)
        break
    else:
        print("=\\n", flush=True)
"""


def fake_engine(mode, timeout=5.0):
    return GTPPlayer([sys.executable, "-c", FAKE_ENGINE, mode], name=f"fake-{mode}", timeout=timeout)


def choices(p, seeds, position):
    found = []
    for seed in seeds:
        p.new_game(seed)
        found.append(p.move(position, None))
    return found


def test_engine_player_chooses_among_proven_ties_by_seed_and_otherwise_the_first():
    start = Position()
    ties = search(start, 3).moves
    assert len(ties) == 4  # the four first moves are the same by symmetry
    varied = choices(EnginePlayer(3, random_ties=True, seed=1), range(40), start)
    assert set(varied) == set(ties)
    assert choices(EnginePlayer(3, random_ties=True, seed=1), range(40), start) == varied
    assert choices(EnginePlayer(3, random_ties=True, seed=2), range(40), start) != varied
    assert set(choices(EnginePlayer(3), range(10), start)) == {ties[0]}


def test_engine_player_passes_only_when_it_must_and_needs_a_limit():
    white_to_pass = Position.from_text("." * 56 + "XO......", turn=2)
    assert white_to_pass.must_pass()
    assert EnginePlayer(2).move(white_to_pass, None) is None
    with pytest.raises(ValueError, match="give a depth, seconds or nodes limit"):
        EnginePlayer(None)


def test_random_player_is_uniform_and_reproducible():
    p = RandomPlayer(seed=3)
    position = Position()
    picks = choices(p, range(400), position)
    counts = [picks.count(m) for m in position.legal_moves()]
    assert min(counts) > 60  # 100 expected each; a stuck or biased choice falls far below
    assert choices(RandomPlayer(seed=3), range(400), position) == picks


@pytest.mark.parametrize(
    ("description", "kind", "settings"),
    [
        ("random", RandomPlayer, {"seed": 0}),
        ("random:9", RandomPlayer, {"seed": 9}),
        ("engine", EnginePlayer, {"limits": Limits(4), "random_ties": False}),
        ("engine:6", EnginePlayer, {"limits": Limits(6)}),
        ("engine:seconds=0.5", EnginePlayer, {"limits": Limits(seconds=0.5)}),
        ("engine:depth=3,nodes=1000,ties,seed=4", EnginePlayer, {"limits": Limits(3, nodes=1000), "random_ties": True, "seed": 4}),
        ("engine:3,evaluation=classic", EnginePlayer, {"evaluation": "classic", "name": "flipstone (depth 3, classic)"}),
        ("engine:evaluation=pattern", EnginePlayer, {"evaluation": "pattern", "name": "flipstone (depth 4)"}),
        ("gtp:prog -x 1", GTPPlayer, {"command": ["prog", "-x", "1"], "name": "prog"}),
        ("nboard:/bin/prog 'a b'", NBoardPlayer, {"command": ["/bin/prog", "a b"], "name": "prog", "depth": None}),
    ],
)
def test_player_descriptions(description, kind, settings):
    made = player(description)
    assert type(made) is kind
    assert {key: getattr(made, key) for key in settings} == settings


@pytest.mark.parametrize(
    ("description", "fault"),
    [
        ("human", "use random"),
        ("engine:depth=x", "not a whole number"),
        ("engine:speed=3", "unknown engine limit"),
        ("gtp:", "needs a command"),
        ("engine:evaluation=neural", "evaluation must be pattern or classic; got 'neural'"),
        # The limits' own refusals, as --seconds inf and --depth 0 give them.
        ("engine:seconds=inf", r"'engine:seconds=inf': seconds must be a finite number more than 0"),
        ("engine:seconds=fast", "'fast' is not a number of seconds"),
        ("engine:depth=0", "depth must be a whole number from 1 to 60"),
    ],
)
def test_bad_player_descriptions(description, fault):
    with pytest.raises(ValueError, match=fault):
        player(description)


def test_callable_player_takes_names_and_moves():
    named = CallablePlayer(lambda position, seconds: "f5")
    assert named.move(Position(), 1.0) == (5, 4)


@pytest.mark.parametrize(
    ("mode", "timeout", "reason"),
    [
        ("crash", 5.0, r"exited \(code 3\) before answering 'genmove b'"),
        ("hang", 0.5, r"gave no answer to 'genmove b' within 0.5 s"),
        ("garbage", 5.0, r"answered genmove with 'hello', not a move"),
        ("refuse", 5.0, r"refused 'genmove b': no"),
        ("latin1", 5.0, r"answered 'boardsize 8' with a line that is not UTF-8 text"),
        ("flood", 5.0, r"answered 'genmove b' with more than 1048576 characters"),
        ("endless", 5.0, r"wrote a line longer than 1048576 bytes before answering 'genmove b'"),
        ("chatter", 0.5, r"gave no answer to 'genmove b' within 0.5 s"),
    ],
)
def test_external_engine_faults_are_player_faults_and_the_next_game_starts_afresh(mode, timeout, reason):
    engine = fake_engine(mode, timeout)
    try:
        with pytest.raises(PlayerFault, match=reason):
            engine.move(Position(), None)
        engine.new_game(1)
        with pytest.raises(PlayerFault, match=reason):
            engine.move(Position(), None)
    finally:
        engine.close()


@pytest.mark.parametrize(
    ("mode", "reason"),
    [("crash", r"exited \(code 3\) before answering 'genmove b'"), ("illegal", None)],
)
def test_an_engines_helpers_end_with_it_even_when_they_hold_its_output(tmp_path, mode, reason):
    # The start script leaves a helper in the background that keeps the engine's output open.
    script = f"sleep 60 & echo $! > {tmp_path}/helper; exec {sys.executable} -c '{FAKE_ENGINE}' {mode}"
    engine = GTPPlayer(["sh", "-c", script], name="helped", timeout=20.0)
    try:
        began = time.monotonic()
        if reason is None:
            engine.move(Position(), None)
        else:
            with pytest.raises(PlayerFault, match=reason):
                engine.move(Position(), None)
        assert time.monotonic() - began < 5
    finally:
        engine.close()
    assert ended(int((tmp_path / "helper").read_text()))


# An NBoard engine that plays f5 when the game it was sent gives it five seconds, a1 otherwise.
CLOCK_READER = """
import sys
game = ""
for line in sys.stdin:
    if line.startswith("set game"):
        game = line
    elif line.startswith("ping"):
        print("pong " + line.split()[1], flush=True)
    elif line.startswith("go"):
        print("=== " + ("F5" if "TI[0:05]" in game else "A1"), flush=True)
"""


def test_an_nboard_engine_is_told_its_time_left_in_the_game_it_is_sent():
    reader = NBoardPlayer([sys.executable, "-c", CLOCK_READER], name="reader")
    try:
        reader.time_left(5.7, 60.0)
        assert reader.move(Position(), None) == (5, 4)
        assert reader.move(Position(), None) == (0, 0)  # told for one move only
    finally:
        reader.close()


def test_a_missing_program_or_an_nboard_engine_that_exits_is_a_player_fault():
    with pytest.raises(PlayerFault, match="could not be started"):
        GTPPlayer(["/nonexistent/engine"]).move(Position(), None)
    quitter = NBoardPlayer([sys.executable, "-c", "input()"], name="quitter")
    with pytest.raises(PlayerFault, match=r"quitter exited \(code 0\) before answering 'ping 1'"):
        quitter.move(Position(), None)


@needs_rhino
def test_gtp_player_keeps_an_external_engine_in_step_with_the_game():
    rhino = GTPPlayer([RHINO, "-l", "1"])
    copy = pickle.loads(pickle.dumps(rhino))
    try:
        position = Position.from_transcript("f5d6c3")
        move = rhino.move(position, None)
        assert move in position.legal_moves()
        # A game that is not a continuation is replayed from clear_board.
        other = Position.from_transcript("d3c3")
        assert rhino.move(other, None) in other.legal_moves()
        # Whatever the engine answered, b3 now stands in its game.
        rhino.tell(other.play("b3"))
        board = rhino.send("showboard")
        assert "Next move: White" in board and "3 . X X X . . . ." in board
        assert copy.move(position, None) == move  # level 1 without randomness answers alike
    finally:
        rhino.close()
        copy.close()
