"""Game records in the Generic Game Format (GGF) that Othello servers and archives use.

    >>> game = read_game("(;GM[Othello]PB[ann]PW[bob]B[f5/1.5/2.25]C[the usual start]W[d6];)")
    >>> game.tags["PB"], game.position.transcript()
    ('ann', 'f5d6')
    >>> game.notes[0]
    Note(evaluation=1.5, time=2.25, comment='the usual start')
    >>> write_game(game)
    '(;GM[Othello]PB[ann]PW[bob]TY[8]BO[8 -------- -------- -------- ---O*--- ---*O--- -------- -------- -------- *]B[f5/1.5/2.25]C[the usual start]W[d6];)'

A record is ``(;`` fields ``;)``, each field ``KEY[value]``; inside a value
a backslash keeps the next character as it is, so ``\\]`` is a bracket and
``\\\\`` a backslash. The starting board is BO, the moves are ``B[...]`` and
``W[...]`` in order, PA for a pass, each optionally followed by
``/evaluation/time``; a C field after a move is that move's comment. Every
other field (players PB/PW, result RE, place PC, date DT, time TI, type TY,
a C before the first move, ...) is kept as a tag, unknown ones included. A field given twice, BO
included, is refused: a record means one thing or nothing.
"""

import math
import re
from collections.abc import Iterable, Iterator, Mapping
from dataclasses import dataclass, field
from decimal import Decimal
from types import MappingProxyType
from typing import Final, Literal, Protocol, overload

from .bad_records import BadRecord, Errors, Reported, check_errors
from .move import Move
from .notation import BLACK, SIDE_NAMES, WHITE
from .position import Position

__all__ = ["CHUNK_SIZE", "BadRecord", "Game", "Note", "TextSource", "iter_games", "read_game", "read_games", "write_game"]

# One value: anything but ']' and '\', or '\' and the character it keeps.
_VALUE: Final = r"[^\]\\]*+(?:\\.[^\]\\]*+)*+"
_FIELD: Final = re.compile(rf"\s*+([A-Za-z]++)\s*+\[({_VALUE})\]", re.DOTALL)
# A whole game after its '(;', matched in one step when it is well formed.
_BODY: Final = re.compile(rf"(?:\s*+[A-Za-z]++\s*+\[{_VALUE}\])*+\s*+;\)", re.DOTALL)
_OPEN_FIELD: Final = re.compile(r"\s*+([A-Za-z]++)\s*+\[")
# What a game cut short by the end of a chunk can look like where it stops.
_CUT: Final = re.compile(r"\s*+(?:[A-Za-z]++\s*+(?:\[.*)?|;)?\Z", re.DOTALL)
_BLANK: Final = re.compile(r"\s*+")
_ESCAPED: Final = re.compile(r"\\(.)", re.DOTALL)
_KEY: Final = re.compile(r"[A-Z]+")
_NUMBER: Final = re.compile(r"[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?", re.ASCII)

_BOARD_CELLS: Final = {"-": 0, ".": 0, "*": BLACK, "x": BLACK, "o": WHITE}
_BOARD_SIGNS: Final = {0: "-", BLACK: "*", WHITE: "O"}
_SIDE_SIGNS: Final = {"*": BLACK, "x": BLACK, "o": WHITE}
_MOVE_KEYS: Final = {"B": BLACK, "W": WHITE}
# Every way a record names a cell or a pass, looked up rather than parsed on the hot path.
_MOVES: Final[dict[str, Move | None]] = {
    **{name: Move(c, r) for c in range(8) for r in range(8) for name in (f"{'abcdefgh'[c]}{r + 1}", f"{'ABCDEFGH'[c]}{r + 1}")},
    **{name: None for name in ("PA", "pa", "Pa", "pA")},
}
_COMMENT: Final = "C"
_WRITTEN_FROM_POSITION: Final = ("BO", "B", "W")
# Every character str.splitlines breaks at: none may split a one-line record.
_LINE_BREAKS: Final = frozenset("\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029")
CHUNK_SIZE: Final = 1 << 16
_QUOTED: Final = 40  # characters of a record that an error message quotes


