"""`flipstone [analyse] [BOARD ...]`: search one position and print its best moves and value."""

import argparse
import json
import math
import sys
import time
from typing import Final

from .. import score
from ..move import ply_names
from ..notation import SIDE_NAMES, format_board, move_name
from ..position import Position
from ..limits import MAX_DEPTH, Limits
from ..searches import SearchResult, analysis, minimax
from . import args as cli_args
from . import show

HELP: Final = "search one position, a board or a transcript (the default command)"
DEFAULT_DEPTH: Final = 6
# --depth left out: its default depends on the other limits.
_UNSET: Final = object()


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.description = (
        "Search a Reversi position and print every best move, the line of best play and the value in "
        "discs: who wins by how many, or who is ahead by about how many (an estimate, from the side to "
        "move); --json gives the raw value, black's point of view. The game search (the default) plays by "
        "the rules: a side without a legal move passes and a finished game is scored by the game's rule "
        "(the empty squares go to the winner), so a game's result shows as a margin and an outcome "
        "(W+12: white wins by 12). --engine minimax is the engine's own search, which has no pass move: "
        "a side without a legal move gets the final-position value, the discs on the board alone. "
        "This is the default command: 'flipstone [BOARD ...] [options]' runs it."
    )
    parser.epilog = (
        "Cells: '.' empty, X or B black, O or W white; row 1 first. A transcript such as f5d6c3 "
        "gives the position after its moves. Write a negative bound as --alpha=-inf."
    )
    parser.add_argument(
        "board",
        nargs="*",
        metavar="BOARD",
        help="one string of 64 cells, 8 strings of 8 cells, or a transcript; nothing for the start position, "
        "'-' to read it from standard input (empty input is the start position)",
    )
    parser.add_argument(
        "--player",
        type=cli_args.side,
        default=None,
        metavar="SIDE",
        help="side to move on a board: 1, b, x or black (default); 2, w, o or white",
    )
    parser.add_argument(
        "--depth", type=_depth, default=_UNSET, metavar="N",
        help=f"search depth in plies (default {DEFAULT_DEPTH}, or to the end within --seconds or --nodes): 1 to "
        f"{MAX_DEPTH} or '{cli_args.SOLVE}' for the exact result, or from 0 with --engine minimax",
    )
    parser.add_argument(
        "--seconds", type=cli_args.seconds, metavar="S", help="game search: the deepest iteration done within S seconds"
    )
    parser.add_argument(
        "--nodes", type=cli_args.nodes, metavar="N", help="game search: the deepest iteration done within N nodes"
    )
    cli_args.add_engine_option(parser)
    parser.add_argument(
        "--alpha", type=cli_args.bound, default=None, metavar="A", help="minimax only: the window's lower bound (default -inf)"
    )
    parser.add_argument(
        "--beta", type=cli_args.bound, default=None, metavar="B", help="minimax only: the window's upper bound (default inf)"
    )
    parser.add_argument(
        "--threads", type=cli_args.threads, default=1, metavar="N",
        help="game search: the solver's threads, a number or 'all' (one per core); the result never depends on it",
    )
    parser.add_argument(
        "--progress", action=argparse.BooleanOptionalAction, default=None,
        help="each finished iteration and each bound a solve proves, on standard error (default: at a terminal)",
    )
    parser.add_argument("--json", action="store_true", help="print only the result as JSON")


def _depth(text: str) -> int | None:
    """A depth in plies, or 'solve' (None); the range depends on the engine, so run() checks it."""
    return None if text.strip().lower() == cli_args.SOLVE else cli_args.depth(text)


