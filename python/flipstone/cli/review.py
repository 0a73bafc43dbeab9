"""`flipstone review GAME`: each move of a game (a transcript, GGF or WTHOR) against the engine's best, written as GGF or a graph on request."""

import argparse
from collections.abc import Mapping
from typing import Final

from .. import score
from ..ggf import write_game
from ..notation import BLACK
from ..review import Reviewed, annotated, checked, review
from ..svg import graph
from . import args as cli_args
from . import games
from . import show

HELP: Final = "replay a game and show, move by move, what each move cost against the engine's best"
LEGEND: Final = "values: black's lead in discs, an estimate, or a result (B+30: black wins by 30, W+12, draw)"
HEADER: Final = f"{'move':>4}  {'side':9}  {'play':4}  {'value':>7}  {'best':>7}  {'cost':>8}  best moves"
# Heuristic differences below what one decimal shows.
_TINY: Final = "<0.1"


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.description = (
        "Replay a game from its start: a transcript from the start position, or a GGF record "
        "from its BO board. For each move: who played it, the move, its value, the best value "
        "and every move that reaches it, and what the move cost against the best from the mover's "
        "point of view. Values are black's point of view, each move searched on its own with the full "
        "window: a game's result as its outcome (B+30: black wins by 30, W+12, draw), a heuristic value "
        "compactly. The cost is '-' for a best move, discs when both are results, the heuristic "
        "difference when neither is, 'the win' for a move that gave a won game away and 'a loss' "
        "for one that walked into a lost game. Forced passes are shown as they happen; the last line "
        "is the score. --depth solve solves every move and --solve-from E the moves played with E "
        "empty cells or fewer, so that the end is costed by results. --save writes the game as a GGF "
        "record whose notes hold each move's value for its mover and, where it was not a best move, the "
        "best moves and the line of best play; --svg draws the value move by move, mistakes marked "
        "(a move that cost 4 discs or more, or turned a result). A WTHOR .wtb file is read as its "
        "format is, its players named from the WTHOR.JOU file beside it."
    )
    parser.add_argument(
        "game",
        metavar="GAME",
        help="the moves in order, like f5d6c3 (either case, spaces allowed, passes not written), a GGF "
        "record, a file holding either, or a WTHOR .wtb file; '-' reads them from standard input",
    )
    parser.add_argument(
        "--game", dest="number", type=cli_args.whole(1), default=1, metavar="N",
        help="in a file of several GGF or WTHOR games, the Nth (default 1)",
    )
    parser.add_argument(
        "--depth", type=cli_args.search_depth_or_solve, default=4, metavar="N",
        help=f"search depth of each move in plies (default 4), or '{cli_args.SOLVE}' to solve every move",
    )
    parser.add_argument(
        "--solve-from", type=cli_args.whole(0), default=None, metavar="E",
        help="solve every move played with E empty cells or fewer, so the end is costed by results",
    )
    parser.add_argument("--save", metavar="FILE", help="write the game as a GGF record with each move's value and the best where it differs")
    parser.add_argument("--svg", metavar="FILE", help="write a graph of the game's value move by move, mistakes marked, as SVG")
    cli_args.add_engine_option(parser)


def run(args: argparse.Namespace) -> int:
    end, tags = games.read(args.game, args.number)  # a move that is not legal is refused here, before any search
    weights = cli_args.weights_given(args)
    checked(end, args.depth, args.solve_from, args.engine)
    names = _players(tags)
    if names:
        print(names)
    print(LEGEND)
    print(HEADER)
    position = end.root()
    plies = iter(end.plies)

    def show_move(item: Reviewed) -> None:
        nonlocal position
        for ply in plies:
            if ply is not None:
                break
            print(f"{'':4}  {show.side(position.turn):9}  passes (no legal move)")
            position = position.pass_turn()
        print(_line(item))
        position = position.play(item.move)

    moves = review(end, args.depth, solve_from=args.solve_from, engine=args.engine, evaluation=weights, reviewed=show_move)
    for ply in plies:  # passes after the last move
        print(f"{'':4}  {show.side(position.turn):9}  passes (no legal move)")
        position = position.pass_turn()
    print(f"{'final score' if end.is_over() else 'score, game not over'}: {show.score_line(end)}")
    if args.save is not None:
        with open(args.save, "w", encoding="utf-8") as file:
            file.write(write_game(annotated(end, moves, tags)) + "\n")
    if args.svg is not None:
        with open(args.svg, "w", encoding="utf-8") as file:
            file.write(graph(moves, title=f"The value of {names or 'the game'}, move by move") + "\n")
    return 0


def _players(tags: Mapping[str, str]) -> str:
    black, white = tags.get("PB"), tags.get("PW")
    return f"black (X) {black or '?'} - white (O) {white or '?'}" if black or white else ""


def _line(item: Reviewed) -> str:
    return (
        f"{item.number:4d}  {show.side(item.turn):9}  {str(item.move):4}  {show.value(item.value, item.exact):>7}  "
        f"{show.value(item.best, item.exact):>7}  {_cost(item.best, item.value, item.turn):>8}  "
        f"{' '.join(map(str, item.best_moves))}"
    )


def _cost(best: float, played: float, mover: int) -> str:
    """What the played move gave up against the best, in one unit: discs, a heuristic difference, or words."""
    if played == best:
        return "-"
    sign = 1 if mover == BLACK else -1
    best_lead, played_lead = score.margin(best), score.margin(played)
    if best_lead is not None and played_lead is not None:
        discs = sign * (best_lead - played_lead)
        return f"{discs} disc{'s' if discs != 1 else ''}"
    if best_lead is None and played_lead is None:
        text = score.value_text(sign * (best - played))
        return _TINY if text == "0" else text
    # A result beats every estimate only when it is the mover's win, and loses to one only when it is a loss.
    return "the win" if best_lead is not None else "a loss"
