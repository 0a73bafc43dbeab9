"""The pipeline's games on disk, in the training data format of `flipstone.data` (no pickles, so no code).

A file holds the first games of one run: its `source` names the seed and
the rules, and a game's positions are in order, each with its side to move,
the solver's value where it solved it (NaN elsewhere) and the game's final
margin. Game `i` of a run is the same whatever else the run plays, so a file
of some games serves any run of that seed and those rules: it plays only the
games the file lacks.
"""

import io
import json
import math
from collections.abc import Sequence
from dataclasses import asdict
from pathlib import Path

import numpy as np

from ..boards import NO_MOVE, Boards
from ..data import TrainingData, load, save
from .output import write_atomically
from .selfplay import WIN, GameRecord, SelfPlay, margin

__all__ = ["game_records", "read_games", "run_source", "write_games"]


def run_source(seed: int, rules: SelfPlay) -> str:
    """What a games file of the run with `seed` and `rules` records as its source.

    Rules that solve every position leave `follow_line` out, as files written
    before it existed do, so those files go on serving their runs.
    """
    fields = asdict(rules)
    if not rules.follow_line:
        del fields["follow_line"]
    return json.dumps({"games of": "flipstone.training", "seed": seed, "rules": fields}, sort_keys=True)


def _search_value(exact: float) -> float:
    """The search's value of a solved position from black's exact margin: the margin beyond the win bound."""
    return math.nan if math.isnan(exact) else exact + math.copysign(WIN, exact) * (exact != 0)


def write_games(path: Path, source: str, records: Sequence[GameRecord]) -> None:
    """Writes `records` to `path` whole or not at all (a stop mid-write leaves the previous file)."""
    turn = np.array([t for r in records for t in r.turn], np.uint8)
    exact = np.array([e for r in records for e in r.exact], np.float64)
    plies = []
    for r in records:
        # A move a position, and a forced pass where the same side is to move again.
        steps = [0] + [1 + (after == before) for before, after in zip(r.turn, r.turn[1:])]
        plies += np.cumsum(steps).tolist()
    count = len(turn)
    data = TrainingData(
        Boards(
            np.array([b for r in records for b in r.black], np.uint64),
            np.array([w for r in records for w in r.white], np.uint64),
            turn,
        ),
        value=np.array([_search_value(e) for e in exact.tolist()], np.float64),
        best=np.full(count, NO_MOVE, np.uint8),
        moves=np.zeros(count, np.uint64),
        depth=np.zeros(count, np.int32),
        exact=~np.isnan(exact),
        game=np.repeat(np.arange(len(records), dtype=np.int32), [len(r.turn) for r in records]),
        ply=np.array(plies, np.int16),
        outcome=np.repeat(np.array([r.final_margin for r in records], np.int8), [len(r.turn) for r in records]),
        source=source,
    )
    buffer = io.BytesIO()
    save(buffer, data)
    write_atomically(path, buffer.getvalue())


def read_games(path: Path, source: str) -> list[GameRecord]:
    """The games kept in `path` (none if it does not exist); ValueError for another run's or a damaged file."""
    if not path.exists():
        return []
    data = load(path)
    if data.source != source:
        raise ValueError(f"{path}: games of another run ({data.source or 'no source'}), not of {source}")
    return game_records(data, path)


def game_records(data: TrainingData, path: Path) -> list[GameRecord]:
    """The games of a loaded games file, checked to be numbered in order."""
    starts = np.flatnonzero(np.diff(data.game, prepend=-1))
    if len(data) and (data.game[starts] != np.arange(len(starts))).any():
        raise ValueError(f"{path}: the games are not numbered 0, 1, 2... in order")
    records = []
    for first, end in zip(starts.tolist(), [*starts[1:].tolist(), len(data)]):
        rows = slice(first, end)
        values = data.value[rows]
        exact = np.where(data.exact[rows], [margin(v) for v in values.tolist()], np.nan)
        records.append(
            GameRecord(
                data.boards.black[rows].tolist(),
                data.boards.white[rows].tolist(),
                data.boards.turn[rows].tolist(),
                exact.tolist(),
                float(data.outcome[first]),
            )
        )
    return records
