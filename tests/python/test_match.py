"""Matches: refereed games that replay legally, colours swapped per opening, seeds, faults and totals."""

import contextlib
import json
import re
import math
import os
import select
import shlex
import signal
import subprocess
import sys
from concurrent.futures.process import BrokenProcessPool

import pytest
from processes import ended
from test_players import FAKE_ENGINE, RHINO, fake_engine, needs_rhino

from flipstone import Position, read_game, write_game
from flipstone import players
from flipstone.matches import FORFEIT_MARGIN, match, play_game, read_openings, tally
from flipstone.players import CallablePlayer, EnginePlayer, GTPPlayer, NBoardPlayer, RandomPlayer, clock_share

# FLIPSTONE_MATCH_SCALE=N plays N times the games against external engines.
SCALE = int(os.environ.get("FLIPSTONE_MATCH_SCALE", "1"))


def transcripts(result):
    return [r.game.position.transcript() for r in result.games]


def assert_replays(result, opening):
    """Every record reads back to the same finished game, with the players, result, margin and move times it claims."""
    for n, record in enumerate(result.games):
        game = read_game(write_game(record.game))
        final = game.position
        assert final == record.game.position and final.plies == record.game.position.plies
        assert game.start == Position()
        assert len(record.seconds) == len(final.plies)
        # The opening's plies carry no time; every later one its seconds, to the millisecond.
        times = [note.time for note in game.notes]
        assert times[:opening] == [None] * opening
        assert times[opening:] == [round(s, 3) for s in record.seconds[opening:]]
        black, white = (result.a, result.b) if n % 2 == 0 else (result.b, result.a)
        assert (game.tags["PB"], game.tags["PW"]) == (record.black, record.white) == (black, white)
        if record.forfeit is None:
            assert final.is_over()
            assert record.margin == final.margin()
            assert float(game.tags["RE"]) == record.margin


def test_engine_against_random_from_seeded_openings():
    engine, rng = EnginePlayer(depth=4), RandomPlayer(seed=11)
    result = match(engine, rng, games=20, openings=4, seed=2)
    assert len(result.games) == 20 and result.forfeits == 0
    assert_replays(result, opening=4)
    assert result.wins + result.draws + result.losses == 20
    assert result.wins >= 16  # depth 4 against random moves; losses are rare, but a reversed sign loses all
    assert result.margins == tuple(r.margin if n % 2 == 0 else -r.margin for n, r in enumerate(result.games))
    openings = [r.game.position.plies[:4] for r in result.games]
    assert all(openings[n] == openings[n + 1] for n in range(0, 20, 2))
    assert len(set(openings)) == 10

    again = match(EnginePlayer(depth=4), RandomPlayer(seed=11), games=20, openings=4, seed=2)
    assert transcripts(again) == transcripts(result) and again.margins == result.margins
    other = match(EnginePlayer(depth=4), RandomPlayer(seed=11), games=20, openings=4, seed=3)
    assert transcripts(other) != transcripts(result)


def test_parallel_games_are_the_same_games():
    players = (EnginePlayer(depth=2, random_ties=True, seed=5), RandomPlayer(seed=6))
    alone = match(*players, games=4, openings=2, seed=9)
    pooled = match(*players, games=4, openings=2, seed=9, workers=2)
    assert transcripts(pooled) == transcripts(alone)


def test_progress_bar_on_request(capsys):
    match(RandomPlayer(seed=1), RandomPlayer(seed=2), games=3, progress=True)
    assert "3/3" in capsys.readouterr().err
    match(RandomPlayer(seed=1), RandomPlayer(seed=2), games=3, progress=False)
    assert capsys.readouterr().err == ""


def test_match_against_flipstone_nboard_over_a_pool():
    nboard = NBoardPlayer([sys.executable, "-m", "flipstone", "nboard"], depth=2, name="nboard")
    result = match(EnginePlayer(depth=1), nboard, games=2, openings=3, workers=2)
    assert result.forfeits == 0
    assert_replays(result, opening=3)


def test_openings_from_transcripts_are_used_in_turn():
    openings = read_openings("# two openings\nf5d6\n\nc4 e3  # a comment\n")
    assert openings == ["f5d6", "c4 e3"]
    result = match(EnginePlayer(depth=1), EnginePlayer(depth=2), games=6, openings=openings)
    starts = [str(r.game.position.plies[0]) + str(r.game.position.plies[1]) for r in result.games]
    assert starts == ["f5d6", "f5d6", "c4e3", "c4e3", "f5d6", "f5d6"]
    with pytest.raises(ValueError, match="openings line 2: transcript move 2"):
        read_openings("f5\nf5f5\n")


