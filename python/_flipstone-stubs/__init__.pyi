# Types of the extension module. Every value is from black's point of view.
from collections.abc import Sequence
from typing import SupportsFloat, SupportsIndex, TypedDict

class SearchResult(TypedDict):
    moves: list[tuple[int, int]]  # (column, row) of every best move, in search order
    val: float

def init() -> None:
    """Initialize Zobrist hash keys and clear the transposition table"""

def minimax_moves(
    board: Sequence[Sequence[SupportsIndex]],
    player: SupportsIndex,
    depth: SupportsIndex,
    alpha: SupportsFloat | SupportsIndex,
    beta: SupportsFloat | SupportsIndex,
    /,
) -> SearchResult:
    """Run minimax. Returns {"moves": [(col, row), ...], "val": score}"""
