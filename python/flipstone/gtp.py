"""The engine side of GTP, the text protocol of Reversi GUIs and match controllers, as lines in and answers out.

    >>> engine = GTPEngine(EnginePlayer(depth=2))
    >>> engine.answer("1 play black d3")
    '=1\\n\\n'
    >>> engine.answer("genmove white")
    '= C5\\n\\n'
    >>> engine.answer("play black z9")
    '? invalid coordinate z9\\n\\n'

Each command line gets one answer: `=` and the result, or `?` and what is
wrong, then a blank line; a leading number is echoed after the sign. Colours
are b/black and w/white, moves a cell like D3 or PASS, in either case. A
move for the side that is not to move is taken as following a forced pass
when the side to move has no move; passes may be sent explicitly too.
"""

import math
from collections.abc import Callable
from typing import Final

from ._version import __version__
from .move import Move
from .notation import BLACK, WHITE, format_board
from .players import EnginePlayer, Player, PlayerFault, clock_share
from .position import Position
from .protocol_lines import LineFault

__all__ = ["GTPEngine", "serve"]

PROTOCOL_VERSION: Final = "2"
BOARD_SIZE: Final = 8
PASS: Final = "PASS"
GAME: Final = "Othello"
_COLOURS: Final = {"b": BLACK, "black": BLACK, "w": WHITE, "white": WHITE}
_SIDE_LETTERS: Final = {BLACK: "B", WHITE: "W"}
_LEAST_SECONDS: Final = 0.01


class GTPError(Exception):
    """A command that cannot be carried out: its message follows the '?'."""