@pytest.mark.parametrize(
    ("call", "fault"),
    [
        (lambda: match(lambda position, seconds: None, RandomPlayer()), "function is not a player"),
        (lambda: match(RandomPlayer(), RandomPlayer(), games=0), "at least one game"),
        (lambda: match(RandomPlayer(), RandomPlayer(), openings=-1), "opening plies must be 0 or more"),
        (lambda: match(RandomPlayer(), RandomPlayer(), openings="f5d6"), "a non-empty list of transcripts"),
        (lambda: match(RandomPlayer(), RandomPlayer(), openings=["f5f5"]), "transcript move 2"),
        (lambda: match(RandomPlayer(), RandomPlayer(), workers=0), "workers must be at least 1"),
    ],
)
def test_bad_match_arguments(call, fault):
    with pytest.raises(ValueError, match=fault):
        call()


def test_totals_score_interval_and_elo():
    def first(position, seconds):
        return position.legal_moves()[0]

    # Two players that play alike play the same game twice, once as each colour.
    even = match(CallablePlayer(first, name="a"), CallablePlayer(first, name="b"), games=2)
    black_margin = even.games[0].margin
    assert black_margin != 0 and even.games[1].margin == black_margin
    assert even.margins == (black_margin, -black_margin) and (even.wins, even.draws, even.losses) == (1, 0, 1)
    assert even.score == 0.5 and even.elo == 0.0
    # Scores 1 and 0: a spread of 0.707, so a 95% half-width of 1.96 * 0.707 / sqrt(2) = 0.98, clipped to [0, 1].
    assert even.interval == (0.0, 1.0)
    assert even.elo_error == pytest.approx(400 / (math.log(10) * 0.25) * 0.98, rel=1e-3)
    swept = match(EnginePlayer(depth=3), RandomPlayer(seed=1), games=4, openings=2)
    assert swept.score == 1.0 and swept.interval == (1.0, 1.0)
    assert swept.elo == math.inf and swept.elo_error == math.inf


@pytest.mark.parametrize(
    ("opponent", "reason"),
    [
        (fake_engine("crash"), "fake-crash exited (code 3) before answering 'genmove"),
        (fake_engine("hang", timeout=0.5), "fake-hang gave no answer to 'genmove"),
        (fake_engine("killed"), "fake-killed exited (code -9) before answering 'genmove"),
        (fake_engine("illegal"), "fake-illegal played a1, not a legal move"),
        (CallablePlayer(lambda position, seconds: None, name="lazy"), "lazy passed with legal moves to play"),
        (CallablePlayer(lambda position, seconds: "zz", name="typo"), "typo answered 'zz', not a move"),
        (CallablePlayer(lambda position, seconds: 19.9, name="float"), "float played 19.9, not a legal move"),
    ],
)
def test_a_faulty_player_loses_its_games_and_the_match_goes_on(opponent, reason):
    result = match(EnginePlayer(depth=1), opponent, games=2)
    assert len(result.games) == 2
    assert [r.forfeit for r in result.games] == [2, 1]  # white in the first game, black in the second
    assert all(r.reason.startswith(reason) for r in result.games)
    assert result.margins == (FORFEIT_MARGIN, FORFEIT_MARGIN) and result.wins == 2
    assert_replays(result, opening=0)
    game = read_game(write_game(result.games[0].game))
    assert game.tags["RE"] == f"{FORFEIT_MARGIN:+.3f}:r" and game.tags["C"].startswith(reason)


@needs_rhino
def test_match_against_gtp_rhino():
    result = match(EnginePlayer(depth=3), GTPPlayer([RHINO, "-l", "1"]), games=4 * SCALE, openings=2, seed=1)
    assert result.forfeits == 0 and len(result.games) == 4 * SCALE
    assert_replays(result, opening=2)


