"""A game as a command takes it: a transcript, a GGF record, a file of GGF games or a WTHOR file (not a command)."""

from collections.abc import Iterator
from pathlib import Path
from typing import Final

from .. import wthor
from ..bad_records import BadRecord
from ..ggf import Game, iter_games
from ..notation import without_bom
from ..position import Position
from . import args as cli_args

_GGF_START: Final = "(;"
# What tells a file name that is not there from a transcript that is wrong.
_PATH_SIGNS: Final = ("/", ".")
WTHOR_SUFFIX: Final = ".wtb"
# The player file a WTHOR game file names its players from, in the same folder.
WTHOR_PLAYERS: Final = "WTHOR.JOU"


def read(given: str, number: int = 1) -> tuple[Position, dict[str, str]]:
    """Game `number` of what `given` names: its last position (its history from the start) and its GGF tags.

    `given` is the text itself, '-' for standard input, or a file's name; a
    WTHOR file's players are named from the player file beside it (Latin-1,
    as the format has them), if there is one.
    """
    if given == "-":
        text = cli_args.standard_input("the game")
    elif not given.lstrip().startswith(_GGF_START) and Path(given).is_file():
        if Path(given).suffix.lower() == WTHOR_SUFFIX:
            return _wthor_game(Path(given), number)
        with open(given, encoding="utf-8-sig") as file:
            head = without_bom(file.read(len(_GGF_START) + 64)).lstrip()
            if head.startswith(_GGF_START):
                file.seek(0)
                return _tagged(_ggf_game(iter_games(file, errors="yield"), number))
            text = head + file.read()
    else:
        text = given
    if without_bom(text).lstrip().startswith(_GGF_START):
        return _tagged(_ggf_game(iter_games(without_bom(text), errors="yield"), number))
    if number != 1:
        raise ValueError("--game chooses among the games of a GGF or WTHOR file; a transcript is one game")
    try:
        return Position.from_transcript(text), {}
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


def _wthor_game(path: Path, number: int) -> tuple[Position, dict[str, str]]:
    """Game `number` of a WTHOR file, its players named from the player file beside it if there is one."""
    count = 0
    for game in wthor.read_games(path, errors="yield"):
        count += 1
        if count == number:
            if isinstance(game, BadRecord):
                raise ValueError(game.fault)
            *_, end = game.positions()
            return end, _wthor_names(path.parent, game)
    raise ValueError(f"there is no WTHOR game {number}: {path} holds {count}")


def _wthor_names(folder: Path, game: wthor.WthorGame) -> dict[str, str]:
    found = [p for p in folder.iterdir() if p.name.upper() == WTHOR_PLAYERS]
    if not found:
        return {}
    names = wthor.read_players(found[0])
    tags = {}
    for tag, index in (("PB", game.black_player), ("PW", game.white_player)):
        if index < len(names):
            tags[tag] = names[index]
    return tags


def _tagged(game: Game) -> tuple[Position, dict[str, str]]:
    return game.position, dict(game.tags)
