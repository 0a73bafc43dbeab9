"""Reversi for Python: positions that play by the rules, records, and the engine's move search.

The specified search is the extension module ``_flipstone``; this package
re-exports its two functions, loading it at their first use, and adds
positions (`Position`), move names and board text, transcripts and GGF game
records, and helpers that search by the rules of the game (`best_moves`,
`analyse`).
"""

import pkgutil

# A development build keeps the package's compiled modules in its own
# flipstone/ folder (build/dev/flipstone); this lets them be found there.
__path__ = pkgutil.extend_path(__path__, __name__)

from typing import TYPE_CHECKING, Final  # noqa: E402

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
from . import engine, review, svg  # noqa: E402  (modules: engines behind one interface, game reviews, pictures)

# numpy is needed only by the batched boards, so they load on first use (and
# stay out of __all__, so that a star import works without numpy).
_NUMPY_NAMES: Final = {"Boards": "boards", "BoardsSearch": "boards"}
# The specified engine declares that it needs the interpreter's lock, which
# importing it switches on for the whole process: it loads only when its
# functions are asked for (a star import asks for them).
_ENGINE_NAMES: Final = ("init", "minimax_moves")
if TYPE_CHECKING:
    from _flipstone import init, minimax_moves


def __getattr__(name: str) -> object:
    import importlib

    if name in _NUMPY_NAMES:
        return getattr(importlib.import_module(f".{_NUMPY_NAMES[name]}", __name__), name)
    if name in _ENGINE_NAMES:
        return getattr(importlib.import_module("_flipstone"), name)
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
    "engine",
    "format_board",
    "init",
    "match",
    "minimax_moves",
    "move_name",
    "parse_board",
    "read_game",
    "read_games",
    "review",
    "search",
    "svg",
    "SearchResult",
    "write_game",
]

# Tuples, so that no caller can change the start position for everyone else.
START: Final[tuple[tuple[int, ...], ...]] = Position().rows()
