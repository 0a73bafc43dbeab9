"""`flipstone play`: a game in the terminal between people, the engine, or other programs."""

import argparse
import sys
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import Final

from ..ggf import Game, write_game
from ..matches import FORFEIT_MARGIN, play_game
from ..move import Move
from ..notation import BLACK, WHITE
from ..players import CallablePlayer, EnginePlayer, Player, PlayerFault, player
from ..position import Position
from ..searches import Engine, best_moves, search
from . import args as cli_args
from . import games
from . import show

HELP: Final = "play a game in the terminal: you against the engine, or any two players"
HUMAN: Final = "human"
HUMAN_NAME: Final = "you"
DEFAULT_DEPTH: Final = 4
HELP_TEXT: Final = """\
  d3       play a move (its name, either case)
  hint     the best moves at --depth and their value
  undo     take back your last move, and the replies to it (asks first)
  help     this list
  quit     leave the game (Ctrl-D too)"""
_YES: Final = ("y", "yes")


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.description = (
        "Play Reversi in the terminal. On your turn the board marks the legal moves with '*' "
        "and the last move in brackets; type a move like d3, or hint, undo, help, quit. A side "
        "without a legal move passes by itself. The game ends with the score and its transcript. "
        "By default you are black and the engine white; --black and --white choose any players, "
        "and a game without a human is played out by itself."
    )
    parser.epilog = f"PLAYER: 'human', a person at this terminal, or a player string. {cli_args.PLAYER_STRINGS}"
    parser.add_argument("--black", type=_spec, metavar="PLAYER", help="black's player (default: see --computer)")
    parser.add_argument("--white", type=_spec, metavar="PLAYER", help="white's player (default: see --computer)")
    parser.add_argument(
        "--computer",
        type=cli_args.side,
        default=WHITE,
        metavar="SIDE",
        help="the engine's side when --black or --white does not name it: b or black, w or white (default); "
        "the other side is human",
    )
    parser.add_argument(
        "--moves",
        default="",
        metavar="GAME",
        help="start from the position after these moves, like f5d6c3 (passes not written), or resume a game "
        "saved by --save: a GGF record or a file holding one",
    )
    parser.add_argument(
        "--depth", type=cli_args.search_depth, default=DEFAULT_DEPTH, metavar="N",
        help=f"the depth of --computer's search and of hints, in plies (default {DEFAULT_DEPTH})",
    )
    cli_args.add_engine_option(parser)
    parser.add_argument("--seconds", type=cli_args.seconds, metavar="S", help="time per move for computer players")
    parser.add_argument("--seed", type=int, default=0, help="the seed of random players and random ties (default 0)")
    parser.add_argument("--save", type=Path, metavar="FILE", help="write the game to FILE as a GGF record at the end")


