"""`flipstone review TRANSCRIPT`: each move of a game against the engine's best moves."""

import argparse
from collections.abc import Sequence
from typing import Final

from flipstone import BLACK, Position, analyse
from flipstone.engine import MoveValue
from flipstone.move import Move

from . import cli_args, cli_show

HELP: Final = "replay a game and show, move by move, what each move cost against the engine's best"
HEADER: Final = f"{'move':>4}  {'side':9}  {'play':4}  {'value':>10}  {'best':>10}  {'lost':>8}  best moves"


def register(commands: cli_args.Commands) -> None:
    parser = commands.add_parser(
        "review",
        help=HELP,
        description="Replay a game from the start position. For each move: who played it, the move, "
        "its value, the best value and every move that reaches it, and what the move lost against "
        "the best from the mover's point of view ('-' when it was a best move). Values are "
        "black's point of view, each move searched on its own with the full window. Forced passes "
        "are shown as they happen; the last line is the score.",
    )
    parser.add_argument(
        "transcript",
        metavar="TRANSCRIPT",
        help="the moves in order, like f5d6c3 (either case, spaces allowed, passes not written); "
        "'-' reads them from standard input",
    )
    parser.add_argument(
        "--depth", type=cli_args.search_depth, default=4, metavar="N", help="search depth of each move in plies (default 4)"
    )
    cli_args.add_search_option(parser)


def run(args: argparse.Namespace) -> int:
    text = cli_args.standard_input("the transcript") if args.transcript == "-" else args.transcript
    end = Position.from_transcript(text)  # a move that is not legal is refused here, before any search
    position = end.root()
    print(HEADER)
    number = 0
    for ply in end.plies:
        if ply is None:
            print(f"{'':4}  {cli_show.side(position.turn):9}  passes (no legal move)")
            position = position.pass_turn()
            continue
        number += 1
        print(_line(number, ply, position, analyse(position, args.depth, engine=args.search)))
        position = position.play(ply)
    print(f"{'final score' if end.is_over() else 'score, game not over'}: {cli_show.score(end)}")
    return 0


def _line(number: int, move: Move, before: Position, values: Sequence[MoveValue]) -> str:
    # analyse lists the best first; every move of that value is a best move.
    best = values[0].value
    best_moves = [str(v.move) for v in values if v.value == best]
    played = next(v.value for v in values if v.move == move)
    lost = (best - played) if before.turn == BLACK else (played - best)
    return (
        f"{number:4d}  {cli_show.side(before.turn):9}  {str(move):4}  {played:10.2f}  {best:10.2f}  "
        f"{'-' if played == best else f'{lost:.2f}':>8}  {' '.join(best_moves)}"
    )
