"""`flipstone [analyse] [BOARD ...]`: search one position and print its best moves and value."""

import argparse
import json
import math
import time
from typing import Final

from flipstone import BLACK, format_board, minimax_moves, move_name
from flipstone.notation import SIDE_NAMES

from . import cli_args

HELP: Final = "search one position with the engine (the default command)"


def register(commands: cli_args.Commands) -> None:
    parser = commands.add_parser(
        "analyse",
        help=HELP,
        description="Search a Reversi position and print every best move and the value "
        "(from black's point of view). The engine has no pass move: a side without "
        "a legal move gets the final-position value and no moves. "
        "This is the default command: 'flipstone [BOARD ...] [options]' runs it.",
        epilog="Cells: '.' empty, X or B black, O or W white; row 1 first. "
        "Write a negative bound as --alpha=-inf.",
    )
    parser.add_argument(
        "board",
        nargs="*",
        metavar="BOARD",
        help="one string of 64 cells or 8 strings of 8 cells; nothing for the start position, "
        "'-' to read the board from standard input (empty input is the start position)",
    )
    parser.add_argument(
        "--player",
        type=cli_args.side,
        default=BLACK,
        metavar="SIDE",
        help="side to move: 1, b, x or black (default); 2, w, o or white",
    )
    parser.add_argument("--depth", type=cli_args.depth, default=6, metavar="N", help="search depth in plies (default 6)")
    parser.add_argument(
        "--alpha", type=cli_args.bound, default=-math.inf, metavar="A", help="lower bound of the window (default -inf)"
    )
    parser.add_argument(
        "--beta", type=cli_args.bound, default=math.inf, metavar="B", help="upper bound of the window (default inf)"
    )
    parser.add_argument("--json", action="store_true", help="print only the engine's result as JSON")


def run(args: argparse.Namespace) -> int:
    board = cli_args.board(args.board)
    start = time.perf_counter()
    result = minimax_moves(board, args.player, args.depth, args.alpha, args.beta)
    elapsed = time.perf_counter() - start

    if args.json:
        print(json.dumps(result))
        return 0

    moves = result["moves"]
    side, sign = SIDE_NAMES[args.player], cli_args.SIDE_SIGNS[args.player]
    print(format_board(board, marks=moves))
    print()
    print(f"{side} ({sign}) to move, depth {args.depth}, window [{args.alpha}, {args.beta}]")
    if moves:
        print("best moves: " + ", ".join(f"{move_name(m)} {tuple(m)}" for m in moves))
    elif args.depth == 0:
        print("best moves: none (depth 0 gives the static value only)")
    else:
        print(f"best moves: none ({side} has no legal move; the value is the final-position value)")
    print(f"value: {result['val']!r} (black's point of view)")
    print(f"time: {elapsed:.6f} s")
    return 0