def test_match_command_prints_a_line_json_and_ggf():
    command = [sys.executable, "-m", "flipstone", "match", "engine:2", "random:3", "--games", "2", "--seed", "4"]
    line = subprocess.run(command, capture_output=True, text=True, timeout=120)
    done = subprocess.run(command + ["--format", "json"], capture_output=True, text=True, timeout=120)
    assert done.returncode == line.returncode == 0, done.stderr + line.stderr
    totals = json.loads(done.stdout)
    elo = "Elo +inf (every game won)" if totals["elo"] is None else "Elo "
    assert re.fullmatch(
        rf"flipstone \(depth 2\) vs random: {totals['wins']} wins?, {totals['draws']} draws?, {totals['losses']} loss(es)? "
        rf"in 2 games; score {totals['score']:.3f} \(95%: [0-9.]+ to [0-9.]+\); {re.escape(elo)}.*\n", line.stdout
    ), line.stdout
    assert totals["wins"] + totals["draws"] + totals["losses"] == 2 and len(totals["games"]) == 2
    assert totals["elo"] is None or math.isfinite(totals["elo"])
    ggf = subprocess.run(command + ["--format", "ggf"], capture_output=True, text=True, timeout=120)
    games = [read_game(line) for line in ggf.stdout.splitlines()]
    assert [g.position.transcript() for g in games] == [g["transcript"] for g in totals["games"]]
    bad = subprocess.run(command[:4] + ["robot", "random"], capture_output=True, text=True, timeout=120)
    assert bad.returncode == 2 and "use random[:SEED], engine[:LIMITS], gtp:COMMAND or nboard:COMMAND" in bad.stderr


JSON_FIRST_GAME_SECONDS = 3


