"""Game records in the Generic Game Format (GGF) that Othello servers and archives use.

    >>> game = read_game("(;GM[Othello]PB[ann]PW[bob]RE[+2.000]B[f5]W[d6];)")
    >>> game.tags["PB"], game.position.transcript()
    ('ann', 'f5d6')
    >>> write_game(game)
    '(;GM[Othello]PB[ann]PW[bob]RE[+2.000]TY[8]BO[8 -------- -------- -------- ---O*--- ---*O--- -------- -------- -------- *]B[f5]W[d6];)'

A record is `(;` fields `;)`, each field KEY[value]. The starting board is
BO, the moves are B[...] and W[...] in order, PA for a pass; every other
field (players PB/PW, result RE, place PC, date DT, time TI, type TY, ...)
is kept as a tag, unknown ones included. A move's evaluation and time
(B[d3/1.23/4.5]) are read past and not kept.
"""

import re
from collections.abc import Mapping
from dataclasses import dataclass, field
from typing import Final

from .move import Move
from .notation import BLACK, SIDE_NAMES, WHITE
from .position import Position

_FIELD: Final = re.compile(r"\s*([A-Za-z]+)\s*\[([^\]]*)\]")
_OPEN_FIELD: Final = re.compile(r"\s*([A-Za-z]+)\s*\[")
_END: Final = re.compile(r"\s*;\)")
_KEY: Final = re.compile(r"[A-Z]+")

_BOARD_CELLS: Final = {"-": 0, ".": 0, "*": BLACK, "x": BLACK, "o": WHITE}
_BOARD_SIGNS: Final = {0: "-", BLACK: "*", WHITE: "O"}
_SIDE_SIGNS: Final = {"*": BLACK, "x": BLACK, "o": WHITE}
_MOVE_KEYS: Final = {"B": BLACK, "W": WHITE}
_WRITTEN_FROM_POSITION: Final = ("BO", "B", "W")


@dataclass(frozen=True)
class Game:
    """One game: its last position, whose history holds the start (`root()`) and every ply, and its tags.

    tags: the record's fields other than BO, B and W (PB and PW the players,
    RE black's result, ...), in record order.
    """

    position: Position
    tags: Mapping[str, str] = field(default_factory=dict)

    def __post_init__(self) -> None:
        if not isinstance(self.position, Position):
            raise ValueError(f"a Game's position must be a flipstone.Position, not {type(self.position).__name__}")
        if not isinstance(self.tags, Mapping):
            raise ValueError(f"a Game's tags must be a mapping of str to str, not {type(self.tags).__name__}")
        for key, value in self.tags.items():
            if not isinstance(key, str) or not _KEY.fullmatch(key):
                raise ValueError(f"tag name {key!r} must be capital letters A-Z, like 'PB'")
            if key in _WRITTEN_FROM_POSITION:
                raise ValueError(f"tag {key} is written from the position; leave it out of the tags")
            if not isinstance(value, str) or "]" in value:
                raise ValueError(f"tag {key} must be text without ']'; got {value!r}")

    @property
    def start(self) -> Position:
        """The position the game started from (BO)."""
        return self.position.root()


def read_game(text: str) -> Game:
    """The one game a GGF record holds; ValueError naming the fault for a malformed record."""
    games = read_games(text)
    if len(games) != 1:
        raise ValueError(f"the text holds {len(games)} GGF games, not one; read_games reads them all")
    return games[0]


def read_games(text: str) -> list[Game]:
    """Every game of a GGF text, in order; ValueError naming the game and the fault."""
    if not isinstance(text, str):
        raise ValueError(f"GGF text must be str, not {type(text).__name__}")
    games = []
    pos = 0
    while text[pos:].strip():
        start = text.find("(;", pos)
        n = len(games) + 1
        if start < 0 or text[pos:start].strip():
            raise ValueError(f"GGF game {n}: expected '(;' at character {pos + _blank(text, pos)}")
        fields, pos = _fields(text, start + 2, n)
        try:
            games.append(_game(fields))
        except ValueError as fault:
            raise ValueError(f"GGF game {n}: {fault}") from None
    return games


