"""WTHOR databases: the binary archive files of tournament games, read and written.

A file is a 16-byte header, then fixed-size records. Game files (.wtb) hold
68-byte game records; player (.JOU) and tournament (.TRN) files hold
zero-padded Latin-1 names that the game records refer to by number. Files
are read record by record, and a bad record is reported in its place while
reading goes on (see read_games). `write_games` and `write_names` write them.

    >>> game = WthorGame.of(Position.from_transcript("f5d6c3"), black_player=1)
    >>> [g.transcript() for g in read_games(write_games([game], year=2026))]
    ['f5d6c3']
    >>> read_players(write_names(["Ann", "Zoé"]))
    ('Ann', 'Zoé')
"""

import datetime
import io
import os
import struct
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from typing import IO, Final, Literal, overload

from .bad_records import BadRecord, Errors, Reported, check_errors
from .move import Move
from .position import Position

__all__ = [
    "GAME_RECORD_SIZE", "HEADER_SIZE", "MOVES_PER_RECORD", "PLAYER_RECORD_SIZE", "TOURNAMENT_RECORD_SIZE",
    "BadRecord", "Source", "WthorGame", "WthorHeader",
    "read_games", "read_header", "read_players", "read_tournaments", "write_games", "write_names",
]

HEADER_SIZE: Final = 16
GAME_RECORD_SIZE: Final = 68
PLAYER_RECORD_SIZE: Final = 20
TOURNAMENT_RECORD_SIZE: Final = 26
MOVES_PER_RECORD: Final = 60

# century, year, month, day, game count, name count, year of the games,
# board size, game type, depth of the theoretical score, reserved.
_HEADER: Final = struct.Struct("<BBBBIHHBBBB")
# tournament, black player, white player, black's discs, theoretical score, moves.
_GAME: Final = struct.Struct(f"<HHHBB{MOVES_PER_RECORD}s")
# A board size of 0 is the format's older way of writing 8.
_EIGHT_BY_EIGHT: Final = (0, 8)
# The four centre cells hold discs from the start and are never played.
_CENTRE: Final = frozenset({Move(3, 3), Move(4, 3), Move(3, 4), Move(4, 4)})

type Source = str | os.PathLike[str] | bytes | bytearray | memoryview | IO[bytes]


@dataclass(frozen=True, slots=True)
class WthorHeader:
    """The header every WTHOR file starts with."""

    created: tuple[int, int, int]  # (year, month, day) the file was written
    games: int  # game records in a .wtb file
    names: int  # name records in a .JOU or .TRN file
    year: int  # the year the games were played
    board_size: int
    game_type: int
    depth: int  # empties from which the theoretical score is exact

    @classmethod
    def unpack(cls, data: bytes) -> "WthorHeader":
        if len(data) < HEADER_SIZE:
            raise ValueError(f"WTHOR header is truncated: {len(data)} of {HEADER_SIZE} bytes")
        century, year, month, day, games, names, played, size, kind, depth, _ = _HEADER.unpack_from(data)
        return cls((century * 100 + year, month, day), games, names, played, size, kind, depth)


@dataclass(frozen=True, slots=True)
class WthorGame:
    """One archived game: who played it where, its scores and its moves."""

    number: int  # the record's place in its file, counted from 1
    tournament: int
    black_player: int
    white_player: int
    black_discs: int  # black's discs at the end of the game as played
    theoretical_score: int  # black's discs with perfect play from the header's depth
    year: int
    moves: tuple[Move, ...]

    def transcript(self) -> str:
        """The moves as a transcript like "f5d6c3"."""
        return "".join(map(str, self.moves))

    @classmethod
    def of(
        cls, game: Position, *, number: int = 1, tournament: int = 0, black_player: int = 0, white_player: int = 0,
        theoretical_score: int | None = None,
    ) -> "WthorGame":
        """The record of `game` (a position and its history from the start): its moves and black's discs.

        The theoretical score is black's discs unless given (exact when the
        file's header depth is 0). The year is the file's, set by write_games.
        """
        if game.root() != Position():
            raise ValueError("a WTHOR game starts from the start position; this one starts from another board")
        discs = game.black_count
        return cls(
            number, tournament, black_player, white_player, discs,
            discs if theoretical_score is None else theoretical_score, 0, game.moves,
        )

    def positions(self) -> Iterator[Position]:
        """The start position, then the position after each move, the final one last.

        A forced pass is played through, so that each position has the side
        to move that moves next (until the game is over). A move that is not
        legal where it is played is a ValueError naming this record and the move.
        """
        position = Position()
        yield position
        for ply, move in enumerate(self.moves, start=1):
            try:
                position = position.play(move)
            except ValueError as error:
                raise ValueError(f"WTHOR game record {self.number}: move {ply} ({move}) is illegal: {error}") from None
            if position.must_pass():
                position = position.pass_turn()
            yield position