class GTPEngine:
    """A GTP session over one game: `answer(line)` for each command line; `done` once `quit` is answered."""

    def __init__(self, player: Player | None = None, name: str = "flipstone") -> None:
        self.player = player if player is not None else EnginePlayer(depth=6)
        self.name = name
        self.done = False
        self._history: list[Position] = [Position()]
        self._clock: tuple[float, float] | None = None  # main time, byo-yomi seconds a stone
        self._time_left: dict[int, tuple[float, float]] = {}  # seconds and byo-yomi stones left
        self._commands: dict[str, Callable[[list[str]], str]] = {
            "protocol_version": lambda args: PROTOCOL_VERSION,
            "name": lambda args: self.name,
            "version": lambda args: __version__,
            "known_command": lambda args: str(bool(args) and args[0] in self._commands).lower(),
            "list_commands": lambda args: "\n".join(self._commands),
            "boardsize": self._boardsize,
            "clear_board": self._clear_board,
            "komi": lambda args: "",
            "play": self._play,
            "genmove": self._genmove,
            "undo": self._undo,
            "time_settings": self._time_settings,
            "time_left": self._time_left_command,
            "final_score": self._final_score,
            "showboard": lambda args: "\n" + format_board(self.position.rows()),
            "quit": self._quit,
            # The multi-game extension: GUIs that play several games ask which one an engine plays.
            "list_games": lambda args: GAME,
            "set_game": self._set_game,
        }

    @property
    def position(self) -> Position:
        """The game's current position, its history since the start included."""
        return self._history[-1]

    def answer(self, line: str) -> str:
        """The answer to one command line ('' for a blank or comment line)."""
        words = line.split("#", 1)[0].replace("\t", " ").split()
        if not words:
            return ""
        ident, words = _ident(words)
        if not words:
            return f"?{ident} no command\n\n"
        command = self._commands.get(words[0].lower())
        if command is None:
            return f"?{ident} unknown command\n\n"
        try:
            text = command(words[1:])
        except (GTPError, PlayerFault) as error:
            return f"?{ident} {error}\n\n"
        except (ValueError, ArithmeticError, MemoryError) as error:
            return f"?{ident} {' '.join(str(error).split())}\n\n"
        # A multi-line answer starts on the line after the sign.
        gap = "" if not text or text.startswith("\n") else " "
        return f"={ident}{gap}{text}\n\n"

    def refuse(self, line: str, reason: str) -> str:
        """The answer to a line that could not be read (`line`: what could be), with its id if it has one."""
        ident, _ = _ident(line.split() or [""])
        return f"?{ident} {reason}\n\n"

    # --- commands -----------------------------------------------------------

    def _boardsize(self, args: list[str]) -> str:
        if _one(args, "boardsize SIZE") != str(BOARD_SIZE):
            raise GTPError("unacceptable size")
        return self._clear_board([])

    def _clear_board(self, args: list[str]) -> str:
        self._history = [Position()]
        # Each game draws from the same fresh random state, so that a game does not depend on the games before it.
        self.player.new_game(0)
        return ""

    def _play(self, args: list[str]) -> str:
        if len(args) != 2:
            raise GTPError("syntax error: play COLOUR MOVE")
        side, word = _colour(args[0]), args[1]
        position = self._to_move(side)
        if word.upper() == PASS:
            if not position.must_pass():
                raise GTPError("illegal move")
            self._history.append(position.pass_turn())
            return ""
        try:
            move = Move.parse(word)
        except ValueError:
            raise GTPError(f"invalid coordinate {word}") from None
        if move not in position.legal_moves():
            raise GTPError("illegal move")
        self._history.append(position.play(move))
        return ""

    def _genmove(self, args: list[str]) -> str:
        side = _colour(_one(args, "genmove COLOUR"))
        position = self._to_move(side)
        if position.is_over():
            return PASS
        if position.must_pass():
            self._history.append(position.pass_turn())
            return PASS
        move = self.player.move(position, self._move_seconds(side, position))
        if move is None or move not in position.legal_moves():
            raise GTPError(f"the engine found no legal move ({move})")
        self._history.append(position.play(move))
        return str(move).upper()

    def _undo(self, args: list[str]) -> str:
        if len(self._history) == 1:
            raise GTPError("cannot undo")
        self._history.pop()
        return ""

    def _time_settings(self, args: list[str]) -> str:
        if len(args) != 3:
            raise GTPError("syntax error: time_settings MAIN_TIME BYO_YOMI_TIME BYO_YOMI_STONES")
        main, byo_yomi, stones = _number(args[0]), _number(args[1]), _number(args[2])
        # No clock at all: 0 0 0, or byo-yomi time without stones.
        unlimited = (main == 0 and byo_yomi == 0) or (byo_yomi > 0 and stones == 0)
        self._clock = None if unlimited else (main, byo_yomi / stones if stones else 0.0)
        self._time_left = {}
        return ""

    def _time_left_command(self, args: list[str]) -> str:
        if len(args) != 3:
            raise GTPError("syntax error: time_left COLOUR TIME STONES")
        self._time_left[_colour(args[0])] = (_number(args[1]), _number(args[2]))
        return ""

    def _final_score(self, args: list[str]) -> str:
        position = self.position
        if not position.is_over():
            raise GTPError("cannot score: the game is not over")
        lead = position.margin()
        return "0" if lead == 0 else f"{'B' if lead > 0 else 'W'}+{abs(lead)}"

    def _set_game(self, args: list[str]) -> str:
        if " ".join(args).lower() != GAME.lower():
            raise GTPError("unsupported game")
        return ""

    def _quit(self, args: list[str]) -> str:
        self.done = True
        return ""

    # --- helpers ------------------------------------------------------------

    def _to_move(self, side: int) -> Position:
        """The current position with `side` to move, after a forced pass of the other side if need be."""
        position = self.position
        if position.turn == side or position.is_over():
            return position
        if position.must_pass():
            return position.pass_turn()
        raise GTPError(f"illegal move: {_SIDE_LETTERS[position.turn]} is to move")

    def _move_seconds(self, side: int, position: Position) -> float | None:
        if self._clock is None and side not in self._time_left:
            return None
        main, per_stone = self._clock or (0.0, 0.0)
        left, stones = self._time_left.get(side, (main, 0.0))
        if stones:
            return max(left / stones, _LEAST_SECONDS)  # in byo-yomi: the period shared over its stones
        return max(clock_share(left, position) + per_stone, _LEAST_SECONDS)


def serve(engine: GTPEngine, read: Callable[[], str], write: Callable[[str], None]) -> None:
    """Answer lines from `read` with `write` until `quit` or the end.

    `read` gives '' at the end of input, and raises LineFault for a line it cannot read.
    """
    while not engine.done:
        try:
            line = read()
        except LineFault as fault:
            write(engine.refuse(fault.start, str(fault)))
            continue
        if not line:
            return
        reply = engine.answer(line)
        if reply:
            write(reply)


def _ident(words: list[str]) -> tuple[str, list[str]]:
    """A command's id (ASCII digits only) and its other words."""
    if words[0].isascii() and words[0].isdigit():
        return words[0], words[1:]
    return "", words


def _one(args: list[str], usage: str) -> str:
    if len(args) != 1:
        raise GTPError(f"syntax error: {usage}")
    return args[0]


def _colour(word: str) -> int:
    side = _COLOURS.get(word.lower())
    if side is None:
        raise GTPError(f"invalid color {word}")
    return side


def _number(word: str) -> float:
    try:
        value = float(word)
    except ValueError:
        raise GTPError(f"syntax error: {word} is not a number") from None
    if not math.isfinite(value) or value < 0:
        raise GTPError(f"syntax error: {word} is not a time")
    return value
