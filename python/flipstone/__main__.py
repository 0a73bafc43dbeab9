"""Command line: search one position and print its best moves and value."""

import argparse
import json
import math
import sys
import time
from collections.abc import Sequence

from flipstone import BLACK, START, WHITE, format_board, minimax_moves, move_name, parse_board

_PLAYERS = {"1": BLACK, "2": WHITE, "black": BLACK, "white": WHITE}


def _player(text: str) -> int:
    try:
        return _PLAYERS[text.lower()]
    except KeyError:
        raise argparse.ArgumentTypeError(f"{text!r} is not 1, 2, black or white") from None


def _depth(text: str) -> int:
    # Negative depths reach the engine, which refuses them with its own message.
    depth = int(text)
    if not -(2**31) <= depth < 2**31:
        raise argparse.ArgumentTypeError(f"{text!r} does not fit in 32 bits")
    return depth


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="flipstone",
        description="Search a Reversi position and print every best move and the value "
        "(from black's point of view). The engine has no pass move: a side without "
        "a legal move gets the final-position value and no moves.",
        epilog="Cells: '.' empty, X or B black, O or W white; row 1 first. "
        "Write a negative bound as --alpha=-inf.",
    )
    parser.add_argument(
        "board",
        nargs="*",
        metavar="BOARD",
        help="one string of 64 cells or 8 strings of 8 cells; '-' or nothing for the start position",
    )
    parser.add_argument(
        "--player", type=_player, default=BLACK, help="side to move: 1 or black (default), 2 or white"
    )
    parser.add_argument("--depth", type=_depth, default=6, help="search depth in plies (default 6)")
    parser.add_argument("--alpha", type=float, default=-math.inf, help="lower bound of the window (default -inf)")
    parser.add_argument("--beta", type=float, default=math.inf, help="upper bound of the window (default inf)")
    parser.add_argument("--json", action="store_true", help="print only the engine's result as JSON")
    return parser


def _board(args: Sequence[str]) -> Sequence[Sequence[int]]:
    if not args or list(args) == ["-"]:
        return START
    return parse_board(args[0] if len(args) == 1 else args)


def _one_line(error: Exception) -> str:
    return " ".join(str(error).split())


def main(argv: Sequence[str] | None = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        board = _board(args.board)
        start = time.perf_counter()
        result = minimax_moves(board, args.player, args.depth, args.alpha, args.beta)
        elapsed = time.perf_counter() - start
    except ValueError as error:
        parser.exit(2, f"{parser.prog}: error: {_one_line(error)}\n")
    except MemoryError:
        parser.exit(1, f"{parser.prog}: error: out of memory\n")
    except KeyboardInterrupt:
        return 130

    if args.json:
        print(json.dumps(result))
        return 0

    moves = result["moves"]
    side, sign = ("black", "X") if args.player == BLACK else ("white", "O")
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


if __name__ == "__main__":
    sys.exit(main())
