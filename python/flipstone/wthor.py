"""WTHOR databases: the binary archive files of tournament games.

A file is a 16-byte header, then fixed-size records. Game files (.wtb) hold
68-byte game records; player (.JOU) and tournament (.TRN) files hold
zero-padded Latin-1 names that the game records refer to by number.
"""

import os
import struct
from collections.abc import Iterator
from dataclasses import dataclass
from typing import IO, Final

from .move import Move
from .position import Position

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

type Source = str | os.PathLike[str] | bytes | IO[bytes]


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


def _read(source: Source) -> bytes:
    if isinstance(source, bytes):
        return source
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as file:
            return file.read()
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, bytes):
            raise ValueError("a WTHOR file must be opened in binary mode")
        return data
    raise ValueError(f"a WTHOR source is a path, bytes or a binary file, not {type(source).__name__}")


def _records(data: bytes, count: int, size: int, kind: str) -> Iterator[tuple[int, bytes]]:
    """The header's `count` records of `size` bytes, numbered from 1."""
    body = len(data) - HEADER_SIZE
    for number in range(1, count + 1):
        start = HEADER_SIZE + (number - 1) * size
        record = data[start : start + size]
        if len(record) < size:
            raise ValueError(
                f"WTHOR {kind} record {number} of {count} is truncated: {len(record)} of {size} bytes"
            )
        yield number, record
    extra = body - count * size
    if extra > 0:
        raise ValueError(
            f"WTHOR file is corrupt: {extra} bytes after its last {kind} record {count} (the header's count)"
        )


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


def read_header(source: Source) -> WthorHeader:
    """The header of a WTHOR file (a path, bytes or a binary file)."""
    return WthorHeader.unpack(_read(source))


def read_games(source: Source) -> Iterator[WthorGame]:
    """The games of a WTHOR game file (.wtb), one by one in file order.

    A truncated or corrupt file is a ValueError naming the record at fault,
    raised when iteration reaches it.
    """
    data = _read(source)
    header = WthorHeader.unpack(data)
    if header.board_size not in _EIGHT_BY_EIGHT:
        raise ValueError(f"WTHOR file is for a {header.board_size}x{header.board_size} board; only 8x8 is read")
    for number, record in _records(data, header.games, GAME_RECORD_SIZE, "game"):
        tournament, black, white, discs, theoretical, raw = _GAME.unpack(record)
        yield WthorGame(number, tournament, black, white, discs, theoretical, header.year, _moves(number, raw))


def _read_names(source: Source, size: int, kind: str) -> tuple[str, ...]:
    data = _read(source)
    header = WthorHeader.unpack(data)
    return tuple(
        record.split(b"\0", 1)[0].decode("latin-1") for _, record in _records(data, header.names, size, kind)
    )


def read_players(source: Source) -> tuple[str, ...]:
    """Player names of a .JOU file; a game's player numbers index it: ``players[game.black_player]``."""
    return _read_names(source, PLAYER_RECORD_SIZE, "player")


def read_tournaments(source: Source) -> tuple[str, ...]:
    """Tournament names of a .TRN file; a game's tournament number indexes it."""
    return _read_names(source, TOURNAMENT_RECORD_SIZE, "tournament")
