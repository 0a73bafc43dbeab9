"""What every environment shows its agents: planes and action masks of positions."""

from typing import Any, Final

import numpy as np
import numpy.typing as npt

from ..boards import PASS, Boards
from ..move import Move
from ..position import Position

ACTIONS: Final = 65
"""Cells 0 to 63 and the pass, 64."""


def planes_for(position: Position, side: int) -> npt.NDArray[np.float32]:
    """The (4, 8, 8) planes of `position` as `side` sees it: its discs first, its legal moves as if it were to move."""
    boards = Boards(np.array([position.black], np.uint64), np.array([position.white], np.uint64), np.array([side], np.uint8))
    planes: npt.NDArray[np.float32] = boards.planes()[0]
    return planes


def action_mask(position: Position) -> npt.NDArray[np.int8]:
    """The (65,) legal actions of the side to move: its moves, or the pass alone when it must pass."""
    mask = np.zeros(ACTIONS, np.int8)
    for move in position.legal_moves():
        mask[move.cell] = 1
    if position.must_pass():
        mask[PASS] = 1
    return mask


def play_action(position: Position, action: int) -> Position:
    """The position after an action that `action_mask` allows."""
    return position.pass_turn() if action == PASS else position.play(Move.from_cell(action))


def action_cell(action: object) -> int:
    """An action as a cell code: an int, a numpy integer or a 0-d integer array; TypeError for anything else.

    A float or a string is refused rather than read as the cell it would round or parse to.
    """
    value: Any = action
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"an action is an integer, a cell 0 to 63 or 64 (the pass); got {type(action).__name__}")
    return int(value)


def search_depth(depth: object) -> int:
    """`depth` checked as the opponent's search depth, when the environment is made rather than at its first move."""
    if isinstance(depth, bool) or not isinstance(depth, (int, np.integer)) or depth < 1:
        raise ValueError(f"opponent_depth must be a whole number at least 1; got {depth!r}")
    return int(depth)
