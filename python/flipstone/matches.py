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
import math
import random
import time
from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Final


from .ggf import Game, Note
from .move import Move
from .notation import BLACK, WHITE
from .players import Player, PlayerFault
from .position import Position

__all__ = ["GameRecord", "MatchResult", "match", "random_opening", "read_openings"]

# Two-sided 95% normal quantile, for the score's interval and the Elo error.
Z95: Final = 1.959963984540054
# Times in the GGF record are rounded to milliseconds, which is all a move's time needs.
RECORD_TIME_DECIMALS: Final = 3
# A forfeit counts as the largest possible loss.
FORFEIT_MARGIN: Final = 64
ELO_SCALE: Final = 400.0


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
    workers: int = 1,
    progress: bool | None = None,
) -> MatchResult:
    """Play `games` games between `a` and `b` and return the records and totals.

    `openings`: a number of random legal plies (seeded by `seed`) that each
    opening pair starts with, or transcripts of openings (used in turn, again
    from the first once all are used). Games 2k and 2k + 1 share opening k,
    with `a` black in the first and `b` black in the second. `seconds`: the
    time per move given to each player. `workers` > 1 plays games at once
    over a process pool (players must then pickle; each game gets its own
    copy). `progress`: a progress bar (None: only at a terminal). The same
    seed and players give the same games.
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
    starts = _openings(openings, seed, (games + 1) // 2)
    tasks = [
        (a, b, starts[n // 2], n % 2 == 1, _game_seed(seed, n), seconds) for n in range(games)
    ]
    from tqdm import tqdm  # loaded only when a match runs, as importing the package should stay light

    bar = tqdm(total=games, desc=f"{a.name} - {b.name}", unit="game", disable=None if progress is None else not progress)
    records: list[GameRecord] = []
    try:
        if workers == 1:
            for task in tasks:
                records.append(_play(*task))
                bar.update()
        else:
            with concurrent.futures.ProcessPoolExecutor(workers) as pool:
                for record in pool.map(_play_apart, tasks):
                    records.append(record)
                    bar.update()
    finally:
        bar.close()
        if workers == 1:
            a.close()
            b.close()
    return _totals(a.name, b.name, records)


def play_game(black: Player, white: Player, opening: Position, *, seed: int = 0, seconds: float | None = None) -> GameRecord:
    """One refereed game from `opening` (a position whose history starts at the start position)."""
    players = {BLACK: black, WHITE: white}
    for player in players.values():
        player.new_game(seed)
    position = opening
    times = [0.0] * len(opening.plies)
    while not position.is_over():
        if position.must_pass():
            position = position.pass_turn()
            times.append(0.0)
            continue
        mover = players[position.turn]
        began = time.perf_counter()
        try:
            move = mover.move(position, seconds)
        except PlayerFault as fault:
            return _forfeit(players, position, times, opening, str(fault))
        taken = time.perf_counter() - began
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


def _openings(openings: int | Sequence[str], seed: int, count: int) -> list[Position]:
    if isinstance(openings, int):
        if openings < 0:
            raise ValueError(f"opening plies must be 0 or more; got {openings}")
        return [random_opening(openings, random.Random(f"{seed}:opening:{n}")) for n in range(count)]
    if isinstance(openings, str) or not openings:
        raise ValueError("openings must be a number of plies or a non-empty list of transcripts")
    given = [Position.from_transcript(t) for t in openings]
    return [given[n % len(given)] for n in range(count)]


def _game_seed(seed: int, game: int) -> int:
    return random.Random(f"{seed}:game:{game}").getrandbits(63)


def _play(a: Player, b: Player, opening: Position, swapped: bool, seed: int, seconds: float | None) -> GameRecord:
    black, white = (b, a) if swapped else (a, b)
    return play_game(black, white, opening, seed=seed, seconds=seconds)


def _play_apart(task: tuple[Player, Player, Position, bool, int, float | None]) -> GameRecord:
    # A worker's players are its own copies: close them with the game.
    try:
        return _play(*task)
    finally:
        task[0].close()
        task[1].close()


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


def _totals(a: str, b: str, records: list[GameRecord]) -> MatchResult:
    # Game n has a as black when n is even.
    margins = tuple(r.margin if n % 2 == 0 else -r.margin for n, r in enumerate(records))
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

