"""`flipstone play`: a game against the engine in the terminal."""

import argparse
from collections.abc import Callable
from typing import Final

from flipstone import WHITE, Position, best_moves
from flipstone.engine import Engine
from flipstone.move import Move

from . import cli_args, cli_show

HELP: Final = "play a game against the engine"
UNDO: Final = "undo"
QUIT: Final = "quit"


def register(commands: cli_args.Commands) -> None:
    parser = commands.add_parser(
        "play",
        help=HELP,
        description="Play Reversi against the engine. Type a move like d3, 'undo' to take back "
        "your last move (and the engine's reply), or 'quit'. A side without a legal move "
        "passes by itself. The game ends with the score.",
    )
    parser.add_argument(
        "--engine",
        type=cli_args.side,
        default=WHITE,
        metavar="SIDE",
        help="the engine's side: b or black, w or white (default); black moves first",
    )
    parser.add_argument(
        "--moves",
        default="",
        metavar="TRANSCRIPT",
        help="start from the position after these moves, like f5d6c3 (passes not written)",
    )
    parser.add_argument(
        "--depth", type=cli_args.search_depth, default=4, metavar="N", help="the engine's search depth in plies (default 4)"
    )
    cli_args.add_search_option(parser)


def run(args: argparse.Namespace) -> int:
    start = Position.from_transcript(args.moves)
    return play(start, engine=args.engine, depth=args.depth, search=args.search, ask=input, say=print)


def play(
    start: Position,
    *,
    engine: int,
    depth: int,
    ask: Callable[[str], str],
    say: Callable[[str], None],
    search: Engine = "game",
) -> int:
    """Play from `start` until the game ends or the human quits; `ask` reads one line (EOFError ends)."""
    history = [start]  # every position of the game, passes included; undo cuts it back
    while True:
        position = history[-1]
        if position.is_over():
            say(cli_show.board(position))
            say(f"game over: {cli_show.score(position)}")
            return 0
        moves = position.legal_moves()
        if not moves:
            say(f"{cli_show.side(position.turn)} has no legal move and passes")
            history.append(position.pass_turn())
            continue
        if position.turn == engine:
            move = best_moves(position, depth, engine=search).moves[0]
            say(f"{cli_show.side(position.turn)} plays {move}")
            history.append(position.play(move))
            continue

        say(cli_show.board(position, marks=moves))
        try:
            reply = ask(f"{cli_show.side(position.turn)} to move [{' '.join(map(str, moves))}], or undo, quit: ")
        except EOFError:
            reply = QUIT
        word = reply.strip().lower()
        if word == QUIT:
            say(f"game left after {len(history) - 1} plies: {cli_show.score(position)}")
            return 0
        if word == UNDO:
            if not _undo(history, position.turn):
                say("nothing to undo: you have not moved yet")
            continue
        try:
            move = Move.parse(word)
        except ValueError:
            say(f"{reply.strip()!r} is not a move; type a move like {moves[0]}, or undo, or quit")
            continue
        if move not in moves:
            say(f"{move} is not a legal move here; the legal moves are {' '.join(map(str, moves))}")
            continue
        history.append(position.play(move))


def _undo(history: list[Position], human: int) -> bool:
    # Back to the human's previous turn to move, before the move they played there.
    for at in range(len(history) - 2, -1, -1):
        if history[at].turn == human and history[at].legal_moves():
            del history[at + 1 :]
            return True
    return False
