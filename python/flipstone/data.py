"""Training data: positions from games or self-play, labelled by the game search, in numpy .npz files.

    >>> games = self_play(4, seed=1)
    >>> data = label(games, depth=2)
    >>> len(data) == len(games.boards), sorted(set(data.game.tolist()))
    (True, [0, 1, 2, 3])
    >>> import io
    >>> buffer = io.BytesIO()
    >>> save(buffer, data)
    >>> _ = buffer.seek(0)
    >>> bool((load(buffer).value == data.value).all())
    True

A file holds one array a field, one item a position (`np.load` reads it as
well as `load` does):

- ``black``, ``white`` (uint64): disc masks, bit row * 8 + column
- ``turn`` (uint8): side to move, 1 black, 2 white
- ``value`` (float64): the game search's value, black's point of view (a finished game: its margin, the empty squares to the winner, plus or minus 100000)
- ``best`` (uint8): its first best move: a cell, 64 the pass, 255 none (game over)
- ``moves`` (uint64): mask of every move of that value
- ``depth`` (int32): depth of the search's deepest completed iteration
- ``exact`` (bool): the value is the game's result under perfect play
- ``game`` (int32): which game the position is from, -1 for none
- ``ply`` (int16): plies from the game's start (forced passes count), -1 for none
- ``outcome`` (int8): black's discs less white's at the game's end, 0 for none
- ``version`` (int64, one item): the layout, FORMAT_VERSION
- ``source`` (str, one item, may be absent): how the data was made

A position no search was recorded for has ``value`` NaN, ``depth`` 0,
``best`` 255 and ``moves`` 0 (the training pipeline's games keep only the
solver's values). `load` reads no pickles, and refuses a file of other
dtypes, a cut or damaged one, with a one-line ValueError.
"""

import os
from collections.abc import Callable, Iterable
from dataclasses import dataclass
from typing import IO, Any, Final

from ._extras import need

need("numpy", "numpy", "flipstone.data")

import numpy as np  # noqa: E402
import numpy.typing as npt  # noqa: E402

from .boards import NO_MOVE, PASS, Boards  # noqa: E402
from .npz import read_npz  # noqa: E402
from .position import Position  # noqa: E402

__all__ = ["FORMAT_VERSION", "GamePositions", "TrainingData", "game_positions", "label", "load", "save", "self_play"]

FORMAT_VERSION: Final = 1
_FIELDS: Final = ("value", "best", "moves", "depth", "exact", "game", "ply", "outcome")
_DTYPES: Final = {
    "black": np.uint64, "white": np.uint64, "turn": np.uint8, "value": np.float64, "best": np.uint8,
    "moves": np.uint64, "depth": np.int32, "exact": np.bool_, "game": np.int32, "ply": np.int16, "outcome": np.int8,
}
_MARGIN: Final = 64


@dataclass(frozen=True, slots=True)
class GamePositions:
    """Every position of some games: the boards, and for each its game, its ply and that game's final margin."""

    boards: Boards
    game: npt.NDArray[np.int32]
    ply: npt.NDArray[np.int16]
    outcome: npt.NDArray[np.int8]


@dataclass(frozen=True, slots=True)
class TrainingData:
    """Positions with their search results; the fields of a file (see the module's table)."""

    boards: Boards
    value: npt.NDArray[np.float64]
    best: npt.NDArray[np.uint8]
    moves: npt.NDArray[np.uint64]
    depth: npt.NDArray[np.int32]
    exact: npt.NDArray[np.bool_]
    game: npt.NDArray[np.int32]
    ply: npt.NDArray[np.int16]
    outcome: npt.NDArray[np.int8]
    source: str = ""
    """How the data was made, free text (the training pipeline's is JSON)."""

    def __len__(self) -> int:
        return len(self.boards)


def game_positions(games: Iterable[Position]) -> GamePositions:
    """Every position of each game, from its `root()` through its `plies`: a game is its last `Position`.

    `flipstone.read_games` gives games in this form (`Game.position`), as
    does the last of a WTHOR game's `positions()`. The outcome is the last
    position's margin, whether or not that game was played to its end.
    """
    positions: list[Position] = []
    game: list[int] = []
    ply: list[int] = []
    outcome: list[int] = []
    for index, last in enumerate(games):
        if not isinstance(last, Position):
            raise ValueError(f"game {index} is {type(last).__name__}, not a Position")
        position = last.root()
        line = [position]
        for move in last.plies:
            position = position.pass_turn() if move is None else position.play(move)
            line.append(position)
        positions += line
        game += [index] * len(line)
        ply += range(len(line))
        outcome += [last.margin()] * len(line)
    return GamePositions(
        Boards.from_positions(positions),
        np.array(game, np.int32),
        np.array(ply, np.int16),
        np.array(outcome, np.int8),
    )


