"""`flipstone match A B`: a match between two players, its totals and games as JSON or GGF."""

import argparse
import json
import math
import sys
from pathlib import Path
from typing import Final

from flipstone.cli.gtp import seconds
from flipstone.ggf import write_game
from flipstone.matches import MatchResult, match, read_openings
from flipstone.players import Player, player

HELP: Final = "play a match between two players (the engine, random, or an external GTP engine)"
FORMATS: Final = ("json", "ggf")


def add_arguments(parser: argparse.ArgumentParser) -> None:
    for name in ("a", "b"):
        parser.add_argument(
            name, type=_player, metavar=name.upper(),
            help="a player: random[:SEED], engine[:depth=N,seconds=S,nodes=N,ties,seed=N], gtp:COMMAND or nboard:COMMAND",
        )
    parser.add_argument("--games", type=int, default=2, metavar="N", help="games to play (default 2)")
    parser.add_argument(
        "--openings", type=int, default=4, metavar="PLIES", help="random legal plies that start each opening (default 4)"
    )
    parser.add_argument(
        "--openings-file", type=Path, metavar="FILE", help="openings as transcripts, one a line, instead of random ones"
    )
    parser.add_argument("--seed", type=int, default=0, help="the seed of the random openings and players (default 0)")
    parser.add_argument("--seconds", type=seconds, metavar="S", help="time per move")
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
    result = match(
        args.a, args.b, games=args.games, openings=openings, seed=args.seed,
        seconds=args.seconds, workers=args.workers, progress=args.progress,
    )
    if args.format == "ggf":
        for record in result.games:
            print(write_game(record.game))
    else:
        json.dump(summary(result), sys.stdout, indent=2)
        print()
    return 0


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
                "forfeit": r.forfeit,
                "reason": r.reason,
                "ggf": write_game(r.game),
            }
            for r in result.games
        ],
    }