def _open(source: Source) -> tuple[IO[bytes], bool]:
    """A binary stream of the source, and whether this module opened it (and so closes it)."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return io.BytesIO(source), True
    if isinstance(source, (str, os.PathLike)):
        return open(source, "rb"), True
    if callable(getattr(source, "read", None)):
        return source, False
    raise ValueError(f"a WTHOR source is a path, bytes or a binary file, not {type(source).__name__}")


def _read_exactly(stream: IO[bytes], size: int) -> bytes:
    """`size` bytes, fewer only at the end: a pipe or a raw file may give a record in parts."""
    data = b""
    while len(data) < size:
        part = stream.read(size - len(data))
        if not isinstance(part, bytes):
            raise ValueError("a WTHOR file must be opened in binary mode")
        if not part:
            break
        data += part
    return data


def _records(stream: IO[bytes], count: int, size: int, kind: str) -> Iterator[tuple[int, bytes | BadRecord]]:
    """The header's `count` records of `size` bytes, numbered from 1; a short or surplus end as a BadRecord."""
    for number in range(1, count + 1):
        record = _read_exactly(stream, size)
        if len(record) < size:
            fault = f"WTHOR {kind} record {number} of {count} is truncated: {len(record)} of {size} bytes"
            yield number, BadRecord(number, fault)
            return
        yield number, record
    extra = len(_read_exactly(stream, 1 << 16))
    if extra:
        more = "" if extra < 1 << 16 else " or more"
        fault = f"WTHOR file is corrupt: {extra}{more} bytes after its last {kind} record {count} (the header's count)"
        yield count + 1, BadRecord(count + 1, fault)


def _moves(number: int, raw: bytes) -> tuple[Move, ...]:
    moves: list[Move] = []
    seen: set[Move] = set()
    for ply, code in enumerate(raw, start=1):
        if code == 0:
            late = next((p for p, c in enumerate(raw[ply:], start=ply + 1) if c != 0), None)
            if late is not None:
                raise ValueError(f"WTHOR game record {number} is corrupt: move {late} comes after the game ended at move {ply}")
            break
        row, column = divmod(code, 10)
        if not (1 <= row <= 8 and 1 <= column <= 8):
            raise ValueError(f"WTHOR game record {number} is corrupt: move {ply} is byte {code}, not a cell")
        move = Move(column - 1, row - 1)
        if move in _CENTRE or move in seen:
            raise ValueError(f"WTHOR game record {number} is corrupt: move {ply} ({move}) is on an occupied cell")
        seen.add(move)
        moves.append(move)
    return tuple(moves)


def _header(stream: IO[bytes]) -> WthorHeader:
    return WthorHeader.unpack(_read_exactly(stream, HEADER_SIZE))


def read_header(source: Source) -> WthorHeader:
    """The header of a WTHOR file (a path, bytes or a binary file)."""
    stream, owned = _open(source)
    try:
        return _header(stream)
    finally:
        if owned:
            stream.close()


@overload
def read_games(source: Source, *, errors: Literal["raise", "skip"] = "raise") -> Iterator[WthorGame]: ...
@overload
def read_games(source: Source, *, errors: Literal["yield"]) -> Iterator[WthorGame | BadRecord]: ...
def read_games(source: Source, *, errors: Errors = "raise") -> Iterator[WthorGame] | Iterator[WthorGame | BadRecord]:
    """The games of a WTHOR game file (.wtb), one by one in file order, read record by record.

    A record that cannot be a game (a move byte that is not a cell, a move
    onto a taken cell, a move after the game's end) is dealt with as
    `errors` says, and reading goes on with the next record:

    - ``"raise"`` (the default): a ValueError naming the record, raised when
      iteration reaches it. A ``for`` loop stops there; ``next()`` called
      again goes on with the next record.
    - ``"skip"``: the record is left out.
    - ``"yield"``: a BadRecord with its number and the fault takes its place.

    A file that ends inside a record, or holds bytes past the header's count,
    is such a fault too, the last one it gives. A header that cannot be read
    or is for another board size is a ValueError whatever `errors` says.

        >>> header = bytes([20, 25, 1, 1, 2, 0, 0, 0, 0, 0, 0xE8, 0x07, 8, 0, 0, 0])
        >>> record = bytes(8)
        >>> data = header + record + bytes([56, 99] + [0] * 58) + record + bytes([56] + [0] * 59)
        >>> [g.transcript() for g in read_games(data, errors="skip")]
        ['f5']
        >>> list(read_games(data, errors="yield"))[0]
        BadRecord(number=1, fault='WTHOR game record 1 is corrupt: move 2 is byte 99, not a cell')
    """
    check_errors(errors)
    games = _games(source)
    if errors == "yield":
        return games
    return Reported(games, errors == "skip")


