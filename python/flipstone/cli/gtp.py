"""`flipstone gtp`: the engine as a GTP engine on standard input and output, for GUIs and match controllers."""

import argparse
import sys
from collections.abc import Callable
from typing import BinaryIO, Final

from . import args as cli_args
from flipstone.gtp import GTPEngine, serve
from flipstone.players import EnginePlayer
from flipstone.protocol_lines import read_line

HELP: Final = "speak GTP on standard input and output, for Reversi GUIs and match controllers"
DEFAULT_DEPTH: Final = 6


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.description = (
        "Play as a GTP engine: read GTP commands on standard input and answer on standard output, "
        "for a GUI or a match controller, until 'quit' or the end of input. The search is this "
        "package's game search with the limits below, a side without a move passing by the rules. "
        "To play it from 'flipstone match' or 'flipstone play', give the player string "
        "'gtp:flipstone gtp --depth 4'."
    )
    parser.epilog = cli_args.PLAYER_STRINGS
    add_engine_arguments(parser)
    parser.add_argument("--name", default="flipstone", help="the name the engine gives (default flipstone)")


def add_engine_arguments(parser: argparse.ArgumentParser) -> None:
    """The engine player's limits: depth, time and nodes per move, random ties."""
    parser.add_argument(
        "--depth", type=cli_args.search_depth, default=None, metavar="N",
        help=f"search depth in plies (default {DEFAULT_DEPTH}; none with --seconds or --nodes)",
    )
    parser.add_argument("--seconds", type=cli_args.seconds, metavar="S", help="at most this many seconds a move")
    parser.add_argument("--nodes", type=cli_args.nodes, metavar="N", help="at most this many nodes a move")
    parser.add_argument(
        "--random-ties", action="store_true", help="choose at random among equally good moves (seeded by --seed)"
    )
    parser.add_argument("--seed", type=int, default=0, help="the seed of --random-ties (default 0)")
    cli_args.add_weights_option(parser)


def engine_player(args: argparse.Namespace) -> EnginePlayer:
    depth = cli_args.depth_given(args.depth, args.seconds, args.nodes, DEFAULT_DEPTH)
    return EnginePlayer(
        depth, seconds=args.seconds, nodes=args.nodes, random_ties=args.random_ties, seed=args.seed,
        evaluation=cli_args.game_evaluation(args),
    )


def protocol_streams() -> tuple[Callable[[], str], Callable[[str], None]]:
    """Reading a line from standard input and writing text to standard output, both as bytes, whatever the locale."""
    if sys.stdin is None or sys.stdout is None:
        raise ValueError(f"standard {'input' if sys.stdin is None else 'output'} is closed: a protocol engine needs both")
    stdin: BinaryIO = sys.stdin.buffer
    stdout: BinaryIO = sys.stdout.buffer

    def write(text: str) -> None:
        stdout.write(text.encode("utf-8"))
        stdout.flush()

    return (lambda: read_line(stdin)), write


def run(args: argparse.Namespace) -> int:
    read, write = protocol_streams()
    serve(GTPEngine(engine_player(args), name=args.name), read, write)
    return 0
