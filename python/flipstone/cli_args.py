"""What the commands' arguments mean: sides, depths, bounds and boards as typed on the command line."""

import argparse
import sys
from collections.abc import Sequence
from typing import Final, get_args

from flipstone import BLACK, START, WHITE, parse_board
from flipstone.engine import MAX_DEPTH, Engine

# The board's own letters name the sides too: X or B black, O or W white.
SIDES: Final = {
    "1": BLACK,
    "b": BLACK,
    "x": BLACK,
    "black": BLACK,
    "2": WHITE,
    "w": WHITE,
    "o": WHITE,
    "white": WHITE,
}
SIDE_SIGNS: Final = {BLACK: "X", WHITE: "O"}
INT32: Final = 2**31
SEARCHES: Final = get_args(Engine)

# What each command module's register() adds its parser to.
type Commands = argparse._SubParsersAction[argparse.ArgumentParser]


def add_search_option(parser: argparse.ArgumentParser) -> None:
    """--search game|exact: which of the engine helpers' searches to use."""
    parser.add_argument(
        "--search",
        choices=SEARCHES,
        default="game",
        help="game: the search by the rules, with passes (default); exact: minimax_moves after init()",
    )


def side(text: str) -> int:
    """A side named 1, b, x or black, or 2, w, o or white, in either case."""
    try:
        return SIDES[text.strip().lower()]
    except KeyError:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a side: use 1, b, x or black for black, 2, w, o or white for white"
        ) from None


def depth(text: str) -> int:
    """A whole number of plies that fits the engine's 32 bits."""
    # Negative depths reach the search, which refuses them with its own message.
    try:
        plies = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of plies") from None
    if not -INT32 <= plies < INT32:
        raise argparse.ArgumentTypeError(f"{text!r} does not fit in 32 bits")
    return plies


def search_depth(text: str) -> int:
    """A depth the engine helpers search to: 1 to MAX_DEPTH plies."""
    plies = depth(text)
    if not 1 <= plies <= MAX_DEPTH:
        raise argparse.ArgumentTypeError(f"{text!r} is not a depth from 1 to {MAX_DEPTH} plies")
    return plies


def bound(text: str) -> float:
    """A window bound: any number, inf or -inf."""
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number (inf and -inf are)") from None


def board(words: Sequence[str]) -> Sequence[Sequence[int]]:
    """The board the words name: nothing for the start position, '-' to read it from standard input.

    Standard input holds the same board text (64 cells, whitespace ignored);
    empty input is the start position.
    """
    if not words:
        return START
    if list(words) == ["-"]:
        text = standard_input("the board")
        return START if not text.strip() else parse_board(text)
    return parse_board(words[0] if len(words) == 1 else words)


def standard_input(what: str) -> str:
    """All of standard input; at a terminal, first a word on stderr of what is awaited."""
    if sys.stdin.isatty():
        print(f"reading {what} from standard input; end it with Ctrl-D", file=sys.stderr)
    return sys.stdin.read()


def one_line(error: BaseException) -> str:
    return " ".join(str(error).split())