def self_play(
    games: int, seed: int, *, depth: int | None = None, random_plies: int = 8, threads: int = 1
) -> GamePositions:
    """`games` games from the start position, every position of each kept, all played at once.

    The first `random_plies` plies of each game are uniformly random (from
    `seed`), so games differ; after them each side plays the game search's
    first best move at `depth`, or random moves again when `depth` is None.
    The same arguments give the same games, whatever `threads`.
    """
    boards = Boards.start(games)
    rows = np.arange(games, dtype=np.int32)
    seen: list[tuple[Boards, npt.NDArray[np.int32], int]] = []
    outcome = np.zeros(games, np.int8)
    ply = 0
    while len(boards):
        seen.append((boards, rows, ply))
        outcome[rows] = boards.margins()
        playing = ~boards.is_over()
        boards, rows = boards[playing], rows[playing]
        if not len(boards):
            break
        if depth is None or ply < random_plies:
            moves = boards.random_moves(seed + ply)
        else:
            moves = boards.search(depth, threads=threads, evaluation="classic").best
        boards = boards.play(moves)
        ply += 1
    game = np.concatenate([rs for _, rs, _ in seen]) if seen else np.zeros(0, np.int32)
    return GamePositions(
        _concatenate([b for b, _, _ in seen]),
        game.astype(np.int32),
        np.concatenate([np.full(len(rs), p, np.int16) for _, rs, p in seen]) if seen else np.zeros(0, np.int16),
        outcome[game],
    )


def label(
    positions: GamePositions | Boards, *, depth: int | None = None, nodes: int | None = None, threads: int = 1
) -> TrainingData:
    """The game search (classic evaluation) of every position at `depth` or within `nodes` (`Boards.search`), over `threads`."""
    if isinstance(positions, Boards):
        n = len(positions)
        positions = GamePositions(
            positions, np.full(n, -1, np.int32), np.full(n, -1, np.int16), np.zeros(n, np.int8)
        )
    found = positions.boards.search(depth, nodes=nodes, threads=threads, evaluation="classic")
    return TrainingData(
        positions.boards,
        found.value,
        found.best,
        found.moves,
        found.depth,
        found.exact,
        positions.game,
        positions.ply,
        positions.outcome,
    )


def save(file: str | os.PathLike[str] | IO[bytes], data: TrainingData) -> None:
    """Writes `data` as a compressed .npz file of the module's fields, to `file` as named (no suffix added)."""
    arrays: dict[str, Any] = {name: getattr(data, name) for name in _FIELDS}
    if not isinstance(file, (str, os.PathLike)):
        _write(file, data, arrays)
        return
    with open(file, "wb") as stream:
        _write(stream, data, arrays)


def _write(stream: IO[bytes], data: TrainingData, arrays: dict[str, Any]) -> None:
    np.savez_compressed(
        stream,
        black=data.boards.black,
        white=data.boards.white,
        turn=data.boards.turn,
        version=np.array(FORMAT_VERSION),
        source=np.array(data.source),
        **arrays,
    )


def load(file: str | os.PathLike[str] | IO[bytes]) -> TrainingData:
    """Reads a file that `save` wrote; ValueError, naming the file, for anything else (see the module's docstring)."""
    name = os.fspath(file) if isinstance(file, (str, os.PathLike)) else "training data"
    stored = read_npz(file, str(name))

    def fault(why: str) -> ValueError:
        return ValueError(f"{name}: {why}")

    missing = [f for f in ("black", "white", "turn", "version", *_FIELDS) if f not in stored]
    if missing:
        raise fault(f"not a training data file: no {', '.join(missing)}")
    version = stored["version"]
    if version.shape != () or version.dtype.kind not in "iu":
        raise fault(f"version is {version.dtype} of shape {version.shape}, not one integer")
    if int(version) != FORMAT_VERSION:
        raise fault(f"training data layout {int(version)}; this version reads {FORMAT_VERSION}")
    for field, dtype in _DTYPES.items():
        array = stored[field]
        if array.dtype != dtype or array.ndim != 1:
            raise fault(f"field {field} is {array.dtype} of shape {array.shape}, not 1-dimensional {np.dtype(dtype)}")
    source = stored.get("source", np.array(""))
    if source.shape != () or source.dtype.kind != "U":
        raise fault(f"source is {source.dtype} of shape {source.shape}, not one text")
    try:
        boards = Boards(stored["black"], stored["white"], stored["turn"])
    except ValueError as e:
        raise fault(str(e)) from None
    fields = {f: stored[f] for f in _FIELDS}
    for field, array in fields.items():
        if array.shape != (len(boards),):
            raise fault(f"field {field} has shape {array.shape} for {len(boards)} positions")
    _refuse_outside(fault, "best", (fields["best"] > PASS) & (fields["best"] != NO_MOVE), "a cell, 64 or 255")
    _refuse_outside(fault, "outcome", np.abs(fields["outcome"].astype(np.int64)) > _MARGIN, "-64 to 64")
    return TrainingData(boards, **fields, source=str(source[()]))


def _refuse_outside(fault: Callable[[str], ValueError], field: str, bad: npt.NDArray[np.bool_], allowed: str) -> None:
    if bad.any():
        row = int(np.argmax(bad))
        raise fault(f"row {row}: {field} is not {allowed}")


def _concatenate(parts: list[Boards]) -> Boards:
    if not parts:
        return Boards.start(0)
    return Boards(
        np.concatenate([b.black for b in parts]),
        np.concatenate([b.white for b in parts]),
        np.concatenate([b.turn for b in parts]),
    )

