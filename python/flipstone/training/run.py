"""One training run: games, labels, the fit phase by phase, the held-out errors."""

import math
import os
import signal
import time
from collections.abc import Callable, Generator
from concurrent.futures import ProcessPoolExecutor
from contextlib import closing
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from tqdm import tqdm

from .. import _core
from ..evaluation import WEIGHT_COUNT, weights_bytes
from .fit import F64, Dataset, PhaseError, dataset, fit_phase
from .games_file import read_games, run_source, write_games
from .selfplay import GameRecord, SelfPlay, play_game

__all__ = ["KEEP_EVERY_SECONDS", "PhaseError", "RunResult", "check_settings", "run_games", "train"]

HELD_OUT_EVERY = 10
"""Every tenth game is held out of the fit and measures it."""
DEFAULT_DAMP = 10.0
KEEP_EVERY_SECONDS = 300.0
"""How often a run writes its games file while it plays: rewriting it takes about a second per 10,000 games."""

type _Keep = Callable[[list[GameRecord]], None]


@dataclass(frozen=True, slots=True)
class RunResult:
    """What a run made and measured."""

    weights: bytes
    """The whole weights file."""
    errors: list[PhaseError]
    positions: int
    games: int
    seconds: float


def _play(
    seed: int, count: int, rules: SelfPlay, workers: int, progress: bool, out: list[GameRecord], keep: _Keep | None
) -> None:
    """Appends games len(out) to count - 1 to `out` as they finish in order, so a stop keeps those played.

    `keep` is given the games so far every KEEP_EVERY_SECONDS, for the stops
    that leave no time to keep them (a SIGKILL, a power cut).
    """
    bar = tqdm(total=count, initial=len(out), desc="self-play games", unit="game", disable=not progress)
    kept_at = time.monotonic()
    with closing(_played(seed, range(len(out), count), rules, workers)) as played:
        try:
            for record in played:
                out.append(record)
                bar.update()
                if keep is not None and time.monotonic() - kept_at >= KEEP_EVERY_SECONDS:
                    keep(out)
                    kept_at = time.monotonic()
        finally:
            bar.close()


def _played(seed: int, indexes: range, rules: SelfPlay, workers: int) -> Generator[GameRecord]:
    if workers <= 1:
        for i in indexes:
            yield play_game(seed, i, rules)
        return
    with ProcessPoolExecutor(workers, initializer=_leave_ctrl_c_to_the_parent) as pool:
        try:
            yield from pool.map(play_game, [seed] * len(indexes), indexes, [rules] * len(indexes), chunksize=4)
        except BaseException:
            # Closed early or stopped: end the workers now rather than wait for every game queued.
            pool.kill_workers()
            raise


def _leave_ctrl_c_to_the_parent() -> None:
    """A worker ignores the Ctrl-C its process group gets: the parent ends it and keeps what it finished.

    SIGTERM still ends it at once, as the parent, which keeps what had come back.
    """
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def run_games(
    seed: int, games: int, rules: SelfPlay, *, workers: int, progress: bool, games_file: Path | None
) -> list[GameRecord]:
    """The run's games 0 to `games` - 1: those `games_file` keeps, then the others played, then all kept there."""
    if games_file is None:
        records: list[GameRecord] = []
        _play(seed, games, rules, workers, progress, records, None)
        return records
    source = run_source(seed, rules)
    records = read_games(games_file, source)[:games]
    kept = len(records)

    def keep(played: list[GameRecord]) -> None:
        write_games(games_file, source, played)

    try:
        _play(seed, games, rules, workers, progress, records, keep)
    finally:
        if len(records) > kept:
            keep(records)
    return records


def check_settings(games: int, symmetries: int, damp: float, workers: int | None) -> None:
    if isinstance(games, bool) or not isinstance(games, int) or games < 1:
        raise ValueError(f"games must be a whole number at least 1; got {games!r}")
    if symmetries not in (1, 2, 4, 8):
        raise ValueError(f"symmetries must be 1, 2, 4 or 8; got {symmetries!r}")
    if isinstance(damp, bool) or not isinstance(damp, (int, float)) or not 0 <= damp < math.inf:
        raise ValueError(f"damp must be a number 0 or more, not infinite; got {damp!r}")
    if workers is not None and (isinstance(workers, bool) or not isinstance(workers, int) or workers < 1):
        raise ValueError(f"workers must be a whole number at least 1; got {workers!r}")


