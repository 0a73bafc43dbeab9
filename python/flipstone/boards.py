"""Many positions at once, as numpy arrays: for programs that learn to play.

A `Boards` is N positions held as three arrays of N: black's and white's disc
masks (`uint64`, bit row * 8 + column) and the side to move (`uint8`, 1 black,
2 white). Every operation is one call that loops in C++ without the
interpreter's lock and returns numpy arrays or a new `Boards`; a move is a cell
0 to 63, and 64 is the pass, which only a side without a legal move may play.

    >>> boards = Boards.start(2)
    >>> boards.legal_moves().sum(axis=1)
    array([4, 4])
    >>> after = boards.play([19, 37])
    >>> [p.transcript() for p in after.positions()], after.counts().tolist()
    (['', ''], [[4, 1], [4, 1]])
    >>> ended = boards.playout(seed=7)
    >>> bool(ended.is_over().all())
    True
"""

import threading
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any, Final

from ._extras import need

need("numpy", "numpy", "flipstone.Boards")

import numpy as np  # noqa: E402
import numpy.typing as npt  # noqa: E402

from . import _core  # noqa: E402
from .limits import DEFAULT_TABLE_BYTES, MAX_THREADS, Limits, limits_of, thread_count  # noqa: E402
from .move import Move  # noqa: E402
from .notation import SIDE_NAMES  # noqa: E402
from .position import Position, PositionMasks  # noqa: E402
from .searches import Evaluation, leaf_weights  # noqa: E402

__all__ = [
    "NO_MOVE",
    "PASS",
    "PLANES",
    "MAX_PLIES",
    "MAX_THREADS",
    "SYMMETRY_INVERSE",
    "Boards",
    "BoardsSearch",
    "symmetry_cells",
    "transform_masks",
    "transform_moves",
]

PASS: Final = 64
"""The move code of a pass."""
NO_MOVE: Final = 255
"""The move code of no move at all: the game is over (or a record has ended)."""
PLANES: Final = ("own discs", "opponent's discs", "legal moves", "black to move")
"""What the planes of `Boards.planes` hold, in order."""
SYMMETRY_INVERSE: Final = (0, 1, 2, 3, 4, 6, 5, 7)
"""SYMMETRY_INVERSE[k] undoes symmetry k."""
MAX_PLIES: Final = 128
"""Columns of a playout's record: no game has more plies (at most 62 moves, and no more forced passes than moves)."""

_START_BLACK: Final = (1 << 28) | (1 << 35)
_START_WHITE: Final = (1 << 27) | (1 << 36)
_NO_DEPTH_LIMIT: Final = 2**31 - 1
_ALL: Final = 2**64 - 1


U64 = npt.NDArray[np.uint64]
U8 = npt.NDArray[np.uint8]


def _masks(name: str, value: object) -> U64:
    array = np.asarray(value)
    if array.dtype != np.uint64 or array.ndim != 1:
        raise ValueError(
            f"{name} must be a 1-dimensional uint64 array of disc masks; got {array.dtype} of shape {array.shape}"
        )
    return np.ascontiguousarray(array)


def _small_ints(
    name: str, value: object, count: int, dtype: type[np.generic], least: int, most: int
) -> npt.NDArray[Any]:
    """An integer array of `count` items from least to most, in `dtype`; ValueError naming the first bad row."""
    array = np.asarray(value)
    if (array.dtype.kind not in "iu" and array.size) or array.ndim != 1:
        raise ValueError(f"{name} must be a 1-dimensional integer array; got {array.dtype} of shape {array.shape}")
    if len(array) != count:
        raise ValueError(f"{name} has {len(array)} items for {count} boards")
    bad = (array < least) | (array > most)
    if bad.any():
        row = int(np.argmax(bad))
        raise ValueError(f"row {row}: {name} {array[row]} is not {least} to {most}")
    return np.ascontiguousarray(array, dtype=dtype)


def _refuse_turns(turn: npt.NDArray[Any]) -> None:
    bad = (turn < 1) | (turn > 2)
    if bad.any():
        row = int(np.argmax(bad))
        raise ValueError(f"row {row}: turn is {turn[row]}, not 1 (black) or 2 (white)")


def _symmetries(symmetry: object, count: int) -> U8:
    if isinstance(symmetry, (int, np.integer)) and not isinstance(symmetry, bool):
        if not 0 <= symmetry <= 7:
            raise ValueError(f"symmetry must be 0 to 7; got {symmetry}")
        return np.full(1, symmetry, dtype=np.uint8)
    return _small_ints("symmetry", symmetry, count, np.uint8, 0, 7)


