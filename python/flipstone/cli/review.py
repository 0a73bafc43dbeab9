"""`flipstone review GAME`: each move of a game (a transcript or a GGF record) against the engine's best moves."""

import argparse
from collections.abc import Iterator, Sequence
from pathlib import Path
from typing import Final

from .. import score
from ..bad_records import BadRecord
from ..ggf import Game, iter_games
from ..move import Move
from ..notation import BLACK, without_bom
from ..position import Position
from ..searches import MoveValue, analyse
from . import args as cli_args
from . import show

HELP: Final = "replay a game and show, move by move, what each move cost against the engine's best"
HEADER: Final = f"{'move':>4}  {'side':9}  {'play':4}  {'value':>7}  {'best':>7}  {'cost':>8}  best moves"
_GGF_START: Final = "(;"
# What tells a file name that is not there from a transcript that is wrong.
_PATH_SIGNS: Final = ("/", ".")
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
        "is the score."
    )
    parser.add_argument(
        "game",
        metavar="GAME",
        help="the moves in order, like f5d6c3 (either case, spaces allowed, passes not written), a GGF "
        "record, or a file holding either; '-' reads them from standard input",
    )
    parser.add_argument(
        "--game", dest="number", type=cli_args.whole(1), default=1, metavar="N",
        help="in a file of several GGF games, the Nth (default 1)",
    )
    parser.add_argument(
        "--depth", type=cli_args.search_depth, default=4, metavar="N", help="search depth of each move in plies (default 4)"
    )
    cli_args.add_engine_option(parser)


def run(args: argparse.Namespace) -> int:
    end, players = _game(args.game, args.number)  # a move that is not legal is refused here, before any search
    weights = cli_args.weights_given(args)
    position = end.root()
    if players:
        print(players)
    print(HEADER)
    number = 0
    for ply in end.plies:
        if ply is None:
            print(f"{'':4}  {show.side(position.turn):9}  passes (no legal move)")
            position = position.pass_turn()
            continue
        number += 1
        print(_line(number, ply, position, analyse(position, args.depth, engine=args.engine, evaluation=weights)))
        position = position.play(ply)
    print(f"{'final score' if end.is_over() else 'score, game not over'}: {show.score_line(end)}")
    return 0


def _game(given: str, number: int) -> tuple[Position, str]:
    """The game's last position (its history from the start) and a line naming its players, if it has any."""
    if given == "-":
        text = cli_args.standard_input("the game")
    elif not given.lstrip().startswith(_GGF_START) and Path(given).is_file():
        with open(given, encoding="utf-8-sig") as file:
            head = without_bom(file.read(len(_GGF_START) + 64)).lstrip()
            if head.startswith(_GGF_START):
                file.seek(0)
                return _players(_ggf_game(iter_games(file, errors="yield"), number))
            text = head + file.read()
    else:
        text = given
    if without_bom(text).lstrip().startswith(_GGF_START):
        return _players(_ggf_game(iter_games(without_bom(text), errors="yield"), number))
    if number != 1:
        raise ValueError("--game chooses among the games of a GGF file; a transcript is one game")
    try:
        return Position.from_transcript(text), ""
    except ValueError as error:
        if given != "-" and any(sign in given for sign in _PATH_SIGNS):
            raise ValueError(f"{given!r} is no file, and as a transcript: {error}") from None
        raise


def _ggf_game(games: Iterator[Game | BadRecord], number: int) -> Game:
    count = 0
    for game in games:
        count += 1
        if count == number:
            if isinstance(game, BadRecord):
                raise ValueError(game.fault)
            return game
    raise ValueError(f"there is no GGF game {number}: the text holds {count}")


def _players(game: Game) -> tuple[Position, str]:
    black, white = game.tags.get("PB"), game.tags.get("PW")
    names = f"black (X) {black or '?'} - white (O) {white or '?'}" if black or white else ""
    return game.position, names


def _line(number: int, move: Move, before: Position, values: Sequence[MoveValue]) -> str:
    # analyse lists the best first; every move of that value is a best move.
    best = values[0].value
    best_moves = [str(v.move) for v in values if v.value == best]
    played = next(v.value for v in values if v.move == move)
    return (
        f"{number:4d}  {show.side(before.turn):9}  {str(move):4}  {show.value(played):>7}  {show.value(best):>7}  "
        f"{_cost(best, played, before.turn):>8}  {' '.join(best_moves)}"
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
