"""`flipstone nboard`: the engine as an NBoard engine on standard input and output."""

import argparse
from typing import Final

from . import args as cli_args
from .gtp import protocol_streams
from flipstone.nboard import DEFAULT_DEPTH, NBoardEngine, serve

HELP: Final = "speak the NBoard protocol on standard input and output, for NBoard GUIs"


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.description = (
        "Play as an NBoard engine: read the NBoard protocol on standard input and answer on standard "
        "output, move requests and hints alike, until 'quit' or the end of input. The GUI's depth "
        "command sets the depth. To play it from 'flipstone match' or 'flipstone play', give the "
        "player string 'nboard:flipstone nboard'."
    )
    parser.epilog = cli_args.PLAYER_STRINGS
    parser.add_argument(
        "--depth", type=cli_args.search_depth, default=DEFAULT_DEPTH, metavar="N",
        help=f"search depth in plies until the GUI sets one (default {DEFAULT_DEPTH})",
    )
    parser.add_argument("--name", default="flipstone", help="the name the engine gives (default flipstone)")
    cli_args.add_weights_option(parser)


def run(args: argparse.Namespace) -> int:
    read, write = protocol_streams()
    engine = NBoardEngine(args.depth, name=args.name, evaluation=cli_args.game_evaluation(args))
    serve(engine, read, lambda line: write(line + "\n"))
    return 0