@dataclass(frozen=True, slots=True)
class Note:
    """What a record says of one ply besides the move: the mover's evaluation, its seconds, a comment.

        >>> Note(1.5, 0.25, "sharp")
        Note(evaluation=1.5, time=0.25, comment='sharp')

    evaluation and time are finite numbers or None (not given); a time is
    never negative.
    """

    evaluation: float | None = None
    time: float | None = None
    comment: str = ""

    def __post_init__(self) -> None:
        for name in ("evaluation", "time"):
            value = getattr(self, name)
            if value is None:
                continue
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise ValueError(f"a Note's {name} must be a number or None, not {type(value).__name__}")
            if not math.isfinite(value) or (name == "time" and value < 0):
                raise ValueError(f"a Note's {name} must be finite{' and not negative' if name == 'time' else ''}; got {value!r}")
            object.__setattr__(self, name, float(value))
        if not isinstance(self.comment, str):
            raise ValueError(f"a Note's comment must be str, not {type(self.comment).__name__}")


_NO_NOTE: Final = Note()


@dataclass(frozen=True)
class Game:
    """One game: its last position, whose history holds the start (`root()`) and every ply, its tags and notes.

    tags: the record's fields other than BO, the moves and their comments (PB
    and PW the players, RE black's result, ...), in record order; a read-only
    copy of the mapping given. notes: one Note per ply of the position's
    history (a pass the record left out has an empty one); given as () it
    means no notes at all.

        >>> game = Game(Position().play("f5"), {"PB": "ann"})
        >>> game.notes
        (Note(evaluation=None, time=None, comment=''),)
    """

    position: Position
    tags: Mapping[str, str] = field(default_factory=dict)
    notes: tuple[Note, ...] = ()

    def __post_init__(self) -> None:
        if not isinstance(self.position, Position):
            raise ValueError(f"a Game's position must be a flipstone.Position, not {type(self.position).__name__}")
        if not isinstance(self.tags, Mapping):
            raise ValueError(f"a Game's tags must be a mapping of str to str, not {type(self.tags).__name__}")
        tags = dict(self.tags)
        for key, value in tags.items():
            _check_tag(key, value)
        # A copy: the caller's dict, changed later, cannot change the game.
        object.__setattr__(self, "tags", MappingProxyType(tags))
        plies = len(self.position.plies)
        notes = tuple(self.notes) if isinstance(self.notes, Iterable) else None
        if notes is None or not all(isinstance(note, Note) for note in notes):
            raise ValueError("a Game's notes must be a sequence of flipstone.ggf.Note")
        if not notes:
            notes = (_NO_NOTE,) * plies
        if len(notes) != plies:
            raise ValueError(f"a Game's notes must be one per ply: {plies} plies, {len(notes)} notes")
        object.__setattr__(self, "notes", notes)

    @property
    def start(self) -> Position:
        """The position the game started from (BO)."""
        return self.position.root()

    def __reduce__(self) -> tuple[object, ...]:
        # The read-only view of the tags cannot be pickled; the dict behind it can.
        return (Game, (self.position, dict(self.tags), self.notes))


class TextSource(Protocol):
    """A text file opened for reading, or anything with its read(size)."""

    def read(self, size: int, /) -> str: ...


def read_game(text: str) -> Game:
    """The one game a GGF record holds; ValueError naming the fault for a malformed record."""
    games = read_games(text)
    if len(games) != 1:
        raise ValueError(f"the text holds {len(games)} GGF games, not one; read_games reads them all")
    return games[0]


@overload
def read_games(source: str | TextSource, *, errors: Literal["raise", "skip"] = "raise") -> list[Game]: ...
@overload
def read_games(source: str | TextSource, *, errors: Literal["yield"]) -> list[Game | BadRecord]: ...
def read_games(source: str | TextSource, *, errors: Errors = "raise") -> list[Game] | list[Game | BadRecord]:
    """Every game of a GGF text or text file, in order; a malformed game as `errors` says (see iter_games)."""
    check_errors(errors)
    if errors == "yield":
        return list(iter_games(source, errors="yield"))
    return list(iter_games(source, errors="skip" if errors == "skip" else "raise"))


