"""Labels and the per-phase least-squares fit of the pattern weights.

Phases are fitted from the last (fewest empty cells) to the first. A
position within the solver's reach is labelled by its exact score; an
earlier one by the value of the position its own game reached one phase
later: that position's exact score where it has one, otherwise what the
weights already fitted for its phase say of it (so each phase learns from
the one after it). A game that ended first gives its final margin.
"""

from collections.abc import Sequence
from dataclasses import dataclass
from functools import cache

import numpy as np
import numpy.typing as npt
from scipy.sparse import csr_matrix, vstack  # type: ignore[import-untyped]
from scipy.sparse.linalg import lsmr  # type: ignore[import-untyped]

from .. import _core
from .selfplay import GameRecord

__all__ = [
    "HELD_OUT_EVERY", "Dataset", "PhaseError", "dataset", "distinct", "fit_phase", "joined", "merged", "symmetric",
]

U64 = npt.NDArray[np.uint64]
F64 = npt.NDArray[np.float64]
I64 = npt.NDArray[np.int64]

_INSTANCES = _core.PATTERN_INSTANCES
_PHASE_SIZE = _core.PATTERN_PHASE_SIZE
_MOBILITY = _core.PATTERN_TABLE_SIZE
_BIAS = _core.PATTERN_TABLE_SIZE + 1
_WEIGHT_LIMIT = 2**15 - 1
HELD_OUT_EVERY = 10
"""Every tenth game of a run is held out of the fit and measures it."""
FIT_ITERATIONS = 100
"""Iterations of the solver: on held-out positions more were no better, and they cost time."""