def _games(source: Source) -> Iterator[WthorGame | BadRecord]:
    stream, owned = _open(source)
    try:
        header = _header(stream)
        if header.board_size not in _EIGHT_BY_EIGHT:
            raise ValueError(f"WTHOR file is for a {header.board_size}x{header.board_size} board; only 8x8 is read")
        for number, record in _records(stream, header.games, GAME_RECORD_SIZE, "game"):
            if isinstance(record, BadRecord):
                yield record
                continue
            tournament, black, white, discs, theoretical, raw = _GAME.unpack(record)
            try:
                moves = _moves(number, raw)
            except ValueError as fault:
                yield BadRecord(number, str(fault))
                continue
            yield WthorGame(number, tournament, black, white, discs, theoretical, header.year, moves)
    finally:
        if owned:
            stream.close()


def _read_names(source: Source, size: int, kind: str) -> tuple[str, ...]:
    stream, owned = _open(source)
    try:
        header = _header(stream)
        names = []
        for _, record in _records(stream, header.names, size, kind):
            if isinstance(record, BadRecord):
                raise ValueError(record.fault)
            names.append(record.split(b"\0", 1)[0].decode("latin-1"))
        return tuple(names)
    finally:
        if owned:
            stream.close()


def read_players(source: Source) -> tuple[str, ...]:
    """Player names of a .JOU file; a game's player numbers index it: ``players[game.black_player]``."""
    return _read_names(source, PLAYER_RECORD_SIZE, "player")


def read_tournaments(source: Source) -> tuple[str, ...]:
    """Tournament names of a .TRN file; a game's tournament number indexes it."""
    return _read_names(source, TOURNAMENT_RECORD_SIZE, "tournament")


# A name record holds this many Latin-1 bytes, the rest zeros (the last always a zero).
_NAME_BYTES: Final = {PLAYER_RECORD_SIZE: PLAYER_RECORD_SIZE - 1, TOURNAMENT_RECORD_SIZE: TOURNAMENT_RECORD_SIZE - 1}
_ID_MOST: Final = 2**16 - 1


def _header_bytes(games: int, names: int, year: int, depth: int, created: datetime.date | None) -> bytes:
    day = created if created is not None else datetime.date.today()
    return _HEADER.pack(day.year // 100, day.year % 100, day.month, day.day, games, names, year, 8, 0, depth, 0)


def _game_bytes(game: WthorGame) -> bytes:
    for name in ("tournament", "black_player", "white_player"):
        value = getattr(game, name)
        if not 0 <= value <= _ID_MOST:
            raise ValueError(f"WTHOR game {game.number}: {name} must be 0 to {_ID_MOST}; got {value}")
    if len(game.moves) > MOVES_PER_RECORD:
        raise ValueError(f"WTHOR game {game.number} has {len(game.moves)} moves; a record holds {MOVES_PER_RECORD}")
    codes = bytes(10 * (m.row + 1) + m.column + 1 for m in game.moves)
    return _GAME.pack(
        game.tournament, game.black_player, game.white_player, game.black_discs, game.theoretical_score,
        codes.ljust(MOVES_PER_RECORD, b"\0"),
    )


def write_games(
    games: Iterable[WthorGame], *, year: int, depth: int = 0, created: datetime.date | None = None
) -> bytes:
    """A WTHOR game file (.wtb) of `games`, in order, played in `year`.

    `depth` is the number of empty cells from which the games' theoretical
    scores are exact; `created` the date the header gives (today by default).
    Each move is written as the byte 10 * row + column, both from 1 (f5 is
    56), a game of fewer than 60 moves padded with zeros.
    """
    body = b"".join(_game_bytes(g) for g in games)
    return _header_bytes(len(body) // GAME_RECORD_SIZE, 0, year, depth, created) + body


def write_names(names: Iterable[str], *, record_size: int = PLAYER_RECORD_SIZE, created: datetime.date | None = None) -> bytes:
    """A WTHOR name file: players (.JOU, the default `record_size`) or tournaments (TOURNAMENT_RECORD_SIZE, .TRN).

    Each name is Latin-1, as the format has it, at most 19 (or 25) bytes.
    """
    if record_size not in _NAME_BYTES:
        raise ValueError(f"record_size must be {PLAYER_RECORD_SIZE} (players) or {TOURNAMENT_RECORD_SIZE} (tournaments)")
    records = []
    for name in names:
        try:
            raw = name.encode("latin-1")
        except UnicodeEncodeError:
            raise ValueError(f"WTHOR name {name!r} has a character Latin-1 cannot write") from None
        if len(raw) > _NAME_BYTES[record_size] or b"\0" in raw:
            raise ValueError(f"WTHOR name {name!r} must be at most {_NAME_BYTES[record_size]} bytes, without NUL")
        records.append(raw.ljust(record_size, b"\0"))
    return _header_bytes(0, len(records), 0, 0, created) + b"".join(records)