@overload
def iter_games(
    source: str | TextSource, *, errors: Literal["raise", "skip"] = "raise", chunk_size: int = CHUNK_SIZE
) -> Iterator[Game]: ...
@overload
def iter_games(source: str | TextSource, *, errors: Literal["yield"], chunk_size: int = CHUNK_SIZE) -> Iterator[Game | BadRecord]: ...
def iter_games(
    source: str | TextSource, *, errors: Errors = "raise", chunk_size: int = CHUNK_SIZE
) -> Iterator[Game] | Iterator[Game | BadRecord]:
    """The games of a GGF text or text file one by one, reading a file `chunk_size` characters at a time.

    Memory holds one chunk and one game, so an archive of any length streams:

        >>> import io
        >>> [g.position.transcript() for g in iter_games(io.StringIO("(;B[f5];)\\n(;B[e6];)"))]
        ['f5', 'e6']

    A malformed game is dealt with as `errors` says, and reading goes on
    with the next game (after the bad one's ';)', or at the next '(;' when
    its fields cannot be told apart):

    - ``"raise"`` (the default): a ValueError naming the game and the fault,
      raised when iteration reaches it. A ``for`` loop stops there;
      ``next()`` called again goes on with the next game.
    - ``"skip"``: the game is left out.
    - ``"yield"``: a BadRecord with its number and the fault takes its place.

        >>> text = "(;B[f5];)(;GM[Chess];)(;B[e6];)"
        >>> [g.position.transcript() for g in iter_games(text, errors="skip")]
        ['f5', 'e6']
        >>> list(iter_games(text, errors="yield"))[1]
        BadRecord(number=2, fault='GGF game 2: GM[Chess] is not an Othello game')
    """
    check_errors(errors)
    if isinstance(source, str):
        games = _games(_Buffer(source, None, CHUNK_SIZE))
    elif not callable(getattr(source, "read", None)):
        raise ValueError(f"GGF text must be str or a text file, not {type(source).__name__}")
    elif isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1:
        raise ValueError(f"chunk_size must be a positive int, not {chunk_size!r}")
    else:
        games = _games(_Buffer("", source, chunk_size))
    if errors == "yield":
        return games
    return Reported(games, errors == "skip")


def write_game(game: Game) -> str:
    """The game as one GGF record on one line: GM, the tags, RE, TY (8 unless a tag gives it), BO, the moves.

    A finished game without an RE tag gets black's margin (the empty squares to the winner), such as
    ``RE[+2.000]``. A ``]`` or ``\\`` in a value is escaped; a line break, which the
    format cannot hold on one line, is a ValueError.
    """
    if not isinstance(game, Game):
        raise ValueError(f"write_game takes a flipstone.Game, not {type(game).__name__}")
    tags = {"GM": "Othello", **game.tags}
    if "RE" not in tags and game.position.is_over():
        tags["RE"] = f"{game.position.margin():+.3f}"
    tags.setdefault("TY", "8")
    parts = []
    for key, value in tags.items():
        _check_tag(key, value)
        parts.append(f"{key}[{_escape(value, f'tag {key}')}]")
    parts.append(f"BO[{_board_text(game.start)}]")
    side = game.start.turn
    for ply, (move, note) in enumerate(zip(game.position.plies, game.notes, strict=True), start=1):
        parts.append(f"{'B' if side == BLACK else 'W'}[{'PA' if move is None else move}{_note_text(note)}]")
        if note.comment:
            parts.append(f"C[{_escape(note.comment, f'the comment of ply {ply}')}]")
        side = 3 - side
    return "(;" + "".join(parts) + ";)"


# --- reading -----------------------------------------------------------------


class _Buffer:
    """The unread text of a source: all of it for a str, a window that moves along a file."""

    def __init__(self, text: str, source: TextSource | None, chunk_size: int) -> None:
        self.text = text
        self.offset = 0  # characters of the source before text[0], for positions in messages
        self._source = source
        self._chunk_size = chunk_size

    @property
    def ended(self) -> bool:
        return self._source is None

    def more(self, keep: int) -> None:
        """Drop text before `keep` and read on; a window that holds a long game grows by doubling."""
        assert self._source is not None
        kept = self.text[keep:]
        chunk = self._source.read(max(self._chunk_size, len(kept)))
        if not isinstance(chunk, str):
            raise ValueError(f"a GGF file must be opened in text mode; its read gave {type(chunk).__name__}")
        if not chunk:
            self._source = None
        self.offset += keep
        self.text = kept + chunk