def _count(name: str, value: object, least: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}; got {value}")
    return int(value)


def _readonly[T: np.generic](array: npt.NDArray[T]) -> npt.NDArray[T]:
    view = array.view()
    view.flags.writeable = False
    return view


@dataclass(frozen=True, slots=True)
class BoardsSearch:
    """What `Boards.search` found, one item a board.

    `value`: black's point of view, as `flipstone.search` gives it (a finished
    game is its margin, the empty squares to the winner, plus or minus 100000). `best`: the first best
    move in search order, PASS when the side to move must pass, NO_MOVE when
    the game is over. `moves`: a mask of every move whose value equals
    `value`. `depth`: of the deepest completed iteration. `nodes`: nodes
    searched. `exact`: no depth limit touched the value.
    """

    value: npt.NDArray[np.float64]
    best: U8
    moves: U64
    depth: npt.NDArray[np.int32]
    nodes: U64
    exact: npt.NDArray[np.bool_]


class Boards:
    """N positions: `black` and `white` disc masks (uint64) and `turn` (uint8, 1 or 2), N of each.

    The arrays are read as they are when they are 1-dimensional and
    C-contiguous with those dtypes, and copied only otherwise; so change no
    array a `Boards` was made from. `black`, `white` and `turn` are read-only
    views. A board whose discs overlap or whose turn is not 1 or 2 is a
    ValueError naming its row.
    """

    __slots__ = ("_black", "_white", "_turn")

    _black: U64
    _white: U64
    _turn: U8

    def __init__(self, black: npt.ArrayLike, white: npt.ArrayLike, turn: npt.ArrayLike) -> None:
        b, w = _masks("black", black), _masks("white", white)
        if len(w) != len(b):
            raise ValueError(f"white has {len(w)} masks for {len(b)} black masks")
        t = np.asarray(turn)
        if (t.dtype.kind not in "iu" and t.size) or t.ndim != 1:
            raise ValueError(f"turn must be a 1-dimensional integer array; got {t.dtype} of shape {t.shape}")
        if len(t) != len(b):
            raise ValueError(f"turn has {len(t)} items for {len(b)} boards")
        if t.dtype != np.uint8:
            _refuse_turns(t)
            t = t.astype(np.uint8)
        t = np.ascontiguousarray(t)
        row, fault = _core.boards_check(b, w, t)
        if fault == 2:
            _refuse_turns(t)
        if row >= 0:
            cell = Move.from_cell(int(b[row] & w[row]).bit_length() - 1)
            raise ValueError(f"row {row}: black and white discs overlap on {cell}")
        self._black, self._white, self._turn = b, w, t

    @classmethod
    def _of(cls, black: U64, white: U64, turn: U8) -> "Boards":
        boards = object.__new__(cls)
        boards._black, boards._white, boards._turn = black, white, turn
        return boards

    # --- building and views --------------------------------------------------

    @classmethod
    def start(cls, count: int) -> "Boards":
        """`count` start positions, black to move."""
        n = _count("count", count, 0)
        return cls._of(
            np.full(n, _START_BLACK, np.uint64), np.full(n, _START_WHITE, np.uint64), np.full(n, 1, np.uint8)
        )

    @classmethod
    def from_positions(cls, positions: Iterable[PositionMasks]) -> "Boards":
        """The boards of positions (anything with `black`, `white` and `turn`, such as `Position`)."""
        items = list(positions)
        try:
            black = [p.black for p in items]
            white = [p.white for p in items]
            turn = [p.turn for p in items]
        except AttributeError:
            row = next(i for i, p in enumerate(items) if not all(hasattr(p, a) for a in ("black", "white", "turn")))
            raise ValueError(f"row {row}: {type(items[row]).__name__} has no black, white and turn") from None
        for name, masks in (("black", black), ("white", white)):
            for row, mask in enumerate(masks):
                if isinstance(mask, bool) or not isinstance(mask, (int, np.integer)) or not 0 <= mask <= _ALL:
                    raise ValueError(f"row {row}: {name} is not a 64-bit disc mask: {mask!r}")
        return cls(np.array(black, dtype=np.uint64), np.array(white, dtype=np.uint64), np.array(turn))

    @classmethod
    def from_codes(cls, codes: npt.ArrayLike, turn: npt.ArrayLike | int = 1) -> "Boards":
        """The boards of an (N, 8, 8) array of cell codes (0 empty, 1 black, 2 white), row 1 first.

        `turn` is one side for all boards or one a board.
        """
        cells = np.asarray(codes)
        if cells.dtype.kind not in "iu" or cells.ndim != 3 or cells.shape[1:] != (8, 8):
            raise ValueError(f"codes must be an (N, 8, 8) integer array; got {cells.dtype} of shape {cells.shape}")
        bad = ((cells < 0) | (cells > 2)).reshape(len(cells), 64)
        if bad.any():
            row, cell = divmod(int(np.argmax(bad)), 64)
            raise ValueError(f"row {row}: cell {Move.from_cell(cell)} is {cells[row].flat[cell]}, not 0, 1 or 2")
        sides = np.full(len(cells), turn) if isinstance(turn, (int, np.integer)) else turn
        return cls(_pack(cells == 1), _pack(cells == 2), sides)

    @property
    def black(self) -> U64:
        """Black's disc masks."""
        return _readonly(self._black)

    @property
    def white(self) -> U64:
        """White's disc masks."""
        return _readonly(self._white)

    @property
    def turn(self) -> U8:
        """The sides to move, 1 (black) or 2 (white)."""
        return _readonly(self._turn)

    def __len__(self) -> int:
        return len(self._black)

    def __getitem__(self, index: int | slice | npt.NDArray[np.integer[Any] | np.bool_] | list[int]) -> "Boards":
        """The boards at an index, a slice, an index array or a boolean mask; an int gives a batch of one."""
        if isinstance(index, (int, np.integer)) and not isinstance(index, bool):
            if not -len(self) <= index < len(self):
                raise IndexError(f"board {index} of {len(self)}")
            start = int(index) % len(self)
            index = slice(start, start + 1)
        black = self._black[index]
        if black.ndim != 1:
            # None, a 0-d boolean or a 2-d index array adds an axis: no longer N boards.
            raise ValueError(
                f"boards are indexed by an int, a slice, a 1-dimensional index array or boolean mask; "
                f"{index!r} gives shape {black.shape}"
            )
        return Boards._of(
            np.ascontiguousarray(black),
            np.ascontiguousarray(self._white[index]),
            np.ascontiguousarray(self._turn[index]),
        )

    def __repr__(self) -> str:
        return f"<Boards of {len(self)} positions>"

    def positions(self) -> list[Position]:
        """Each board as a `Position` (without history)."""
        return [
            Position.from_masks(b, w, t)
            for b, w, t in zip(self._black.tolist(), self._white.tolist(), self._turn.tolist(), strict=True)
        ]

    def codes(self) -> npt.NDArray[np.int8]:
        """The boards as an (N, 8, 8) array of cell codes: 0 empty, 1 black, 2 white; row 1 first."""
        black = _core.mask_cells(self._black).view(np.int8)
        white = _core.mask_cells(self._white).view(np.int8)
        return (black + 2 * white).reshape(len(self), 8, 8)

    # --- the rules -------------------------------------------------------------

    def legal_masks(self) -> U64:
        """The legal moves of each side to move, as masks."""
        return _core.boards_legal(self._black, self._white, self._turn)

    def legal_moves(self) -> npt.NDArray[np.bool_]:
        """(N, 64) booleans: True at each legal move of the side to move, cell row * 8 + column."""
        return _core.mask_cells(self.legal_masks())

    def must_pass(self) -> npt.NDArray[np.bool_]:
        """True where the side to move has no legal move and the other side has one: 64 (PASS) is its move."""
        found: npt.NDArray[np.bool_] = _core.boards_states(self._black, self._white, self._turn) == 1
        return found

    def is_over(self) -> npt.NDArray[np.bool_]:
        """True where neither side has a legal move."""
        found: npt.NDArray[np.bool_] = _core.boards_states(self._black, self._white, self._turn) == 2
        return found

    def play(self, moves: npt.ArrayLike) -> "Boards":
        """The boards after one move each: a cell 0 to 63, or 64 (PASS) where the pass is forced.

        A move that cannot be played is a ValueError naming the first such row.
        """
        cells = np.asarray(moves)
        if (cells.dtype.kind not in "iu" and cells.size) or cells.shape != (len(self),):
            raise ValueError(f"moves must be {len(self)} integers; got {cells.dtype} of shape {cells.shape}")
        (black, white, turn), row, fault = _core.boards_play(
            self._black, self._white, self._turn, np.ascontiguousarray(cells, dtype=np.int64)
        )
        if row >= 0:
            raise ValueError(f"row {row}: {self._refusal(row, int(cells[row]), fault)}")
        return Boards._of(black, white, turn)

    def _refusal(self, row: int, move: int, fault: int) -> str:
        side = SIDE_NAMES[int(self._turn[row])]
        if fault == 1:
            return f"move {move} is not a cell 0 to 63 or 64 (the pass)"
        if fault == 4:
            return f"{side} cannot pass: {side} has legal moves"
        name = "the pass" if move == PASS else str(Move.from_cell(move))
        if fault == 6:
            return f"{name} cannot be played: the game is over"
        if fault == 5:
            return f"{name} cannot be played: {side} has no legal move and must pass (64)"
        reason = "the cell is taken" if fault == 2 else "it turns no disc over"
        return f"{name} is not a legal move for {side}: {reason}"

    def counts(self) -> U8:
        """(N, 2): black's and white's discs on each board."""
        return np.stack([np.bitwise_count(self._black), np.bitwise_count(self._white)], axis=1)

    def margins(self) -> npt.NDArray[np.int8]:
        """Black's discs minus white's on each board; on a finished one its result, the empty squares to the winner."""
        black = np.bitwise_count(self._black).astype(np.int8)
        white = np.bitwise_count(self._white).astype(np.int8)
        lead = black - white
        return np.where(self.is_over(), lead + np.sign(lead) * (64 - black - white), lead).astype(np.int8)

    def winners(self) -> npt.NDArray[np.int8]:
        """1 (black) or 2 (white) for the side with more discs once the game is over, 0 for a draw, -1 while it goes on."""
        margins = self.margins()
        result = np.where(margins > 0, 1, np.where(margins < 0, 2, 0)).astype(np.int8)
        result[~self.is_over()] = -1
        return result

    # --- random games ------------------------------------------------------------

    def random_moves(self, seed: int) -> U8:
        """One legal move a board drawn uniformly (PASS where forced, NO_MOVE where the game is over).

        The same seed gives the same moves; each row's draw depends only on the seed and the row.
        """
        return _core.boards_random_moves(self._black, self._white, self._turn, _seed(seed))

    def playout(self, seed: int, *, threads: int | None = 1) -> "Boards":
        """Each board played to the end of its game by uniformly random legal moves and forced passes.

        Each row's game depends only on the seed and the row, never on `threads`
        (0: one a core).
        """
        (black, white, turn), _ = _core.boards_playout(
            self._black, self._white, self._turn, _seed(seed), thread_count(threads), False
        )
        return Boards._of(black, white, turn)

    def playout_plies(self, seed: int, *, threads: int | None = 1) -> tuple["Boards", U8]:
        """As `playout`, with the games: (N, MAX_PLIES) move codes, each ply's cell or PASS, then NO_MOVE to the end."""
        (black, white, turn), plies = _core.boards_playout(
            self._black, self._white, self._turn, _seed(seed), thread_count(threads), True
        )
        assert plies is not None
        return Boards._of(black, white, turn), plies

    # --- learning ----------------------------------------------------------------

    def planes(
        self, dtype: npt.DTypeLike | None = None, *, out: npt.NDArray[Any] | None = None
    ) -> npt.NDArray[Any]:
        """(N, 4, 8, 8) planes for a network, 1 where a cell has what the plane holds and 0 elsewhere:

        0 the side to move's discs, 1 the other side's discs, 2 the legal moves
        of the side to move, 3 all 1 when black is to move (all 0 for white).
        Cell (row, column) of a plane is the board's, row 1 first. `dtype` is
        float32 (the default) or uint8; `out`, a writable C-contiguous array of
        that shape and one of those dtypes, apart from the boards' own arrays,
        is filled and returned instead of a new array.
        """
        if out is None:
            return self.planes(out=np.empty((len(self), 4, 8, 8), dtype=_plane_dtype(dtype)))
        if not isinstance(out, np.ndarray):
            raise ValueError(f"out must be a numpy array, not {type(out).__name__}")
        if dtype is not None and _plane_dtype(dtype) != out.dtype:
            raise ValueError(f"dtype {np.dtype(dtype)} is not out's {out.dtype}")
        if any(np.may_share_memory(out, a) for a in (self._black, self._white, self._turn)):
            raise ValueError("out shares memory with the boards' own arrays, which it would overwrite as it is filled")
        _core.boards_planes(self._black, self._white, self._turn, out)
        return out

    def transform(self, symmetry: int | npt.ArrayLike) -> "Boards":
        """The boards under a symmetry of the square, 0 to 7, one for all or one a board.

        Bits of a symmetry, applied in this order: 1 mirrors the columns (a and
        h change places), 2 flips the rows (1 and 8), 4 transposes (a2 and b1);
        0 is the identity, 3 the half turn, 5 and 6 the quarter turns.
        SYMMETRY_INVERSE[k] undoes k. Moves follow with `transform_moves`.
        """
        black, white, turn = _core.boards_transform(
            self._black, self._white, self._turn, _symmetries(symmetry, len(self))
        )
        return Boards._of(black, white, turn)

    def search(
        self,
        depth: int | None = None,
        *,
        nodes: int | None = None,
        seconds: float | None = None,
        threads: int | None = 1,
        table_bytes: int = DEFAULT_TABLE_BYTES,
        evaluation: Evaluation = "pattern",
        limits: Limits | None = None,
    ) -> BoardsSearch:
        """`flipstone.search` of every board with the same limits and evaluation, the boards shared over `threads`.

        Each board's result is what `flipstone.search(position, depth,
        nodes=nodes, seconds=seconds, table_bytes=table_bytes,
        evaluation=evaluation)` gives for it (its own table, and one thread,
        so the thread count changes nothing but the time). A depth, time or
        node limit is needed. Ctrl-C stops it with KeyboardInterrupt.
        """
        checked = limits_of(limits, depth, seconds, nodes, threads, table_bytes).check_for("game").require_bound()
        result = _core.boards_search(
            self._black,
            self._white,
            self._turn,
            _NO_DEPTH_LIMIT if checked.depth is None else checked.depth,
            checked.engine_seconds,
            checked.engine_nodes,
            checked.table_bytes,
            checked.thread_count,
            _interruptible(),
            leaf_weights(evaluation),
        )
        return BoardsSearch(**result)