@pytest.mark.parametrize(
    ("signum", "workers", "output", "status"),
    [
        (signal.SIGINT, 1, "ggf", 130),
        (signal.SIGINT, 2, "ggf", 130),
        (signal.SIGTERM, 2, "json", 143),
        (signal.SIGHUP, 1, "json", 129),
    ],
)
def test_a_stopped_match_keeps_its_finished_games_and_says_how_many(signum, workers, output, status):
    # A hundred million games: they must start at once, and the games played be there whenever the match stops.
    command = [sys.executable, "-m", "flipstone", "match", "engine:3", "random", "--games", "100000000"]
    match_process = subprocess.Popen(
        [*command, "--workers", str(workers), "--format", output, "--no-progress"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, process_group=0,
    )
    try:
        if output == "ggf":
            assert select.select([match_process.stdout], [], [], 30)[0], "no game was played"
        else:
            # JSON shows nothing until the end: a wait that lets a game finish even under the sanitizers
            # (a first game there takes about a second with two workers), unless the match fails first.
            stderr_ready = select.select([match_process.stderr], [], [], JSON_FIRST_GAME_SECONDS)[0]
            assert not stderr_ready, match_process.stderr.read()
        match_process.send_signal(signum)
        out, err = match_process.communicate(timeout=30)
    except BaseException:
        # The whole group: a match that hangs must not leave its workers to the tests after it.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(match_process.pid, signal.SIGKILL)
        raise
    finally:
        match_process.kill()
        match_process.wait()
    assert match_process.returncode == status
    (said,) = err.splitlines()
    assert said.startswith("flipstone match: stopped after ") and said.split()[5:7] == ["of", "100000000"]
    count = int(said.split()[4])
    if output == "ggf":
        games = [read_game(line) for line in out.splitlines()]
    else:
        totals = json.loads(out)
        games = [read_game(g["ggf"]) for g in totals["games"]]
        assert totals["wins"] + totals["draws"] + totals["losses"] == len(games)
    assert count == len(games) >= 1 and all(g.position.is_over() for g in games)
    assert ended(match_process.pid, group=True)  # no worker left behind


def test_a_worker_told_to_end_between_games_ends_though_the_pool_catches_every_exception():
    # The pool's own code sends any exception back as a task's result and waits for the next task, so a
    # SIGTERM between two games once left a worker, and with it the stopped match, waiting for ever.
    code = (
        "import os, signal\nfrom flipstone import matches\nmatches._worker_signals()\n"
        "try:\n    os.kill(os.getpid(), signal.SIGTERM)\nexcept BaseException:\n    pass\nprint('went on')\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    ran = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert (ran.returncode, ran.stdout) == (128 + signal.SIGTERM, "")


class Breaks:
    """A player that plays the first legal move, and breaks as told in the games from the opening c4."""

    name = "breaks"

    def __init__(self, how):
        self.how = how

    def new_game(self, seed):
        pass

    def move(self, position, seconds):
        if position.plies[0] == (2, 3):
            if self.how == "exit":
                os._exit(9)
            raise MemoryError
        return position.legal_moves()[0]

    def close(self):
        pass


@pytest.mark.parametrize(("how", "workers", "stop"), [("memory", 1, MemoryError), ("exit", 2, BrokenProcessPool)])
def test_a_match_that_breaks_has_handed_over_its_finished_games(how, workers, stop):
    kept = {}
    openings = ["f5d6", "f5f6", "c4"]
    with pytest.raises(stop):
        match(Breaks(how), RandomPlayer(seed=1), games=6, openings=openings, workers=workers, on_game=kept.__setitem__)
    assert set(kept) <= {0, 1, 2, 3} and (workers > 1 or set(kept) == {0, 1, 2, 3})
    assert kept and all(record.game.position.is_over() for record in kept.values())
    first = tally("breaks", "random", kept)
    assert first.games == tuple(kept[n] for n in sorted(kept))


class Timed:
    """A player that notes what it is told of its clock and plays the first legal move."""

    name = "timed"

    def __init__(self):
        self.told = []

    def new_game(self, seed):
        pass

    def time_left(self, seconds, main):
        self.told.append((seconds, main))

    def move(self, position, seconds):
        self.told.append(("move", seconds, clock_share(self.told[-1][0], position)))
        return position.legal_moves()[0]

    def close(self):
        pass


def test_each_side_is_told_its_clock_and_given_a_share_of_it():
    timed = Timed()
    record = play_game(timed, RandomPlayer(seed=2), Position(), clock=8.0)
    lefts = [t[0] for t in timed.told if t[0] != "move"]
    moves = [t for t in timed.told if t[0] == "move"]
    assert lefts[0] == 8.0 and all(later < earlier for earlier, later in zip(lefts, lefts[1:]))
    assert all(given == share for _, given, share in moves) and len(moves) == len(lefts)
    assert 8.0 - lefts[-1] == pytest.approx(sum(record.seconds[0:-2:2]))  # what black used before its last move
    assert record.used == (sum(record.seconds[0::2]), sum(record.seconds[1::2]))


@pytest.mark.parametrize(
    ("engine", "clock", "grace", "reason"),
    [
        # Told its clock, our engine with no depth limit keeps within it.
        (GTPPlayer([sys.executable, "-m", "flipstone", "gtp", "--depth", "60"], name="ours"), 4.0, 5.0, None),
        (fake_engine("slow"), 1.0, 5.0, "fake-slow lost on time: its move took 1.5"),
        # Given up on once its time and the grace have gone: on time too, not a hang.
        (fake_engine("hang"), 0.2, 0.3, "fake-hang lost on time: its move took 0.5"),
    ],
)
def test_an_external_engine_on_a_clock_keeps_to_it_or_loses_on_time(engine, clock, grace, reason, monkeypatch):
    monkeypatch.setattr(players, "TIMEOUT_GRACE", grace)
    try:
        record = play_game(engine, EnginePlayer(depth=1), Position(), clock=clock)
    finally:
        engine.close()
    if reason is None:
        assert record.forfeit is None and record.game.position.is_over()
        assert record.used[0] < clock
    else:
        assert record.forfeit == 1 and record.reason.startswith(reason)


def test_match_command_takes_a_timeout_and_a_clock_and_says_what_each_side_used():
    hang = "gtp:" + shlex.join([sys.executable, "-c", FAKE_ENGINE, "hang"])
    command = [sys.executable, "-m", "flipstone", "match", "engine:1", hang, "--games", "2", "--format", "json"]
    done = subprocess.run([*command, "--timeout", "0.5"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    totals = json.loads(done.stdout)
    assert [g["reason"].split(" ", 1)[1] for g in totals["games"]] == [
        f"gave no answer to 'genmove {side}' within 0.5 s" for side in "wb"
    ]
    clocked = subprocess.run([*command[:5], "random", "--clock", "5", "--format", "json"], capture_output=True, text=True, timeout=120)
    games = json.loads(clocked.stdout)["games"]
    assert all(g["used"] == [sum(g["seconds"][0::2]), sum(g["seconds"][1::2])] for g in games)
    for bad in (["--clock", "0"], ["--timeout", "inf"]):
        refused = subprocess.run([*command, *bad], capture_output=True, text=True, timeout=120)
        assert refused.returncode == 2 and "seconds must be a finite number more than 0" in refused.stderr