class _Unreadable(ValueError):
    """A game whose fields cannot be told apart; reading may go on from `at`."""

    def __init__(self, message: str, at: int) -> None:
        super().__init__(message)
        self.at = at


def _games(buffer: _Buffer) -> Iterator[Game | BadRecord]:
    pos = 0
    n = 0
    while True:
        text = buffer.text
        pos = _BLANK.match(text, pos).end()  # type: ignore[union-attr]  # matches everywhere
        if pos >= len(text) or (text.startswith("(", pos) and pos + 1 == len(text)):
            if buffer.ended:
                if pos < len(text):
                    yield BadRecord(n + 1, f"GGF game {n + 1} has no end ';)'")
                return
            buffer.more(pos)
            pos = 0
            continue
        if not text.startswith("(;", pos):
            if not buffer.ended and len(text) - pos <= _QUOTED:
                buffer.more(pos)
                pos = 0
                continue
            at = buffer.offset + pos
            yield BadRecord(n + 1, f"GGF game {n + 1}: expected '(;' at character {at}, not {_quote(text, pos)}")
            pos = _next_game(buffer, pos + 1)
            continue
        try:
            scanned = _scan(text, pos + 2, buffer.ended, n + 1, buffer.offset)
        except _Unreadable as fault:
            n += 1
            yield BadRecord(n, str(fault))
            pos = _next_game(buffer, fault.at)
            continue
        if scanned is None:
            buffer.more(pos)
            pos = 0
            continue
        fields, pos = scanned
        n += 1
        try:
            item: Game | BadRecord = _game(fields)
        except ValueError as fault:
            item = BadRecord(n, f"GGF game {n}: {fault}")
        yield item


def _next_game(buffer: _Buffer, pos: int) -> int:
    """Where the next '(;' starts from `pos` on, reading on as needed; the end of the text if none does."""
    while True:
        text = buffer.text
        found = text.find("(;", pos)
        if found >= 0 or buffer.ended:
            return len(text) if found < 0 else found
        keep = max(pos, len(text) - 1)  # a '(' at the end may start one
        buffer.more(keep)
        pos = 0


def _scan(text: str, pos: int, ended: bool, n: int, offset: int) -> tuple[list[tuple[str, str]], int] | None:
    """The fields of game `n` from `pos` to its ';)' and the position after it; None if the text stops first."""
    body = _BODY.match(text, pos)
    if body:
        end = body.end()
        return [(key.upper(), _unescape(value)) for key, value in _FIELD.findall(text, pos, end)], end
    while True:  # find where and why it fails
        found = _FIELD.match(text, pos)
        if found is None:
            break
        pos = found.end()
    at = _BLANK.match(text, pos).end()  # type: ignore[union-attr]  # matches everywhere
    # The message quotes what follows the fault: read on until the quote is whole.
    if not ended and (_CUT.match(text, pos) or len(text) - at <= _QUOTED):
        return None
    opened = _OPEN_FIELD.match(text, pos)
    if opened:
        message = f"GGF game {n}: field {opened.group(1)} at character {offset + at} has no closing ']'"
        raise _Unreadable(message, opened.end())
    if at >= len(text) or text.startswith(";", at) and at + 1 == len(text):
        raise _Unreadable(f"GGF game {n} has no end ';)'", len(text))
    raise _Unreadable(f"GGF game {n}: unexpected {_quote(text, at)} at character {offset + at}", at)


def _unescape(value: str) -> str:
    return _ESCAPED.sub(r"\1", value) if "\\" in value else value


def _quote(text: str, at: int) -> str:
    """A short quote of the text at `at`, on one line whatever it holds."""
    part = text[at : at + _QUOTED + 1]
    return repr(part[:_QUOTED] + "..." if len(part) > _QUOTED else part)


