"""The pipeline's data folder: one games file a run (a seed and its rules), kept outside the work tree.

A run plays into its own file and fits on every file of the folder, so a
later run with another seed or other rules adds its games to what is there.
"""

import os
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path

from ..data import load
from .games_file import game_records
from .selfplay import GameRecord, SelfPlay

__all__ = ["KeptRun", "default_folder", "kept_runs", "run_file"]

_SUFFIX = ".games"


def default_folder() -> Path:
    """Where a run keeps its data unless told: the user's data directory, never the current one."""
    base = os.environ.get("XDG_DATA_HOME") or Path.home() / ".local" / "share"
    return Path(base) / "flipstone" / "training"


def run_file(folder: Path, seed: int, rules: SelfPlay) -> Path:
    """The games file of the run with `seed` and `rules` in `folder`, named for them."""
    name = (
        f"seed{seed}-depth{rules.depth}-exact{rules.exact_empties}-opening{rules.opening_plies}"
        f"-noise{rules.noise:g}-{rules.evaluation}{'-line' if rules.follow_line else ''}{_SUFFIX}"
    )
    return folder / name


@dataclass(frozen=True, slots=True)
class KeptRun:
    """The games one file of the folder keeps."""

    path: Path
    source: str
    games: Sequence[GameRecord]


def kept_runs(folder: Path) -> list[KeptRun]:
    """Every run's games in `folder`, in the order of the files' names; ValueError for a damaged file."""
    runs = []
    for path in sorted(folder.glob("*" + _SUFFIX)):
        data = load(path)
        runs.append(KeptRun(path, data.source, game_records(data, path)))
    return runs

