"""Reversi for Python: positions that play by the rules, records, and the engine's move search.

The search itself is the extension module ``_flipstone``; this package
re-exports its two functions and adds positions (`Position`), move names and
board text, transcripts and GGF game records, and helpers that search by the
rules of the game (`best_moves`, `analyse`).
"""

import pkgutil

# A development build keeps the package's compiled modules in its own
# flipstone/ folder (build/dev/flipstone); this lets them be found there.
__path__ = pkgutil.extend_path(__path__, __name__)

from typing import Final  # noqa: E402

from _flipstone import init, minimax_moves  # noqa: E402

from ._version import __version__  # noqa: E402
from .batch import Refused, analyse_many  # noqa: E402
from .ggf import Game, read_game, read_games, write_game  # noqa: E402
from .limits import Limits  # noqa: E402
from .move import Move  # noqa: E402
from .notation import BLACK, EMPTY, WHITE, format_board, move_name, parse_board  # noqa: E402
from .position import Position  # noqa: E402
from .matches import GameRecord, MatchResult, match  # noqa: E402
from .players import CallablePlayer, EnginePlayer, GTPPlayer, NBoardPlayer, Player, PlayerFault, RandomPlayer  # noqa: E402
from .searches import BestMoves, MoveValue, SearchResult, analyse, analysis, best_moves, search  # noqa: E402
from . import svg  # noqa: E402  (the module; its drawing function is svg.board)

# numpy is needed only by the batched boards, so they load on first use (and
# stay out of __all__, so that a star import works without numpy).
_NUMPY_NAMES: Final = {"Boards": "boards", "BoardsSearch": "boards"}


def __getattr__(name: str) -> object:
    if name in _NUMPY_NAMES:
        import importlib

        return getattr(importlib.import_module(f".{_NUMPY_NAMES[name]}", __name__), name)
    raise AttributeError(f"module 'flipstone' has no attribute {name!r}")

__all__ = [
    "__version__",
    "BLACK",
    "EMPTY",
    "START",
    "WHITE",
    "BestMoves",
    "CallablePlayer",
    "EnginePlayer",
    "GTPPlayer",
    "Game",
    "GameRecord",
    "Limits",
    "MatchResult",
    "Move",
    "MoveValue",
    "NBoardPlayer",
    "Player",
    "PlayerFault",
    "Position",
    "RandomPlayer",
    "Refused",
    "analyse",
    "analyse_many",
    "analysis",
    "best_moves",
    "format_board",
    "init",
    "match",
    "minimax_moves",
    "move_name",
    "parse_board",
    "read_game",
    "read_games",
    "search",
    "svg",
    "SearchResult",
    "write_game",
]

# Tuples, so that no caller can change the start position for everyone else.
START: Final[tuple[tuple[int, ...], ...]] = Position().rows()
