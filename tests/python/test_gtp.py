"""GTP: the engine side as a session, `flipstone gtp` through a whole game, and gtp-rhino under our referee."""

import os
import subprocess
import sys

import pytest
from test_players import RHINO, needs_rhino

from flipstone import Position
from flipstone.gtp import GTPEngine
from flipstone.matches import play_game
from flipstone.players import CallablePlayer, EnginePlayer, GTPPlayer

# A game in which black must pass after its 58th move; white then plays g1 and black h1. Black wins 44-20.
PASS_GAME = (
    "c4 c5 f6 c3 b5 g7 e3 e6 c2 f3 g3 a5 h8 b3 f4 f2 b4 f5 f7 h3 a3 d2 e2 e1 a6 e7 d7 c1 c6 g8 "
    "f1 g4 d1 b6 b1 d3 g6 b7 f8 a7 c7 h6 a8 b2 g5 g2 a1 d6 h2 h5 a4 d8 c8 h7 e8 a2 h4 b8"
).split()


def session(lines, player=None):
    engine = GTPEngine(player or EnginePlayer(depth=2))
    return engine, [engine.answer(line) for line in lines]


def test_flipstone_gtp_plays_a_whole_game_with_a_pass_undo_and_malformed_commands():
    script = [("protocol_version", "= 2"), ("boardsize 8", "="), ("clear_board", "=")]
    side = "b"
    for n, move in enumerate(PASS_GAME):
        script.append((f"play {side} {move.upper() if n % 2 else move}", "="))
        side = "w" if side == "b" else "b"
        if n == 10:
            script += [("undo", "="), (f"play {'w' if side == 'b' else 'b'} {move}", "=")]
    script += [
        ("final_score", "? cannot score: the game is not over"),
        ("play b", "? syntax error: play COLOUR MOVE"),
        ("play b a1", "? illegal move"),
        ("frobnicate", "? unknown command"),
        ("genmove purple", "? invalid color purple"),
        ("play b PASS", "="),
        ("12 genmove white", "=12 G1"),  # g1 and h1 score alike: the search keeps g1 first
        ("undo", "="),
        ("play white g1", "="),
        ("play black h1", "="),
        ("genmove b", "= PASS"),
        ("final_score", "= B+24"),
        ("quit", "="),
    ]
    done = subprocess.run(
        [sys.executable, "-m", "flipstone", "gtp", "--depth", "4"],
        input="".join(line + "\n" for line, _ in script) + "showboard\n",
        capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stderr
    answers = done.stdout.split("\n\n")
    assert answers[-1] == ""  # nothing after quit, and every answer ends with a blank line
    assert [(line, answer) for (line, _), answer in zip(script, answers)] == script


def test_errors_are_answers_never_exceptions():
    lines = [
        "", "# a comment", "42", "play", "play b d3 d4", "play b d9", "play w d3", "genmove", "undo x",
        "boardsize 19", "boardsize", "time_settings 1 2", "time_left b x 0", "time_settings -1 0 0",
        "known_command", "\x00\xff", "play b pass", "7 play w pass",
    ]
    _, answers = session(lines)
    assert answers[:2] == ["", ""]
    assert all(a.startswith("?") and a.endswith("\n\n") for a in answers[2:] if not a.startswith("= false"))
    assert answers[-1].startswith("?7 ")


def test_passes_follow_the_rules_and_a_move_after_a_forced_pass_is_accepted():
    engine, _ = session([f"play {'bw'[n % 2]} {m}" for n, m in enumerate(PASS_GAME)])
    assert engine.position.must_pass()
    assert engine.answer("play w g1") == "=\n\n"  # black's pass was left out
    assert engine.position.plies[-2:] == (None, (6, 0))
    assert engine.answer("undo") == "=\n\n" and engine.position.plies[-1] == (1, 7)
    assert engine.answer("genmove b") == "= PASS\n\n" and engine.position.plies[-1] is None
    assert engine.answer("genmove b") == "? illegal move: W is to move\n\n"


def test_time_left_sets_the_time_a_move_may_take():
    asked = []

    def first(position, seconds):
        asked.append(seconds)
        return position.legal_moves()[0]

    engine, answers = session(
        ["genmove b", "time_settings 600 0 0", "genmove w", "time_left b 30 0", "genmove b", "time_settings 0 10 5", "genmove w"],
        CallablePlayer(first),
    )
    assert all(a.startswith("= ") or a == "=\n\n" for a in answers)
    # No clock, then half of what is left shared over the side's moves to come, then byo-yomi per stone.
    assert asked == [None, pytest.approx(600 * 0.5 / 30), pytest.approx(30 * 0.5 / 29), pytest.approx(2.0)]


@pytest.mark.parametrize(
    ("lines", "asked"),
    [
        (["time_settings 0 1 0"], None),  # byo-yomi time without stones: no limit
        (["time_settings 60 1 0"], None),
        (["time_settings 0 10 5"], 2.0),
        (["time_settings inf 0 0"], "? syntax error: inf is not a time"),
        (["time_settings 60 0 0", "time_left b inf 0"], "? syntax error: inf is not a time"),
    ],
)
def test_time_settings_follow_gtp_and_refuse_what_is_not_a_time(lines, asked):
    seen = []

    def first(position, seconds):
        seen.append(seconds)
        return position.legal_moves()[0]

    engine, answers = session([*lines, "genmove b"], CallablePlayer(first))
    if isinstance(asked, str):
        assert answers[-2] == asked + "\n\n"
    else:
        assert seen == [asked]


@pytest.mark.parametrize("line", ["\uff11 name", "\u0663 name", "\u00b2 name"])
def test_only_ascii_digits_are_a_command_id(line):
    assert session([line])[1] == ["? unknown command\n\n"]


def test_each_game_after_clear_board_draws_the_same_random_ties_whatever_came_before():
    # An engine that played other games must choose as a fresh one: a match's games then do not depend on its pool.
    def game(engine):
        answers = [engine.answer("clear_board")]
        for n in range(8):
            answers.append(engine.answer(f"genmove {'bw'[n % 2]}"))
        return answers

    used = GTPEngine(EnginePlayer(depth=1, random_ties=True, seed=1))
    game(used)
    used.answer("genmove b")
    fresh = GTPEngine(EnginePlayer(depth=1, random_ties=True, seed=1))
    assert game(used) == game(fresh)
    assert len({game(GTPEngine(EnginePlayer(depth=1, random_ties=True, seed=s)))[1] for s in range(8)}) > 1


# Raw bytes as a GUI or a careless script may send them: bad UTF-8, NUL and CR, a line of 2 MB, a full-width digit.
LONG = b"3 " + b"x" * (2 << 20) + b"\n"


@pytest.mark.parametrize(
    ("command", "sent", "answers"),
    [
        (
            "gtp",
            b"name\nplay b \xff\n7 name\x00\r\n" + LONG + "２ name\n".encode() + b"quit\n",
            ["= flipstone", "? the line is not UTF-8 text", "=7 flipstone", "?3 the line is longer than 1048576 bytes",
             "? unknown command", "="],
        ),
        (
            "nboard",
            b"nboard 2\nping \xff\nping 1\x00\r\n" + LONG + b"ping 2\nquit\n",
            ["set myname flipstone", "status the line is not UTF-8 text", "pong 1",
             "status the line is longer than 1048576 bytes", "pong 2"],
        ),
    ],
)
def test_a_bad_line_costs_only_itself_under_a_utf8_locale(command, sent, answers):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("PYTHONUTF8", None)
    done = subprocess.run([sys.executable, "-m", "flipstone", command], input=sent, capture_output=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert [line for line in done.stdout.decode().split("\n") if line] == answers


@pytest.mark.parametrize("command", ["gtp", "nboard"])
@pytest.mark.parametrize(("closing", "stream"), [("<&-", "input"), (">&-", "output")])
def test_a_closed_standard_stream_is_one_line(command, closing, stream):
    done = subprocess.run(
        ["sh", "-c", f'exec "$0" -m flipstone {command} {closing}', sys.executable], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 2
    assert done.stderr == f"flipstone: error: standard {stream} is closed: a protocol engine needs both\n"


def test_listed_commands_are_known_and_the_game_is_othello():
    engine, (listed, known, unknown, games, *chosen) = session(
        ["list_commands", "known_command genmove", "known_command foo", "list_games", "set_game othello", "set_game Go"]
    )
    names = listed[2:].split()
    assert {"genmove", "play", "undo", "final_score", "time_left", "showboard", "quit", "set_game"} <= set(names)
    assert (known, unknown) == ("= true\n\n", "= false\n\n")
    # GUIs for several games pick the engine's game from list_games.
    assert (games, chosen) == ("= Othello\n\n", ["=\n\n", "? unsupported game\n\n"])


@needs_rhino
@pytest.mark.parametrize("rhino_black", [True, False])
def test_gtp_rhino_against_flipstone_gtp_under_our_referee(rhino_black):
    rhino = GTPPlayer([RHINO, "-l", "1"])
    ours = GTPPlayer([sys.executable, "-m", "flipstone", "gtp", "--depth", "3"], name="flipstone")
    try:
        black, white = (rhino, ours) if rhino_black else (ours, rhino)
        record = play_game(black, white, Position())
        assert record.forfeit is None and record.game.position.is_over()
        final = record.game.position
        lead = record.margin
        # A game can end with cells empty: both sides give them to the winner, as the record does.
        assert lead == final.margin()
        expected = "0" if lead == 0 else f"{'B' if lead > 0 else 'W'}+{abs(lead)}"
        for engine in (ours, rhino):
            engine.tell(final)
            assert engine.send("final_score") == expected
    finally:
        rhino.close()
        ours.close()