def run(args: argparse.Namespace) -> int:
    position = cli_args.position(args.board, args.player)
    cli_args.weights_given(args)  # refused with the minimax too, before any search
    if args.depth is _UNSET:
        # A time or node limit alone deepens until it ends the search.
        args.depth = DEFAULT_DEPTH if args.seconds is None and args.nodes is None else None
    if args.engine == "minimax":
        if args.depth is None:
            raise ValueError(f"--depth {cli_args.SOLVE} needs the game search: the minimax ignores passes and the game's end")
        Limits(args.depth, args.seconds, args.nodes).check_for("minimax")
        return _minimax(position, args)
    for option, given in (("--alpha", args.alpha), ("--beta", args.beta)):
        if given is not None:
            raise ValueError(f"{option} is a window of the minimax: add --engine minimax")
    limits = Limits(args.depth, args.seconds, args.nodes, args.threads).check_for("game")
    progress = sys.stderr.isatty() if args.progress is None else args.progress
    found: SearchResult | None = None
    # The narrowest bounds a solve has proven so far, black's lower and upper.
    proven: dict[str, SearchResult] = {}
    try:
        for info in analysis(position, limits=limits, evaluation=cli_args.game_evaluation(args)):
            # Kept before it is shown: Ctrl-C after the line is printed finds it kept.
            if info.bound is None:
                found = info
            else:
                proven[info.bound] = info
            if progress:
                print(_progress(info), file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        # The best result so far, then the status of an interrupted command.
        if found is None:
            raise
        print(f"interrupted: the best result so far, depth {found.depth}", file=sys.stderr)
        if proven and not found.exact:
            had = " and ".join(_bound_words(proven[b]) for b in ("lower", "upper") if b in proven)
            print(f"the solve had proven: black gets {had}", file=sys.stderr)
        _show(position, found, args, interrupted=True)
        sys.stdout.flush()
        raise
    assert found is not None, "a search gives at least one iteration"
    _show(position, found, args)
    return 0


def _bound_words(info: SearchResult) -> str:
    proven = "at least" if info.bound == "lower" else "at most"
    # A bound is a game's result: a margin, or a draw.
    result = score.outcome(info.value, exact=True)
    return f"{proven} {'a draw' if result == 'draw' else result}"


def _progress(info: SearchResult) -> str:
    moves = " ".join(ply_names(info.line))
    if info.bound is not None:
        # A bound the side to move reaches by a move names it; one no move beats names none.
        how = f"{moves} gives black" if moves else "black gets"
        return f"solving: {how} {_bound_words(info)}, {info.seconds:.2f} s"
    return f"depth {info.depth}: {moves}, {score.words(info.value, exact=info.exact)}, {info.nodes} nodes, {info.seconds:.2f} s"


def _show(position: Position, found: SearchResult, args: argparse.Namespace, interrupted: bool = False) -> None:
    margin = score.margin(found.value, exact=found.exact)
    if args.json:
        print(json.dumps({
            "moves": [str(m) for m in found.moves],
            "line": ply_names(found.line),
            "value": found.value,
            "margin": margin,
            "outcome": score.outcome(found.value, exact=found.exact),
            "exact": found.exact,
            "depth": found.depth,
            "nodes": found.nodes,
            "seconds": found.seconds,
            "passes": found.passes,
            "game_over": found.game_over,
            "proven": found.proven,
            "proven_outcome": found.proven_outcome,
            "interrupted": interrupted,
        }))
        return
    mover = show.side(position.turn)
    print(show.board(position, marks=found.moves))
    print()
    print(f"{mover} to move; game search " + ("to the end" if args.depth is None else f"to depth {args.depth}")
          + (", interrupted: the deepest iteration finished" if interrupted else ""))
    if found.moves:
        print("best moves: " + ", ".join(map(str, found.moves)))
    elif found.game_over:
        print("best moves: none (the game is over)")
    else:
        print(f"best moves: none ({mover} has no legal move and passes; the value is after the pass)")
    if found.line:
        print("line: " + " ".join(ply_names(found.line)))
    # After a pass the value is the other side's to move.
    print(f"value: {show.value_words(found.value, found.exact, None if found.passes else position.turn)}")
    if found.proven is not None:
        low, high = found.proven
        print(f"proven before the solve stopped: {found.proven_outcome or 'no outcome'} "
              f"(black's final margin {low:+d} to {high:+d})")
    print(f"searched: depth {found.depth}, {found.nodes} nodes, {found.seconds:.6f} s")


def _minimax(position: Position, args: argparse.Namespace) -> int:
    """minimax_moves on an empty table, with the output this command always gave it."""
    alpha = -math.inf if args.alpha is None else args.alpha
    beta = math.inf if args.beta is None else args.beta
    rows = position.rows()
    start = time.perf_counter()
    moves, value = minimax(rows, position.turn, args.depth, alpha, beta)
    elapsed = time.perf_counter() - start
    if args.json:
        print(json.dumps({"moves": moves, "val": value}))
        return 0
    side = SIDE_NAMES[position.turn]
    print(format_board(rows, marks=moves))
    print()
    print(f"{show.side(position.turn)} to move, depth {args.depth}, window [{alpha}, {beta}]")
    if moves:
        print("best moves: " + ", ".join(f"{move_name(m)} {tuple(m)}" for m in moves))
    elif args.depth == 0:
        print("best moves: none (depth 0 gives the static value only)")
    else:
        print(f"best moves: none ({side} has no legal move; the value is the final-position value)")
    print(f"value: {value!r} (black's point of view)")
    print(f"time: {elapsed:.6f} s")
    return 0