def _game(fields: list[tuple[str, str]]) -> Game:
    tags: dict[str, str] = {}
    board: str | None = None
    plies: list[tuple[int, str, str]] = []  # side, key, value
    comments: dict[int, str] = {}
    for key, value in fields:
        if key in _MOVE_KEYS:
            plies.append((_MOVE_KEYS[key], key, value))
        elif key == _COMMENT and plies:
            if len(plies) in comments:
                raise ValueError(f"move {len(plies)} has two comments C[...]")
            comments[len(plies)] = value
        elif key == "BO":
            if board is not None:
                raise ValueError("the record has two boards BO[...]")
            board = value
        elif key in tags:
            raise ValueError(f"field {key} appears twice")
        else:
            tags[key] = value
    if tags.get("GM", "othello").strip().lower() != "othello":
        raise ValueError(f"GM[{_short(tags['GM'])}] is not an Othello game")
    position = Position() if board is None else _board(board)
    notes = []
    for ply, (side, key, value) in enumerate(plies, start=1):
        try:
            name, note = _move_value(value, comments.get(ply, ""))
            if side != position.turn:
                if not position.must_pass():
                    raise ValueError(f"{SIDE_NAMES[position.turn]} is to move")
                position = position.pass_turn()  # a pass the record left out
                notes.append(_NO_NOTE)
            move = _MOVES[name] if name in _MOVES else Move.parse(name)
            position = position.pass_turn() if move is None else position.play(move)
        except ValueError as fault:
            raise ValueError(f"move {ply}, {key}[{_short(value)}]: {fault}") from None
        notes.append(note)
    return Game(position, tags, tuple(notes))


def _short(value: str) -> str:
    """A field's value as an error message shows it: shortened, its line breaks as escapes."""
    shown = value[:_QUOTED] + "..." if len(value) > _QUOTED else value
    return repr(shown)[1:-1] if any(c in _LINE_BREAKS or not c.isprintable() for c in shown) else shown


def _move_value(value: str, comment: str) -> tuple[str, Note]:
    if "/" not in value:
        return value.strip(), Note(comment=comment) if comment else _NO_NOTE
    name, *numbers = value.split("/")
    if len(numbers) > 2:
        raise ValueError("a move is name/evaluation/time, with at most two '/'")
    evaluation, time = (_number(text, what) for text, what in zip([*numbers, "", ""], ("evaluation", "time")))
    return name.strip(), Note(evaluation, time, comment)


def _number(text: str, what: str) -> float | None:
    text = text.strip()
    if not text:
        return None
    if not _NUMBER.fullmatch(text) or not math.isfinite(number := float(text)):
        raise ValueError(f"the {what} is not a number")
    if what == "time" and number < 0:
        raise ValueError("the time is negative")
    return number


def _board(value: str) -> Position:
    size, _, rest = value.strip().partition(" ")
    if size != "8":
        raise ValueError(f"BO[{_short(value)}] is not an 8 by 8 board (its size is {_short(size)!r})")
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


# --- writing -----------------------------------------------------------------


def _check_tag(key: object, value: object) -> None:
    if not isinstance(key, str) or not _KEY.fullmatch(key):
        raise ValueError(f"tag name {key!r} must be capital letters A-Z, like 'PB'")
    if key in _WRITTEN_FROM_POSITION:
        raise ValueError(f"tag {key} is written from the position; leave it out of the tags")
    if not isinstance(value, str):
        raise ValueError(f"tag {key} must be text, not {type(value).__name__}")


def _escape(value: str, what: str) -> str:
    if any(c in _LINE_BREAKS for c in value):
        raise ValueError(f"{what} holds a line break, which a one-line GGF record cannot: {_short(value)}")
    return value.replace("\\", "\\\\").replace("]", "\\]")


def _note_text(note: Note) -> str:
    if note.time is not None:
        return f"/{_number_text(note.evaluation)}/{_number_text(note.time)}"
    if note.evaluation is not None:
        return f"/{_number_text(note.evaluation)}"
    return ""


def _number_text(number: float | None) -> str:
    """The shortest decimal that reads back as the same float, without an exponent or a '.0' end."""
    if number is None:
        return ""
    text = format(Decimal(repr(number)), "f")
    return text.removesuffix(".0")


def _board_text(position: Position) -> str:
    rows = ("".join(_BOARD_SIGNS[code] for code in row) for row in position.rows())
    return f"8 {' '.join(rows)} {_BOARD_SIGNS[position.turn]}"