def _spec(text: str) -> str:
    # Checked while parsing so that a bad player is a usage error; made when the game starts.
    if text.strip().lower() != HUMAN:
        try:
            player(text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
    return text


@dataclass
class Seat:
    """Who plays one side: a Player, or None for a person at the keyboard."""

    name: str
    player: Player | None = None


@dataclass
class Ending:
    """How the game ended: the last position and, for a game cut short, why."""

    position: Position
    reason: str = ""
    loser: int | None = None
    quit: bool = False


def run(args: argparse.Namespace) -> int:
    start, _ = games.read(args.moves) if args.moves.strip() else (Position(), {})
    seats = {side: _seat(getattr(args, name), side, args) for side, name in ((BLACK, "black"), (WHITE, "white"))}
    if sys.stdin.isatty():
        import readline  # noqa: F401  (line editing and history for input())
    try:
        if all(seat.player is not None for seat in seats.values()):
            ending = _refereed(seats, start, args, say=print)
        else:
            for seat in seats.values():
                if seat.player is not None:
                    seat.player.new_game(args.seed)
            ending = play(start, seats, depth=args.depth, seconds=args.seconds, ask=input, say=print)
    finally:
        for seat in seats.values():
            if seat.player is not None:
                seat.player.close()
    _finish(ending, seats, args.save, say=print)
    return 0


def _seat(description: str | None, side: int, args: argparse.Namespace) -> Seat:
    if description is None:
        if side != args.computer:
            return Seat(HUMAN_NAME)
        computer = _computer(args.depth, args.engine, cli_args.weights_given(args))
        return Seat(f"flipstone ({args.engine} search, depth {args.depth})", computer)
    if description.strip().lower() == HUMAN:
        return Seat(HUMAN_NAME)
    chosen = player(description)
    return Seat(chosen.name, chosen)


def _computer(depth: int, engine: Engine, weights: Path | None) -> Player:
    if engine == "game":
        return EnginePlayer(depth, evaluation=weights or "pattern")

    def first_best(position: Position, seconds: float | None) -> Move | None:
        found = best_moves(position, depth, engine=engine).moves
        return found[0] if found else None

    return CallablePlayer(first_best, name=f"flipstone (minimax, depth {depth})")


def play(
    start: Position,
    seats: dict[int, Seat],
    *,
    depth: int,
    seconds: float | None,
    ask: Callable[[str], str],
    say: Callable[[str], None],
) -> Ending:
    """Play from `start` until the game ends, a player fails or a person quits; `ask` reads one line (EOFError ends).

    A side whose seat has no player is a person's: its moves are read with `ask`.
    """
    history = [start]  # every position of the game, passes included; undo cuts it back
    while True:
        position = history[-1]
        if position.is_over():
            return Ending(position)
        if position.must_pass():
            say(f"{show.side(position.turn)} has no legal move and passes")
            history.append(position.pass_turn())
            continue
        seat = seats[position.turn]
        if seat.player is not None:
            move, fault = _computer_move(seat, position, seconds)
            if move is None:
                return Ending(position, fault, loser=position.turn)
            say(f"{show.side(position.turn)} plays {move}")
            history.append(position.play(move))
            continue

        moves = position.legal_moves()
        say(show.board(position, marks=moves, last=_last_move(position)))
        try:
            reply = ask(f"{show.side(position.turn)} to move [{' '.join(map(str, moves))}] (help): ")
        except EOFError:
            say("")
            reply = "quit"
        word = reply.strip().lower()
        if word == "quit":
            return Ending(position, quit=True)
        if word == "help":
            say(HELP_TEXT)
        elif word == "hint":
            found = search(position, depth)
            say(f"hint: {' '.join(map(str, found.moves))}; {show.value_words(found.value, found.exact, position.turn)}")
        elif word == "undo":
            _undo(history, seats, ask, say)
        else:
            _human_move(history, reply, moves, say)


def _computer_move(seat: Seat, position: Position, seconds: float | None) -> tuple[Move | None, str]:
    """The computer's move, or None and why the game ends with it: a fault, a pass or an illegal move."""
    assert seat.player is not None
    try:
        move = seat.player.move(position, seconds)
    except PlayerFault as fault:
        return None, str(fault)
    # In the referee's words, so that a game with a person ends as one without.
    if move is None:
        return None, f"{seat.name} passed with legal moves to play"
    if not position.is_legal(move):
        return None, f"{seat.name} played {move}, not a legal move"
    return move, ""


def _human_move(history: list[Position], reply: str, moves: tuple[Move, ...], say: Callable[[str], None]) -> None:
    try:
        move = Move.parse(reply.strip())
    except ValueError:
        say(f"{reply.strip()!r} is not a move; type a move like {moves[0]}, or help")
        return
    if move not in moves:
        say(f"{move} is not a legal move here; the legal moves are {' '.join(map(str, moves))}")
        return
    history.append(history[-1].play(move))


def _undo(history: list[Position], seats: dict[int, Seat], ask: Callable[[str], str], say: Callable[[str], None]) -> None:
    # Back to a person's previous turn to move, before the move they played there.
    for at in range(len(history) - 2, -1, -1):
        if seats[history[at].turn].player is None and not history[at].must_pass():
            break
    else:
        say("nothing to undo: no move of yours to take back yet")
        return
    taken = [str(m) for m in history[-1].plies[len(history[at].plies) :] if m is not None]
    try:
        answer = ask(f"take back {' '.join(taken)}? [y/N] ")
    except EOFError:
        answer = ""
    if answer.strip().lower() not in _YES:
        say("nothing taken back")
        return
    del history[at + 1 :]


def _refereed(seats: dict[int, Seat], start: Position, args: argparse.Namespace, say: Callable[[str], None]) -> Ending:
    """A game between two computer players, played out by the referee and then shown ply by ply."""
    black, white = seats[BLACK].player, seats[WHITE].player
    assert black is not None and white is not None
    record = play_game(black, white, start, seed=args.seed, seconds=args.seconds)
    position = record.game.position
    replay = start
    for ply in position.plies[len(start.plies) :]:
        say(f"{show.side(replay.turn)} {'has no legal move and passes' if ply is None else f'plays {ply}'}")
        replay = replay.pass_turn() if ply is None else replay.play(ply)
    return Ending(position, record.reason, loser=record.forfeit)


def _last_move(position: Position) -> Move | None:
    return next((ply for ply in reversed(position.plies) if ply is not None), None)


def _finish(ending: Ending, seats: dict[int, Seat], save: Path | None, say: Callable[[str], None]) -> None:
    """The board, how the game ended, its transcript, and the record when asked."""
    position = ending.position
    say(show.board(position, last=_last_move(position)))
    tags = {"PB": seats[BLACK].name, "PW": seats[WHITE].name}
    if ending.loser is not None:
        say(f"game over: {ending.reason}; {show.side(3 - ending.loser)} wins")
        margin = FORFEIT_MARGIN if ending.loser == WHITE else -FORFEIT_MARGIN
        tags["RE"] = f"{margin:+.3f}:r"
    elif ending.quit:
        say(f"game left after {len(position.plies)} plies: {show.score_line(position)}")
    else:
        say(f"game over: {show.score_line(position)}")
    say(f"transcript: {position.transcript() or '(no moves)'}")
    if save is not None:
        save.write_text(write_game(Game(position, tags)) + "\n", encoding="utf-8")
        say(f"saved to {save}")
