"""Two weights files of the learned evaluation against each other, at the same time per move.

    PYTHONPATH=build/dev:python .venv/bin/python bench/weights_match.py NEW.bin [OLD.bin]
        [--games 100] [--seconds 0.1] [--workers 4]

The game search with each file's weights (OLD: the shipped file by default)
plays --games games from seeded 4-ply openings, colours swapped, as in
pattern_bench.py; it prints NEW's score with its 95% interval and the Elo
difference, and each side's median and mean seconds a move.
"""

import argparse
from functools import cache
from pathlib import Path

from pattern_bench import OPENING_PLIES, line, times

from flipstone import _core
from flipstone.evaluation import default_weights_path, load_weights
from flipstone.matches import match
from flipstone.move import Move
from flipstone.position import Position
from flipstone.searches import DEFAULT_TABLE_BYTES

_NO_DEPTH_LIMIT = 2**31 - 1


@cache
def _table(path: Path) -> _core.PatternWeights:
    return load_weights(path).table


class WeightsPlayer:
    """EnginePlayer(None, seconds=...) with the weights of `path` instead of the shipped ones."""

    def __init__(self, path: Path, seconds: float) -> None:
        self.path, self.seconds, self.name = path, seconds, path.name

    def new_game(self, seed: int) -> None:
        pass

    def move(self, position: Position, seconds: float | None) -> Move | None:
        limit = self.seconds if seconds is None else min(seconds, self.seconds)
        found = _core.search(
            position.black, position.white, position.turn, _NO_DEPTH_LIMIT, limit, 0, DEFAULT_TABLE_BYTES,
            False, None, False, 1, _table(self.path),
        )
        cells = found[0]
        return Move.from_cell(cells[0]) if cells else None

    def close(self) -> None:
        pass


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("new", type=Path)
    parser.add_argument("old", type=Path, nargs="?", default=default_weights_path())
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=0.1)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    new, old = WeightsPlayer(args.new, args.seconds), WeightsPlayer(args.old, args.seconds)
    if new.name == old.name:
        new.name = f"new {new.name}"
    result = match(new, old, games=args.games, openings=OPENING_PLIES, seed=1, workers=args.workers)
    print(line(f"{new.name} vs {old.name}, {args.seconds} s/move", result))
    print(times(result))


if __name__ == "__main__":
    main()