def _weights_table(values: np.ndarray) -> _core.PatternWeights:
    return _core.PatternWeights(values.astype("<i2").tobytes())


def _classic_error(data: Dataset, fit_rows: np.ndarray, test_rows: np.ndarray, labels: F64) -> float:
    classic = _core.classic_values(data.black, data.white)
    slope, intercept = np.polyfit(classic[fit_rows], labels[fit_rows], 1)
    return float(np.mean(np.abs(slope * classic[test_rows] + intercept - labels[test_rows])))


def train(
    seed: int,
    games: int,
    *,
    rules: SelfPlay = SelfPlay(),
    symmetries: int = 8,
    damp: float = DEFAULT_DAMP,
    workers: int | None = None,
    progress: bool = True,
    command: str = "",
    report: Callable[[str], None] = print,
    games_file: Path | None = None,
) -> RunResult:
    """Play `games` self-play games from `seed`, fit the weights, measure them; see the package's docstring.

    With `games_file`, the games are kept there once played, and whatever
    stops the run, those played so far; a later run with the same seed and
    rules takes the file's first `games` games and plays only the ones it
    lacks.
    """
    check_settings(games, symmetries, damp, workers)
    start = time.monotonic()
    records = run_games(seed, games, rules, workers=workers or os.cpu_count() or 1, progress=progress,
                        games_file=games_file)
    data = dataset(records)
    held_out = data.game % HELD_OUT_EVERY == HELD_OUT_EVERY - 1
    phase = data.phase
    values = np.zeros(WEIGHT_COUNT, dtype=np.int16)
    labels = np.where(np.isnan(data.exact), data.final, data.exact)
    errors: list[PhaseError] = []
    for p in tqdm(range(_core.PATTERN_PHASES), desc="fitting phases", disable=not progress):
        rows = phase == p
        # Labels of a phase past the solver's reach: one phase later in the same game.
        table = _weights_table(values)
        bootstrap = rows & np.isnan(data.exact) & (data.later >= 0)
        later = data.later[bootstrap]
        later_exact = data.exact[later]
        later_model = table.values(data.black[later], data.white[later])
        labels[bootstrap] = np.where(np.isnan(later_exact), later_model, later_exact)
        train_rows = np.flatnonzero(rows & ~held_out)
        test_rows = np.flatnonzero(rows & held_out)
        if len(train_rows) == 0:
            continue
        block = fit_phase(data.black[train_rows], data.white[train_rows], labels[train_rows], symmetries, damp)
        values[p * _core.PATTERN_PHASE_SIZE : (p + 1) * _core.PATTERN_PHASE_SIZE] = block
        if len(test_rows) == 0:
            continue
        predicted = _weights_table(values).values(data.black[test_rows], data.white[test_rows])
        errors.append(
            PhaseError(
                p,
                len(test_rows),
                bool(np.all(~np.isnan(data.exact[test_rows]))),
                float(np.mean(np.abs(predicted - labels[test_rows]))),
                _classic_error(data, train_rows, test_rows, labels),
            )
        )
    seconds = time.monotonic() - start
    metadata: dict[str, object] = {
        "command": command,
        "seed": seed,
        "games": games,
        "positions": len(data.black),
        "rules": {
            "depth": rules.depth,
            "exact_empties": rules.exact_empties,
            "opening_plies": rules.opening_plies,
            "noise": rules.noise,
            "evaluation": rules.evaluation,
        },
        "symmetries": symmetries,
        "damp": damp,
    }
    report(_table(errors))
    return RunResult(weights_bytes(values.astype("<i2").tobytes(), metadata), errors, len(data.black), games, seconds)


def _table(errors: list[PhaseError]) -> str:
    lines = ["phase  empties  held-out  labels        pattern MAE  classic MAE"]
    width = _core.PATTERN_PHASE_EMPTIES
    for e in errors:
        last = width * (e.phase + 1) - 1 if e.phase < _core.PATTERN_PHASES - 1 else 60
        kind = "exact" if e.exact else "bootstrapped"
        lines.append(
            f"{e.phase:5}  {width * e.phase:2}-{last:<5}{e.positions:9}  {kind:12}  "
            f"{e.pattern:11.2f}  {e.classic:11.2f}"
        )
    return "\n".join(lines)

