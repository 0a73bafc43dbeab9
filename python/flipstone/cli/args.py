"""What the commands' arguments mean: sides, depths, counts, searches, bounds and boards as typed on the command line."""

import argparse
import sys
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import Final

from .. import START
from ..notation import BLACK, WHITE, parse_board
from ..position import Position
from ..evaluation import weights_file as read_weights_file
from ..limits import Limits
from ..searches import ENGINES, Evaluation, searcher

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


def add_engine_option(parser: argparse.ArgumentParser) -> None:
    """--engine game|classic|minimax: which registered search to use."""
    parser.add_argument(
        "--engine",
        type=engine,
        default="game",
        metavar="{" + ",".join(ENGINES) + "}",
        help="game: the search by the rules, with passes, by the learned evaluation (default); classic: the same "
        "by the engine's own evaluation; minimax: minimax_moves after init()",
    )
    add_weights_option(parser)


def add_weights_option(parser: argparse.ArgumentParser) -> None:
    """--weights FILE: the game search's learned evaluation from a weights file, checked while the arguments are read."""
    parser.add_argument(
        "--weights", type=weights_file, metavar="FILE",
        help="score the game search's leaves by the weights in FILE (as flipstone.training writes them) "
        "in place of the shipped ones",
    )


def weights_file(text: str) -> Path:
    """A weights file's path, read and checked; a path even when it reads 'pattern' or 'classic'."""
    path = Path(text)
    try:
        read_weights_file(path)
    except ValueError as error:
        raise argparse.ArgumentTypeError(one_line(error)) from None
    return path


def weights_given(args: argparse.Namespace) -> Path | None:
    """The --weights file, once it is known that the search chosen by --engine takes one."""
    weights: Path | None = args.weights
    if weights is not None and getattr(args, "engine", "game") != "game":
        raise ValueError(f"--weights is the game search's evaluation: leave out --engine {args.engine}")
    return weights


def game_evaluation(args: argparse.Namespace) -> Evaluation:
    """The game search's evaluation as --engine and --weights choose it."""
    weights = weights_given(args)
    if weights is not None:
        return weights
    return "classic" if getattr(args, "engine", "game") == "classic" else "pattern"


def engine(text: str) -> str:
    """The name of a registered search."""
    try:
        searcher(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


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


#: The word a --depth option takes for a search to the end of the game.
SOLVE: Final = "solve"


def search_depth(text: str) -> int:
    """A depth the engine helpers search to: 1 to MAX_DEPTH plies, refused as `Limits` refuses it."""
    plies = depth(text)
    _limit(lambda: Limits(plies).check_for("game"))
    return plies


def search_depth_or_solve(text: str) -> int | None:
    """A search depth from 1 to MAX_DEPTH plies, or 'solve' (None) for a search to the end of the game."""
    return None if text.strip().lower() == SOLVE else search_depth(text)


def whole(least: int) -> Callable[[str], int]:
    """A whole number of `least` or more, such as a count of jobs."""

    def read(text: str) -> int:
        try:
            number = int(text)
        except ValueError:
            number = None
        if number is None or number < least:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of {least} or more")
        return number

    return read


#: The word a --threads option takes for one thread per core.
ALL_CORES: Final = "all"


def threads(text: str) -> int | None:
    """A number of threads, 1 or more, or 'all' (None: one per core)."""
    if text.strip().lower() == ALL_CORES:
        return None
    try:
        return whole(1)(text)
    except argparse.ArgumentTypeError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of threads (1 or more) or '{ALL_CORES}'") from None


def seconds(text: str) -> float:
    """A time in seconds, more than 0 and finite, refused as `Limits` refuses it."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds") from None
    _limit(lambda: Limits(seconds=value))
    return value


def nodes(text: str) -> int:
    """A node limit, 1 or more, refused as `Limits` refuses it."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of nodes") from None
    _limit(lambda: Limits(nodes=value))
    return value


def depth_given(depth: int | None, seconds: float | None, nodes: int | None, default: int) -> int | None:
    """The depth a command searches to: the one given, else `default` unless a time or node limit bounds the search."""
    if depth is not None or seconds is not None or nodes is not None:
        return depth
    return default


def _limit(make: Callable[[], Limits]) -> None:
    try:
        make()
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def bound(text: str) -> float:
    """A window bound: any number, inf or -inf."""
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number (inf and -inf are)") from None


def position(words: Sequence[str], turn: int | None = None) -> Position:
    """The position the words name: a board (with `turn` to move, black by default) or a transcript.

    Nothing is the start position and '-' reads the same text from standard
    input (empty input is the start position). Text with a digit is a
    transcript (like f5d6c3, or f5 d6 c3), as no board cell is one; the side
    to move then follows from the moves, so `turn` is refused with it.
    """
    if list(words) == ["-"]:
        text = standard_input("a board or a transcript")
        given: str | Sequence[str] = text if text.strip() else ()
    else:
        given = words[0] if len(words) == 1 else words
    if not any(ch.isdigit() for word in given for ch in word):
        rows = parse_board(given) if given else START
        return Position.from_rows(rows, BLACK if turn is None else turn)
    if turn is not None:
        raise ValueError("a transcript sets the side to move itself; leave out --player")
    return Position.from_transcript(given if isinstance(given, str) else " ".join(given))


def standard_input(what: str) -> str:
    """All of standard input; at a terminal, first a word on stderr of what is awaited."""
    if sys.stdin.isatty():
        print(f"reading {what} from standard input; end it with Ctrl-D", file=sys.stderr)
    return sys.stdin.read()


def one_line(error: BaseException) -> str:
    return " ".join(str(error).split())


#: What a player string may be, for the help of the commands that take one.
PLAYER_STRINGS: Final = (
    "A player is one of: 'random' or 'random:SEED', uniformly random legal moves; 'engine' or "
    "'engine:LIMITS', this package's game search, LIMITS a comma list of depth=N, seconds=S, nodes=N, "
    "ties (a seeded random choice among equally good moves), seed=N, evaluation=pattern|classic and weights=FILE (a weights file of one's own), or a "
    "bare depth ('engine:6'; "
    "depth 4 when no limit is given); 'gtp:COMMAND' or 'nboard:COMMAND', a program started with COMMAND "
    "that speaks GTP or the NBoard protocol, such as 'gtp:gtp-rhino -l 2' or 'nboard:flipstone nboard'."
)