def write_game(game: Game) -> str:
    """The game as one GGF record on one line: GM, the tags, TY (8 unless a tag gives it), BO, the moves."""
    if not isinstance(game, Game):
        raise ValueError(f"write_game takes a flipstone.Game, not {type(game).__name__}")
    tags = {"GM": "Othello", **game.tags}
    tags.setdefault("TY", "8")
    tags["BO"] = _board_text(game.start)
    parts = [f"{key}[{value}]" for key, value in tags.items()]
    side = game.start.turn
    for ply in game.position.plies:
        parts.append(f"{'B' if side == BLACK else 'W'}[{'PA' if ply is None else ply}]")
        side = 3 - side
    return "(;" + "".join(parts) + ";)"


def _blank(text: str, pos: int) -> int:
    return len(text[pos:]) - len(text[pos:].lstrip())


def _fields(text: str, pos: int, n: int) -> tuple[list[tuple[str, str]], int]:
    """The fields of game `n` from `pos` up to its ';)', and the position after it."""
    fields = []
    while True:
        end = _END.match(text, pos)
        if end:
            return fields, end.end()
        found = _FIELD.match(text, pos)
        if found is None:
            at = pos + _blank(text, pos)
            opened = _OPEN_FIELD.match(text, pos)
            if opened:
                raise ValueError(f"GGF game {n}: field {opened.group(1)} at character {at} has no closing ']'")
            if at >= len(text):
                raise ValueError(f"GGF game {n} has no end ';)'")
            raise ValueError(f"GGF game {n}: unexpected {text[at : at + 12]!r} at character {at}")
        fields.append((found.group(1).upper(), found.group(2)))
        pos = found.end()


def _game(fields: list[tuple[str, str]]) -> Game:
    tags: dict[str, str] = {}
    board = None
    for key, value in fields:
        if key == "BO":
            board = value
        elif key not in _MOVE_KEYS:
            tags.setdefault(key, value)
    if tags.get("GM", "othello").strip().lower() != "othello":
        raise ValueError(f"GM[{tags['GM']}] is not an Othello game")
    position = Position() if board is None else _board(board)
    ply = 0
    for key, value in fields:
        if key in _MOVE_KEYS:
            ply += 1
            position = _move(position, _MOVE_KEYS[key], value, f"move {ply}, {key}[{value}]")
    return Game(position, tags)


def _move(position: Position, side: int, value: str, where: str) -> Position:
    name = value.split("/", 1)[0].strip()
    if side != position.turn:
        if not position.must_pass():
            raise ValueError(f"{where}: {SIDE_NAMES[position.turn]} is to move")
        position = position.pass_turn()  # a pass the record left out
    try:
        if name.upper() == "PA":
            return position.pass_turn()
        return position.play(Move.parse(name))
    except ValueError as fault:
        raise ValueError(f"{where}: {fault}") from None


def _board(value: str) -> Position:
    size, _, rest = value.strip().partition(" ")
    if size != "8":
        raise ValueError(f"BO[{value}] is not an 8 by 8 board (its size is {size!r})")
    signs = "".join(rest.split())
    if len(signs) != 65:
        raise ValueError(f"BO must hold 64 cells and the side to move; got {len(signs)} signs")
    rows = []
    for r in range(8):
        row = []
        for c in range(8):
            code = _BOARD_CELLS.get(signs[r * 8 + c].lower())
            if code is None:
                cell = Move(c, r)
                raise ValueError(f"BO cell {cell} is {signs[r * 8 + c]!r}; use '-' empty, '*' black, 'O' white")
            row.append(code)
        rows.append(row)
    turn = _SIDE_SIGNS.get(signs[64].lower())
    if turn is None:
        raise ValueError(f"BO side to move is {signs[64]!r}; use '*' for black or 'O' for white")
    return Position.from_rows(rows, turn)


def _board_text(position: Position) -> str:
    rows = ("".join(_BOARD_SIGNS[code] for code in row) for row in position.rows())
    return f"8 {' '.join(rows)} {_BOARD_SIGNS[position.turn]}"
