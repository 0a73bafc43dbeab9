"""`flipstone match A B`: a match between two players, its totals and games as JSON or GGF."""

import argparse
import contextlib
import json
import math
import signal
import sys
from collections.abc import Callable, Iterator
from concurrent.futures.process import BrokenProcessPool
from pathlib import Path
from types import FrameType
from typing import Final

from flipstone.cli import CANNOT_RUN
from flipstone.ggf import write_game
from flipstone.matches import GameRecord, MatchResult, match, read_openings, tally
from flipstone.players import DEFAULT_TIMEOUT, GTPPlayer, NBoardPlayer, Player, player

from . import args as cli_args

HELP: Final = "play a match between two players (the engine, random, or an external GTP engine)"
FORMATS: Final = ("json", "ggf")
#: The exit status of a match stopped by Ctrl-C; a signal's is 128 + its number.
INTERRUPTED: Final = 130
_STOPPING: Final = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def add_arguments(parser: argparse.ArgumentParser) -> None:
    for name in ("a", "b"):
        parser.add_argument(
            name, type=_player, metavar=name.upper(),
            help="a player: random[:SEED], engine[:depth=N,seconds=S,nodes=N,ties,seed=N,evaluation=pattern|classic,weights=FILE], gtp:COMMAND or nboard:COMMAND",
        )
    parser.add_argument("--games", type=int, default=2, metavar="N", help="games to play (default 2)")
    parser.add_argument(
        "--openings", type=int, default=4, metavar="PLIES", help="random legal plies that start each opening (default 4)"
    )
    parser.add_argument(
        "--openings-file", type=Path, metavar="FILE", help="openings as transcripts, one a line, instead of random ones"
    )
    parser.add_argument("--seed", type=int, default=0, help="the seed of the random openings and players (default 0)")
    parser.add_argument("--seconds", type=cli_args.seconds, metavar="S", help="time per move")
    parser.add_argument(
        "--clock", type=cli_args.seconds, metavar="S",
        help="each side's time for a whole game, told to external engines; a side that overruns it loses on time",
    )
    parser.add_argument(
        "--timeout", type=cli_args.seconds, metavar="S",
        help=f"how long an external engine may take to answer when no clock or time per move says (default {DEFAULT_TIMEOUT:g})",
    )
    parser.add_argument("--workers", type=int, default=1, metavar="N", help="games played at once (default 1)")
    parser.add_argument("--format", choices=FORMATS, default="json", help="output: json (totals and games) or ggf (games)")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None, help="a progress bar on standard error")


def _player(text: str) -> Player:
    try:
        return player(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def run(args: argparse.Namespace) -> int:
    openings: int | list[str] = args.openings
    if args.openings_file is not None:
        openings = read_openings(args.openings_file.read_text(encoding="utf-8"))
    for given in (args.a, args.b):
        if args.timeout is not None and isinstance(given, (GTPPlayer, NBoardPlayer)):
            given.timeout = args.timeout
    played: dict[int, GameRecord] = {}
    stops = _Stops()

    def finished(number: int, record: GameRecord) -> None:
        # A stop waits for the game to be written and counted, so that the count says what was written.
        with stops.held():
            if args.format == "ggf":
                print(write_game(record.game), flush=True)
            played[number] = record

    try:
        with stops:
            result = match(
                args.a, args.b, games=args.games, openings=openings, seed=args.seed,
                seconds=args.seconds, clock=args.clock, workers=args.workers, progress=args.progress, on_game=finished,
            )
    except (KeyboardInterrupt, _Stopped, BrokenProcessPool, MemoryError) as stop:
        return _stopped(args, played, stop)
    if args.format == "json":
        json.dump(summary(result), sys.stdout, indent=2)
        print()
    return 0


class _Stopped(BaseException):
    """A signal that ends the match: its number is the argument."""


class _Stops:
    """Ctrl-C, SIGTERM and SIGHUP end the match alike (its workers, engines and finished games seen to), but not mid-write."""

    def __init__(self) -> None:
        self._holding = False
        self._pending: int | None = None
        self._previous: dict[int, Callable[[int, FrameType | None], object] | int | None] = {}

    def __enter__(self) -> None:
        self._previous = {signum: signal.signal(signum, self._stop) for signum in _STOPPING}

    def __exit__(self, *exc: object) -> None:
        for signum, handler in self._previous.items():
            signal.signal(signum, handler)

    @contextlib.contextmanager
    def held(self) -> Iterator[None]:
        self._holding = True
        try:
            yield
        finally:
            self._holding = False
        if self._pending is not None:
            self._raise(self._pending)

    def _stop(self, signum: int, frame: FrameType | None) -> None:
        if self._holding:
            self._pending = signum
        else:
            self._raise(signum)

    @staticmethod
    def _raise(signum: int) -> None:
        raise KeyboardInterrupt if signum == signal.SIGINT else _Stopped(signum)


def _stopped(args: argparse.Namespace, played: dict[int, GameRecord], stop: BaseException) -> int:
    """Say what a stopped match played, its totals first (JSON); the exit status."""
    if played and args.format == "json":
        json.dump(summary(tally(args.a.name, args.b.name, played)), sys.stdout, indent=2)
        print(flush=True)
    if isinstance(stop, _Stopped):
        signum = int(stop.args[0])
        why, status = f"stopped by {signal.Signals(signum).name}", 128 + signum
    elif isinstance(stop, KeyboardInterrupt):
        why, status = "interrupted", INTERRUPTED
    elif isinstance(stop, MemoryError):
        why, status = "out of memory", CANNOT_RUN
    else:
        why, status = "a worker process died (killed, or out of memory)", CANNOT_RUN
    print(f"flipstone match: stopped after {len(played)} of {args.games} games: {why}", file=sys.stderr)
    return status


def summary(result: MatchResult) -> dict[str, object]:
    """The match as plain JSON values; an infinite Elo is null."""
    def finite(x: float) -> float | None:
        return x if math.isfinite(x) else None

    return {
        "a": result.a,
        "b": result.b,
        "wins": result.wins,
        "draws": result.draws,
        "losses": result.losses,
        "forfeits": result.forfeits,
        "margins": list(result.margins),
        "score": result.score,
        "interval": list(result.interval),
        "elo": finite(result.elo),
        "elo_error": finite(result.elo_error),
        "games": [
            {
                "black": r.black,
                "white": r.white,
                "margin": r.margin,
                "transcript": r.game.position.transcript(),
                "seconds": list(r.seconds),
                "used": list(r.used),
                "forfeit": r.forfeit,
                "reason": r.reason,
                "ggf": write_game(r.game),
            }
            for r in result.games
        ],
    }
