"""Matches between two players: games from openings with colours swapped, records and totals.

    >>> from flipstone.players import EnginePlayer, RandomPlayer
    >>> result = match(EnginePlayer(depth=2), RandomPlayer(seed=1), games=2, openings=2, seed=5)
    >>> len(result.games), result.wins + result.draws + result.losses
    (2, 2)
    >>> [game.black for game in result.games] == [result.a, result.b]
    True

Every opening is played twice, once with each player as black, so that an
opening's advantage cancels out. The referee plays forced passes itself and
checks every move: a player that answers an illegal move, passes while it
can move, or raises PlayerFault (an external engine that crashed or hung)
loses that game, and the record says why. Totals are from the first
player's point of view.
"""

import concurrent.futures
import contextlib
import itertools
import math
import os
import random
import signal
import time
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass, field
from types import FrameType
from typing import Final


from .ggf import Game, Note
from .move import Move
from .notation import BLACK, WHITE
from .players import ClockedPlayer, Player, PlayerFault, clock_share
from .position import Position

__all__ = ["GameRecord", "MatchResult", "match", "random_opening", "read_openings", "tally"]

# Two-sided 95% normal quantile, for the score's interval and the Elo error.
Z95: Final = 1.959963984540054
# Times in the GGF record are rounded to milliseconds, which is all a move's time needs.
RECORD_TIME_DECIMALS: Final = 3
# A forfeit counts as the largest possible loss.
FORFEIT_MARGIN: Final = 64
ELO_SCALE: Final = 400.0
# Games handed to a pool ahead of each worker, so that none waits between games.
_AHEAD: Final = 2


@dataclass(frozen=True)
class GameRecord:
    """One game of a match.

    `game`: the GGF record (PB, PW, RE and the moves from the start, each
    move after the opening with its seconds, rounded to milliseconds). `black`,
    `white`: the players' names. `margin`: black's discs minus white's at the
    end, or FORFEIT_MARGIN against a player that forfeited. `seconds`: the
    time each ply took, passes included (0 for a forced pass). `forfeit`:
    the side that lost by a fault (BLACK or WHITE), or None; `reason` says why.
    """

    game: Game
    black: str
    white: str
    margin: int
    seconds: tuple[float, ...]
    forfeit: int | None = None
    reason: str = ""

    @property
    def winner(self) -> int:
        """BLACK, WHITE, or 0 for a draw."""
        return BLACK if self.margin > 0 else WHITE if self.margin < 0 else 0

    @property
    def used(self) -> tuple[float, float]:
        """The seconds black and white took over the game (plies alternate from the start, black first)."""
        return sum(self.seconds[0::2]), sum(self.seconds[1::2])


@dataclass(frozen=True)
class MatchResult:
    """A match's games and its totals for player `a` against player `b`.

    `margins`: a's margin in each game (the empty squares to the winner). `score`: a's points per game (a
    win 1, a draw 1/2), with a 95% `interval`; `elo` the rating difference
    that score implies and `elo_error` its 95% half-width (infinite at a score
    of 0 or 1).
    """

    a: str
    b: str
    games: tuple[GameRecord, ...]
    wins: int
    draws: int
    losses: int
    margins: tuple[int, ...]
    score: float
    interval: tuple[float, float]
    elo: float
    elo_error: float
    forfeits: int = field(default=0)