@dataclass(frozen=True, slots=True)
class Dataset:
    """Every recorded position of a run, games one after another."""

    black: U64
    white: U64
    empties: I64
    game: I64
    exact: F64
    """Exact final margin, NaN where not solved."""
    later: I64
    """The position one phase later in the same game, -1 if the game ended first."""
    final: F64
    """The final margin of the position's game as played."""
    turn: I64
    held_out: npt.NDArray[np.bool_]
    """Of a held-out game: never fitted on, nor is any position equal to one of them under the symmetries."""

    @property
    def phase(self) -> I64:
        return np.minimum(self.empties // _core.PATTERN_PHASE_EMPTIES, _core.PATTERN_PHASES - 1)


def dataset(games: Sequence[GameRecord]) -> Dataset:
    """The positions of `games`, each tied to its position one phase later; every tenth game held out."""
    black: list[int] = []
    white: list[int] = []
    turn: list[int] = []
    held: list[bool] = []
    exact: list[float] = []
    game: list[int] = []
    final: list[float] = []
    later: list[int] = []
    for number, record in enumerate(games):
        start = len(black)
        counts = [64 - (b | w).bit_count() for b, w in zip(record.black, record.white, strict=True)]
        follow = start
        for i, count in enumerate(counts):
            follow = max(follow, start + i)
            while follow - start < len(counts) and counts[follow - start] > count - _core.PATTERN_PHASE_EMPTIES:
                follow += 1
            later.append(follow if follow - start < len(counts) else -1)
        black += record.black
        white += record.white
        turn += record.turn
        held += [number % HELD_OUT_EVERY == HELD_OUT_EVERY - 1] * len(counts)
        exact += record.exact
        game += [number] * len(counts)
        final += [record.final_margin] * len(counts)
    masks = np.array(black, dtype=np.uint64), np.array(white, dtype=np.uint64)
    empties = 64 - np.bitwise_count(masks[0] | masks[1]).astype(np.int64)
    return Dataset(
        masks[0],
        masks[1],
        empties,
        np.array(game, dtype=np.int64),
        np.array(exact, dtype=np.float64),
        np.array(later, dtype=np.int64),
        np.array(final, dtype=np.float64),
        np.array(turn, dtype=np.int64),
        np.array(held, dtype=np.bool_),
    )


def joined(parts: Sequence[Dataset]) -> Dataset:
    """The datasets of several runs as one, their games and their links to later positions renumbered."""
    games = np.cumsum([0] + [int(d.game.max()) + 1 if len(d.game) else 0 for d in parts])
    rows = np.cumsum([0] + [len(d.game) for d in parts])
    later = [np.where(d.later >= 0, d.later + first, -1) for d, first in zip(parts, rows.tolist(), strict=False)]
    return Dataset(
        np.concatenate([d.black for d in parts]),
        np.concatenate([d.white for d in parts]),
        np.concatenate([d.empties for d in parts]),
        np.concatenate([d.game + first for d, first in zip(parts, games.tolist(), strict=False)]),
        np.concatenate([d.exact for d in parts]),
        np.concatenate(later),
        np.concatenate([d.final for d in parts]),
        np.concatenate([d.turn for d in parts]),
        np.concatenate([d.held_out for d in parts]),
    )


def distinct(data: Dataset) -> I64:
    """For each position a number shared by exactly the positions equal to it under the board's symmetries."""
    blacks, whites = symmetric(data.black, 8), symmetric(data.white, 8)
    black, white = blacks[0], whites[0]
    for b, w in zip(blacks[1:], whites[1:], strict=True):
        less = (b < black) | ((b == black) & (w < white))
        black, white = np.where(less, b, black), np.where(less, w, white)
    keys = np.stack([black, white, data.turn.astype(np.uint64)], axis=1)
    inverse: I64 = np.unique(keys, axis=0, return_inverse=True)[1].ravel().astype(np.int64)
    return inverse


def merged(rows: I64, keys: I64, labels: F64) -> tuple[I64, F64]:
    """One row of each distinct position among `rows`, with the mean of their labels."""
    _, first, inverse = np.unique(keys[rows], return_index=True, return_inverse=True)
    means = np.bincount(inverse, weights=labels[rows]) / np.bincount(inverse)
    return rows[first], means


def _flip_rows(b: U64) -> U64:
    return b.byteswap()


def _mirror_columns(b: U64) -> U64:
    for shift, mask in ((1, 0x5555555555555555), (2, 0x3333333333333333), (4, 0x0F0F0F0F0F0F0F0F)):
        s, m = np.uint64(shift), np.uint64(mask)
        # The functions, not the operators: numpy's stubs type `|` and `^` of
        # two integer arrays as a bool array.
        b = np.bitwise_or((b >> s) & m, (b & m) << s)
    return b


def _transpose(b: U64) -> U64:
    for shift, mask in ((7, 0x00AA00AA00AA00AA), (14, 0x0000CCCC0000CCCC), (28, 0x00000000F0F0F0F0)):
        s, m = np.uint64(shift), np.uint64(mask)
        t = (b ^ (b >> s)) & m
        b = np.bitwise_xor(np.bitwise_xor(b, t), t << s)
    return b


def symmetric(b: U64, count: int) -> list[U64]:
    """`b` under the first `count` (1, 2, 4 or 8) symmetries of the board."""
    out = [b, _flip_rows(b), _mirror_columns(b), _flip_rows(_mirror_columns(b))]
    out += [_transpose(x) for x in out]
    return out[:count]


def _design(black: U64, white: U64) -> csr_matrix:
    indexes, mobility = _core.pattern_features(black, white)
    n = len(black)
    columns = np.concatenate([indexes, np.full((n, 1), _MOBILITY), np.full((n, 1), _BIAS)], axis=1)
    values = np.ones(columns.shape, dtype=np.float64)
    values[:, _INSTANCES] = mobility
    pointers = np.arange(0, columns.size + 1, _INSTANCES + 2)
    return csr_matrix((values.ravel(), columns.ravel(), pointers), shape=(n, _PHASE_SIZE))


def _symmetric_cell(cell: int, symmetry: int) -> int:
    # The engine's numbering: bit 1 mirrors the columns, 2 flips the rows, 4 transposes.
    x, y = cell % 8, cell // 8
    if symmetry & 1:
        x = 7 - x
    if symmetry & 2:
        y = 7 - y
    if symmetry & 4:
        x, y = y, x
    return y * 8 + x


@cache
def _orbit_representatives(mask: int) -> npt.NDArray[np.int64]:
    """For each index of a pattern's table, the least index a symmetry that maps the pattern onto itself gives it."""
    cells = [c for c in range(64) if mask >> c & 1]
    n = len(cells)
    digits = (np.arange(3**n)[:, None] // 3 ** np.arange(n)) % 3
    least = np.arange(3**n)
    for symmetry in range(8):
        moved = [_symmetric_cell(c, symmetry) for c in cells]
        if sorted(moved) != cells:
            continue
        places = 3 ** np.array([cells.index(c) for c in moved])
        least = np.minimum(least, digits @ places)
    return least


def _symmetrised(weights: F64) -> F64:
    """Each pattern's table made the same for configurations that a symmetry of the pattern's cells exchanges.

    Those configurations are one pattern instance read in two orders, so
    with equal weights a position and its mirror images get the same value.
    The orbit's mean, then the representative's value everywhere in the orbit.
    """
    out = weights.copy()
    for p, mask in enumerate(_core.PATTERN_MASKS):
        start = _core.PATTERN_OFFSETS[p]
        table = weights[start : _core.PATTERN_OFFSETS[p + 1]]
        least = _orbit_representatives(mask)
        means = np.bincount(least, weights=table, minlength=len(table)) / np.maximum(
            np.bincount(least, minlength=len(table)), 1
        )
        out[start : _core.PATTERN_OFFSETS[p + 1]] = means[least]
    return out


def fit_phase(
    black: U64, white: U64, labels: F64, symmetries: int, damp: float, prior: F64 | None = None
) -> tuple[npt.NDArray[np.int16], F64]:
    """One phase's weights in 1/64 discs, and in discs: ridge regression of `labels` on the patterns (scipy's lsmr).

    Every position also counts under `symmetries` of the board's symmetries,
    with its own label, so every image of a pattern learns from it; the tables
    are then made symmetric, so the board's symmetries keep the value. The
    damping pulls the weights towards `prior` (in discs; zero if None).
    """
    blacks = symmetric(black, symmetries)
    whites = symmetric(white, symmetries)
    design = vstack([_design(b, w) for b, w in zip(blacks, whites, strict=True)]).tocsr()
    target = np.tile(labels, symmetries)
    solution = _symmetrised(lsmr(design, target, damp=damp, maxiter=FIT_ITERATIONS, x0=prior)[0])
    scaled = np.rint(solution * _core.PATTERN_SCALE)
    clipped: npt.NDArray[np.int16] = np.clip(scaled, -_WEIGHT_LIMIT, _WEIGHT_LIMIT).astype(np.int16)
    return clipped, solution


@dataclass(frozen=True, slots=True)
class PhaseError:
    """Held-out mean absolute error of one phase, in discs."""

    phase: int
    positions: int
    exact: bool
    """The labels are all exact scores (else some rest on later phases' weights)."""
    pattern: float
    classic: float
    """The classic evaluation scaled to discs by a least-squares line fitted on the training positions."""
    solved: int
    """Held-out positions with an exact score."""
    against_exact: float
    """The learned evaluation's mean absolute error on those, against their exact scores; NaN if none."""