def transform_moves(moves: npt.ArrayLike, symmetry: int | npt.ArrayLike) -> npt.NDArray[np.int64]:
    """Move codes under a symmetry (one for all or one a move): cells 0 to 63 move with the board; PASS and others stay.

    >>> transform_moves([19, 64], 3).tolist()   # d3 under the half turn is e6
    [44, 64]
    """
    cells = np.asarray(moves)
    if cells.dtype.kind not in "iu" or cells.ndim != 1:
        raise ValueError(f"moves must be a 1-dimensional integer array; got {cells.dtype} of shape {cells.shape}")
    return _core.cells_transform(np.ascontiguousarray(cells, dtype=np.int64), _symmetries(symmetry, len(cells)))


def transform_masks(masks: npt.ArrayLike, symmetry: int | npt.ArrayLike) -> U64:
    """Masks (of discs or of moves) under a symmetry, one for all or one a mask."""
    array = _masks("masks", masks)
    return _core.masks_transform(array, _symmetries(symmetry, len(array)))


def symmetry_cells() -> npt.NDArray[np.int64]:
    """(8, 64): row k maps each cell to its cell under symmetry k; `policy[:, symmetry_cells()[k]]` moves (N, 64) values along.

    >>> table = symmetry_cells()
    >>> int(table[3, 19]), int(table[SYMMETRY_INVERSE[5], table[5, 19]])
    (44, 19)
    """
    cells = np.arange(64, dtype=np.int64)
    return np.stack([transform_moves(cells, k) for k in range(8)])


def _pack(cells: npt.NDArray[np.bool_]) -> U64:
    """(N, 8, 8) booleans as N masks, bit row * 8 + column."""
    packed = np.packbits(cells.reshape(len(cells), 64), axis=1, bitorder="little")
    return np.ascontiguousarray(packed).view("<u8").astype(np.uint64).reshape(len(cells))


def _plane_dtype(dtype: npt.DTypeLike | None) -> np.dtype[Any]:
    try:
        kind = np.dtype(np.float32 if dtype is None else dtype)
    except TypeError:
        raise ValueError(f"planes are float32 or uint8, not {dtype!r}") from None
    if kind not in (np.float32, np.uint8):
        raise ValueError(f"planes are float32 or uint8, not {kind}")
    return kind


def _seed(seed: object) -> int:
    if isinstance(seed, bool) or not isinstance(seed, (int, np.integer)):
        raise ValueError(f"seed must be an int, not {type(seed).__name__}")
    return int(seed) & _ALL


def _interruptible() -> bool:
    return threading.current_thread() is threading.main_thread()