def match(
    a: Player,
    b: Player,
    *,
    games: int = 2,
    openings: int | Sequence[str] = 0,
    seed: int = 0,
    seconds: float | None = None,
    clock: float | None = None,
    workers: int = 1,
    progress: bool | None = None,
    on_game: Callable[[int, GameRecord], None] | None = None,
) -> MatchResult:
    """Play `games` games between `a` and `b` and return the records and totals.

    `openings`: a number of random legal plies (seeded by `seed`) that each
    opening pair starts with, or transcripts of openings (used in turn, again
    from the first once all are used). Games 2k and 2k + 1 share opening k,
    with `a` black in the first and `b` black in the second. `seconds`: the
    time per move given to each player. `clock`: each side's time for a
    whole game, told to the players before each move (see `play_game`).
    `workers` > 1 plays games at once over a process pool (players must
    then pickle; each game gets its own copy). `progress`: a progress bar (None: only at a terminal). The same
    seed and players give the same games. `on_game(n, record)` is called as
    each game finishes (in the order they finish, with workers), so that a
    match stopped by Ctrl-C or a fault keeps its finished games: `tally`
    gives their totals.
    """
    for given in (a, b):
        if not isinstance(given, Player):
            raise ValueError(
                f"{type(given).__name__} is not a player (name, new_game, move, close); "
                "a function becomes one with CallablePlayer"
            )
    if games < 1:
        raise ValueError(f"a match needs at least one game; got {games}")
    if workers < 1:
        raise ValueError(f"workers must be at least 1; got {workers}")
    if clock is not None and not (clock > 0 and math.isfinite(clock)):
        raise ValueError(f"a clock must be a number of seconds more than 0; got {clock}")
    start = _openings(openings, seed)
    # Made as they are played, so that a long match starts at once and holds no list of its games to come.
    tasks = ((a, b, start(n // 2), n % 2 == 1, _game_seed(seed, n), seconds, clock) for n in range(games))
    from tqdm import tqdm  # loaded only when a match runs, as importing the package should stay light

    bar = tqdm(total=games, desc=f"{a.name} - {b.name}", unit="game", disable=None if progress is None else not progress)
    played: dict[int, GameRecord] = {}

    def finished(number: int, record: GameRecord) -> None:
        played[number] = record
        bar.update()
        if on_game is not None:
            on_game(number, record)

    try:
        if workers == 1:
            for number, task in enumerate(tasks):
                finished(number, _play(*task))
        else:
            _pooled(tasks, workers, finished)
    finally:
        bar.close()
        if workers == 1:
            a.close()
            b.close()
    return tally(a.name, b.name, played)


def tally(a: str, b: str, played: Mapping[int, GameRecord]) -> MatchResult:
    """The totals of games by their number in a match of `a` against `b` (a black in the even ones), in that order."""
    if not played:
        raise ValueError("a match's totals need at least one game")
    return _totals(a, b, sorted(played.items()))


def play_game(
    black: Player, white: Player, opening: Position, *, seed: int = 0, seconds: float | None = None, clock: float | None = None
) -> GameRecord:
    """One refereed game from `opening` (a position whose history starts at the start position).

    With a `clock` (each side's seconds for the game) a player is told its
    time left before each move (`time_left`, when it has that method, as
    external engines do) and given a share of it as the move's seconds (at
    most `seconds`); a move that takes more than the time left loses on time.
    """
    players = {BLACK: black, WHITE: white}
    for player in players.values():
        player.new_game(seed)
    position = opening
    times = [0.0] * len(opening.plies)
    left = {BLACK: clock, WHITE: clock}
    while not position.is_over():
        if position.must_pass():
            position = position.pass_turn()
            times.append(0.0)
            continue
        mover, own = players[position.turn], left[position.turn]
        given = seconds
        if own is not None and clock is not None:
            if isinstance(mover, ClockedPlayer):
                mover.time_left(own, clock)
            given = clock_share(own, position) if seconds is None else min(seconds, clock_share(own, position))
        began = time.perf_counter()
        try:
            move = mover.move(position, given)
        except PlayerFault as fault:
            # An engine given up on after its time ran out lost on time, whatever its fault says.
            return _forfeit(players, position, times, opening, _late(mover, own, time.perf_counter() - began) or str(fault))
        taken = time.perf_counter() - began
        if own is not None:
            left[position.turn] = own - taken
            if lost := _late(mover, own, taken):
                return _forfeit(players, position, times, opening, lost)
        reason = _illegal(position, move, mover.name)
        if reason:
            return _forfeit(players, position, times, opening, reason)
        assert move is not None
        position = position.play(move)
        times.append(taken)
    margin = position.margin()
    tags = {"PB": black.name, "PW": white.name, "RE": f"{margin:+.3f}"}
    return GameRecord(Game(position, tags, _notes(times, opening)), black.name, white.name, margin, tuple(times))


def random_opening(plies: int, rng: random.Random) -> Position:
    """The position after `plies` random legal plies from the start (fewer if the game ends first)."""
    position = Position()
    for _ in range(plies):
        if position.is_over():
            break
        position = position.pass_turn() if position.must_pass() else position.play(rng.choice(position.legal_moves()))
    return position


def read_openings(text: str) -> list[str]:
    """The transcripts of an openings file: one a line, blank lines and '#' comments skipped.

    Each is checked by replaying it; a bad one is a ValueError naming its line.
    """
    found = []
    for number, line in enumerate(text.splitlines(), start=1):
        transcript = line.split("#", 1)[0].strip()
        if not transcript:
            continue
        try:
            Position.from_transcript(transcript)
        except ValueError as error:
            raise ValueError(f"openings line {number}: {error}") from None
        found.append(transcript)
    if not found:
        raise ValueError("the openings file holds no transcript")
    return found


def _openings(openings: int | Sequence[str], seed: int) -> Callable[[int], Position]:
    """The opening of each pair of games, by the pair's number."""
    if isinstance(openings, int):
        if openings < 0:
            raise ValueError(f"opening plies must be 0 or more; got {openings}")
        plies = openings
        return lambda n: random_opening(plies, random.Random(f"{seed}:opening:{n}"))
    if isinstance(openings, str) or not openings:
        raise ValueError("openings must be a number of plies or a non-empty list of transcripts")
    given = [Position.from_transcript(t) for t in openings]
    return lambda n: given[n % len(given)]


def _game_seed(seed: int, game: int) -> int:
    return random.Random(f"{seed}:game:{game}").getrandbits(63)


def _play(
    a: Player, b: Player, opening: Position, swapped: bool, seed: int, seconds: float | None, clock: float | None
) -> GameRecord:
    black, white = (b, a) if swapped else (a, b)
    return play_game(black, white, opening, seed=seed, seconds=seconds, clock=clock)


_Task = tuple[Player, Player, Position, bool, int, float | None, float | None]


def _pooled(tasks: Iterable[_Task], workers: int, finished: Callable[[int, GameRecord], None]) -> None:
    """Play the tasks over a process pool, a few ahead of the workers; on any stop the workers end with their games."""
    numbered = enumerate(tasks)
    with concurrent.futures.ProcessPoolExecutor(workers, initializer=_worker_signals) as pool:
        try:
            running = {pool.submit(_play_apart, task): n for n, task in itertools.islice(numbered, workers * _AHEAD)}
            while running:
                done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    finished(running.pop(future), future.result())
                for n, task in itertools.islice(numbered, len(done)):
                    running[pool.submit(_play_apart, task)] = n
        except BaseException:
            # Each worker closes its players (their engines' processes) on the way out.
            pool.terminate_workers()
            raise


def _worker_signals() -> None:
    # Ctrl-C is the parent's to handle: it ends the workers, and a worker's SIGTERM closes its game's players first.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, _exit_on_signal)


# The players of the game this worker is playing: a signal that ends the worker closes them.
_players: tuple[Player, ...] = ()


def _exit_on_signal(signum: int, frame: FrameType | None) -> None:
    # Here and now, raising nothing: the pool's own code would take an exception,
    # between games as in one, for a task's result and wait for the next task.
    for player in _players:
        with contextlib.suppress(Exception):
            player.close()
    os._exit(128 + signum)


def _play_apart(task: _Task) -> GameRecord:
    # A worker's players are its own copies: close them with the game.
    global _players
    _players = task[:2]
    try:
        return _play(*task)
    finally:
        _players = ()
        task[0].close()
        task[1].close()


def _late(mover: Player, left: float | None, taken: float) -> str:
    if left is None or taken <= left:
        return ""
    return f"{mover.name} lost on time: its move took {taken:.3f} s with {left:.3f} s left"


def _illegal(position: Position, move: Move | None, name: str) -> str:
    if move is None:
        return f"{name} passed with legal moves to play"
    if not isinstance(move, tuple) or move not in position.legal_moves():
        return f"{name} played {move}, not a legal move"
    return ""


def _notes(times: list[float], opening: Position) -> tuple[Note, ...]:
    # The opening's plies were not the players' moves: they carry no time.
    given = len(opening.plies)
    return tuple(Note(time=round(t, RECORD_TIME_DECIMALS) if n >= given else None) for n, t in enumerate(times))


def _forfeit(
    players: dict[int, Player], position: Position, times: list[float], opening: Position, reason: str
) -> GameRecord:
    loser = position.turn
    margin = FORFEIT_MARGIN if loser == WHITE else -FORFEIT_MARGIN
    black, white = players[BLACK].name, players[WHITE].name
    tags = {"PB": black, "PW": white, "RE": f"{margin:+.3f}:r", "C": reason.replace("]", ")")}
    game = Game(position, tags, _notes(times, opening))
    return GameRecord(game, black, white, margin, tuple(times), forfeit=loser, reason=reason)


def _totals(a: str, b: str, numbered: list[tuple[int, GameRecord]]) -> MatchResult:
    # Game n has a as black when n is even.
    records = [r for _, r in numbered]
    margins = tuple(r.margin if n % 2 == 0 else -r.margin for n, r in numbered)
    points = [1.0 if m > 0 else 0.5 if m == 0 else 0.0 for m in margins]
    n = len(points)
    score = sum(points) / n
    spread = math.sqrt(sum((p - score) ** 2 for p in points) / (n - 1)) if n > 1 else 0.0
    half = Z95 * spread / math.sqrt(n)
    elo, elo_error = _elo(score, half)
    return MatchResult(
        a,
        b,
        tuple(records),
        wins=sum(m > 0 for m in margins),
        draws=sum(m == 0 for m in margins),
        losses=sum(m < 0 for m in margins),
        margins=margins,
        score=score,
        interval=(max(0.0, score - half), min(1.0, score + half)),
        elo=elo,
        elo_error=elo_error,
        forfeits=sum(r.forfeit is not None for r in records),
    )


def _elo(score: float, half: float) -> tuple[float, float]:
    """The rating difference for a score and its error from the score's half-width (delta method)."""
    if score <= 0.0 or score >= 1.0:
        return (math.copysign(math.inf, score - 0.5), math.inf)
    elo = ELO_SCALE * math.log10(score / (1.0 - score))
    slope = ELO_SCALE / (math.log(10.0) * score * (1.0 - score))
    return elo, slope * half

