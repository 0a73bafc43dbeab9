"""The engine side of the NBoard protocol, as lines in and lines out.

    >>> engine = NBoardEngine()
    >>> engine.answer("nboard 2")
    ['set myname flipstone']
    >>> engine.answer("set depth 2")
    []
    >>> engine.answer("set game (;GM[Othello]B[F5]W[D6];)")
    []
    >>> engine.answer("go")[-1].split("/")[0]  # then the value and the seconds taken
    '=== C7'
    >>> engine.answer("ping 7")
    ['pong 7']

The GUI owns the game: `set game` and `move` change it, `go` names the move
the engine would play without playing it, `hint N` gives the N best moves
with their values. Values are from the side to move's point of view: the
margin, the empty squares counted for the winner, once the search sees the
game's end within its depth (depth `100%W` for a proven win, loss or draw,
`100%` when the search proved the exact result), the engine's heuristic
value otherwise. Lines the engine does not know are ignored, as the
protocol asks.
"""

import math
from collections.abc import Callable
from typing import Final

from .evaluation import resolve_evaluation
from .limits import Limits
from .searches import analyse
from .ggf import read_game
from .move import Move
from .notation import BLACK
from .position import Position
from .protocol_lines import LineFault
from .searches import Evaluation, search

__all__ = ["NBoardEngine", "serve"]

DEFAULT_DEPTH: Final = 6
PASS: Final = "PA"
# The search's finished-game values are the margin shifted by this much.
_WIN: Final = 100000.0


class NBoardEngine:
    """An NBoard session: `answer(line)` gives the lines to send back; `done` once `quit` is read.

    `evaluation` is that of `flipstone.search`, read and checked at once.
    """

    def __init__(self, depth: int = DEFAULT_DEPTH, name: str = "flipstone", evaluation: Evaluation = "pattern") -> None:
        self.depth, self.name = depth, name
        resolve_evaluation(evaluation)
        self.evaluation: Evaluation = evaluation
        self.contempt = 0
        self.done = False
        self.position = Position()
        self._commands: dict[str, Callable[[list[str]], list[str]]] = {
            "nboard": lambda args: [f"set myname {self.name}"],
            "set": self._set,
            "move": self._move,
            "hint": self._hint,
            "go": self._go,
            "ping": lambda args: [f"pong {' '.join(args)}".rstrip()],
            "learn": lambda args: ["learned"],
            "quit": self._quit,
        }

    def answer(self, line: str) -> list[str]:
        """The lines answering one command line; a fault is reported on the status line."""
        words = line.split()
        command = self._commands.get(words[0].lower()) if words else None
        if command is None:
            return []
        try:
            return command(words[1:])
        except ValueError as error:
            return [f"status {' '.join(str(error).split())}"]

    # --- commands -----------------------------------------------------------

    def _set(self, args: list[str]) -> list[str]:
        what = args[0].lower() if args else ""
        if what == "depth":
            depth = _int(args[1:], "set depth N")
            Limits(depth).check_for("game")  # refused as every search refuses it
            self.depth = depth
        elif what == "game":
            self.position = read_game(" ".join(args[1:])).position
        elif what == "contempt":
            # The searches value a draw as 0 whatever is set: it is kept, not used.
            self.contempt = _int(args[1:], "set contempt N")
        return []

    def _move(self, args: list[str]) -> list[str]:
        if len(args) != 1:
            raise ValueError("move takes one move, like F5 or F5/1.20/0.5")
        name = args[0].split("/", 1)[0]
        if name.upper() == PASS:
            self.position = self.position.pass_turn()
        else:
            self.position = self.position.play(Move.parse(name))
        return []

    def _hint(self, args: list[str]) -> list[str]:
        count = max(1, _int(args, "hint N"))
        position = self._to_play()
        lines = [f"status {self.name} is thinking"]
        if position.must_pass():
            found = search(position, self.depth, evaluation=self.evaluation)
            lines.append(f"search {PASS} {_eval(found.value, position.turn)} 0 {_depth(found.value, self.depth, found.exact)}")
        else:
            for value in analyse(position, self.depth, evaluation=self.evaluation)[:count]:
                lines.append(f"search {str(value.move).upper()} {_eval(value.value, position.turn)} 0 {_depth(value.value, self.depth, False)}")
        return [*lines, "status"]

    def _go(self, args: list[str]) -> list[str]:
        position = self._to_play()
        found = search(position, self.depth, evaluation=self.evaluation)
        move = PASS if found.passes else str(found.moves[0]).upper()
        return [
            f"status {self.name} is thinking",
            f"nodestats {found.nodes} {found.seconds:.2f}",
            f"=== {move}/{_eval(found.value, position.turn)}/{found.seconds:.2f}",
        ]

    def _quit(self, args: list[str]) -> list[str]:
        self.done = True
        return []

    def _to_play(self) -> Position:
        if self.position.is_over():
            raise ValueError("the game is over: there is no move to search")
        return self.position


def serve(engine: NBoardEngine, read: Callable[[], str], write: Callable[[str], None]) -> None:
    """Answer lines from `read` with `write`, one line a call, until `quit` or the end.

    `read` gives '' at the end of input, and raises LineFault for a line it cannot read.
    """
    while not engine.done:
        try:
            line = read()
        except LineFault as fault:
            write(f"status {fault}")
            continue
        if not line:
            return
        for reply in engine.answer(line):
            write(reply)


def _int(args: list[str], usage: str) -> int:
    try:
        (word,) = args
        return int(word)
    except ValueError:
        raise ValueError(f"expected {usage}") from None


def _eval(value: float, turn: int) -> str:
    own = value if turn == BLACK else -value
    if abs(own) >= _WIN:
        own -= math.copysign(_WIN, own)
    return f"{own:.2f}"


def _depth(value: float, depth: int, exact: bool) -> str:
    if exact:
        return "100%"
    return "100%W" if abs(value) >= _WIN else str(depth)
