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

import numpy as np
import numpy.typing as npt
from scipy.sparse import csr_matrix, vstack  # type: ignore[import-untyped]
from scipy.sparse.linalg import lsmr  # type: ignore[import-untyped]

from .. import _core
from .selfplay import GameRecord

__all__ = ["Dataset", "PhaseError", "dataset", "fit_phase", "symmetric"]

U64 = npt.NDArray[np.uint64]
F64 = npt.NDArray[np.float64]
I64 = npt.NDArray[np.int64]

_INSTANCES = _core.PATTERN_INSTANCES
_PHASE_SIZE = _core.PATTERN_PHASE_SIZE
_MOBILITY = _core.PATTERN_TABLE_SIZE
_BIAS = _core.PATTERN_TABLE_SIZE + 1
_WEIGHT_LIMIT = 2**15 - 1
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

    @property
    def phase(self) -> I64:
        return np.minimum(self.empties // _core.PATTERN_PHASE_EMPTIES, _core.PATTERN_PHASES - 1)


def dataset(games: Sequence[GameRecord]) -> Dataset:
    """The positions of `games`, each tied to its position one phase later."""
    black: list[int] = []
    white: list[int] = []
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
    )


def _flip_rows(b: U64) -> U64:
    return b.byteswap()


def _mirror_columns(b: U64) -> U64:
    for shift, mask in ((1, 0x5555555555555555), (2, 0x3333333333333333), (4, 0x0F0F0F0F0F0F0F0F)):
        s, m = np.uint64(shift), np.uint64(mask)
        # The ufuncs, as numpy's stubs type the operators on uint64 arrays as bool arrays.
        b = np.bitwise_or(np.bitwise_and(np.right_shift(b, s), m), np.left_shift(np.bitwise_and(b, m), s))
    return b


def _transpose(b: U64) -> U64:
    for shift, mask in ((7, 0x00AA00AA00AA00AA), (14, 0x0000CCCC0000CCCC), (28, 0x00000000F0F0F0F0)):
        s, m = np.uint64(shift), np.uint64(mask)
        t = np.bitwise_and(np.bitwise_xor(b, np.right_shift(b, s)), m)
        b = np.bitwise_xor(np.bitwise_xor(b, t), np.left_shift(t, s))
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


def fit_phase(black: U64, white: U64, labels: F64, symmetries: int, damp: float) -> npt.NDArray[np.int16]:
    """One phase's weights in 1/64 discs: ridge regression of `labels` on the patterns (scipy's lsmr).

    Every position also counts under `symmetries` of the board's symmetries,
    with its own label, so every image of a pattern learns from it; the tables
    are then made symmetric, so the board's symmetries keep the value.
    """
    blacks = symmetric(black, symmetries)
    whites = symmetric(white, symmetries)
    design = vstack([_design(b, w) for b, w in zip(blacks, whites, strict=True)]).tocsr()
    target = np.tile(labels, symmetries)
    solution = lsmr(design, target, damp=damp, maxiter=FIT_ITERATIONS)[0]
    scaled = np.rint(_symmetrised(solution) * _core.PATTERN_SCALE)
    clipped: npt.NDArray[np.int16] = np.clip(scaled, -_WEIGHT_LIMIT, _WEIGHT_LIMIT).astype(np.int16)
    return clipped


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
