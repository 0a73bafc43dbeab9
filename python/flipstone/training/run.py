"""One training run: games, labels, the fit phase by phase, the held-out errors."""

import hashlib
import math
import os
import signal
import time
from collections.abc import Callable, Generator
from concurrent.futures import ProcessPoolExecutor
from contextlib import closing
from dataclasses import dataclass, replace
from pathlib import Path
from typing import Literal

import numpy as np
import numpy.typing as npt
from tqdm import tqdm

from .. import _core
from ..evaluation import WEIGHT_COUNT, Weights, weights_bytes
from .fit import F64, I64, Dataset, PhaseError, dataset, distinct, fit_phase, joined, merged
from .folder import kept_runs, run_file
from .games_file import read_games, run_source, write_games
from .selfplay import GameRecord, SelfPlay, play_game

__all__ = [
    "BOOTSTRAPS",
    "DEFAULT_BOOTSTRAP",
    "DEFAULT_PRIOR",
    "PRIORS",
    "Prior",
    "EVERY_SCORE",
    "KEEP_EVERY_SECONDS",
    "Bootstrap",
    "PhaseError",
    "RunResult",
    "check_settings",
    "fitted_rows",
    "run_games",
    "train",
]

DEFAULT_DAMP = 10.0
KEEP_EVERY_SECONDS = 300.0
"""How often a run writes its games file while it plays: rewriting it takes about a second per 10,000 games."""

type _Keep = Callable[[list[GameRecord]], None]
type Bootstrap = Literal["phase", "exact", "mean"]

BOOTSTRAPS: tuple[Bootstrap, ...] = ("phase", "exact", "mean")
"""How a position past the solver's reach is labelled: "phase", by the position its game reached one phase
(5 empty cells) later, its exact score or else what the weights fitted for that phase say of it; "exact",
by the first exact score its game reached, the phase rule only for a game that ended before any; "mean",
the mean of the two."""
DEFAULT_BOOTSTRAP: Bootstrap = "mean"
type Prior = Literal["zero", "phase"]

PRIORS: tuple[Prior, ...] = ("zero", "phase")
"""What a phase's damping pulls its weights towards: "zero", or "phase", the weights of the phase fitted just
before it (5 empty cells fewer), so a pattern seen too seldom in a phase keeps the value the next phase gives it."""
DEFAULT_PRIOR: Prior = "phase"
EVERY_SCORE = 60
"""An exact_labels that takes every score the solver gave."""
_DIGEST_BYTES = 32
"""A weights file ends in its SHA-256 digest, after the weights."""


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


def check_settings(
    games: int, symmetries: int, damp: float, workers: int | None, kept: bool = False, exact_labels: int = EVERY_SCORE
) -> None:
    """A one-line ValueError for a setting no run can have; `kept`: a data folder's games may be fitted alone."""
    least = 0 if kept else 1
    if isinstance(games, bool) or not isinstance(games, int) or games < least:
        raise ValueError(f"games must be a whole number at least {least}; got {games!r}")
    if symmetries not in (1, 2, 4, 8):
        raise ValueError(f"symmetries must be 1, 2, 4 or 8; got {symmetries!r}")
    if isinstance(damp, bool) or not isinstance(damp, (int, float)) or not 0 <= damp < math.inf:
        raise ValueError(f"damp must be a number 0 or more, not infinite; got {damp!r}")
    if isinstance(exact_labels, bool) or not isinstance(exact_labels, int) or not 0 <= exact_labels <= EVERY_SCORE:
        raise ValueError(f"exact_labels must be a whole number 0 to {EVERY_SCORE}; got {exact_labels!r}")
    if workers is not None and (isinstance(workers, bool) or not isinstance(workers, int) or workers < 1):
        raise ValueError(f"workers must be a whole number at least 1; got {workers!r}")


def _weights_table(values: np.ndarray) -> _core.PatternWeights:
    return _core.PatternWeights(values.astype("<i2").tobytes())


def _classic_error(data: Dataset, fit: tuple[I64, F64], test: tuple[I64, F64]) -> float:
    classic = _core.classic_values(data.black, data.white)
    slope, intercept = np.polyfit(classic[fit[0]], fit[1], 1)
    return float(np.mean(np.abs(slope * classic[test[0]] + intercept - test[1])))


def _prior_of(prior: Prior | Weights, phase: int, fitted_before: F64 | None) -> F64 | None:
    if isinstance(prior, Weights):
        size = _core.PATTERN_PHASE_SIZE
        first = len(prior.data) - _DIGEST_BYTES - 2 * WEIGHT_COUNT + 2 * size * phase
        values = np.frombuffer(prior.data, "<i2", size, first)
        scaled: F64 = values / _core.PATTERN_SCALE
        return scaled
    return fitted_before if prior == "phase" else None


def _prior_record(prior: Prior | Weights) -> object:
    if isinstance(prior, Weights):
        return {"weights": hashlib.sha256(prior.data).hexdigest(), "command": prior.metadata.get("command")}
    return prior


def fitted_rows(data: Dataset, keys: I64) -> npt.NDArray[np.bool_]:
    """The positions a fit may learn from: of no held-out game, nor equal to one of theirs under a symmetry."""
    held = np.zeros(int(keys.max()) + 1, dtype=np.bool_)
    held[keys[data.held_out]] = True
    trained: npt.NDArray[np.bool_] = ~held[keys]
    return trained


def _next_exact(data: Dataset) -> I64:
    """The first position from each on in its game with an exact score, -1 if none."""
    solved = np.where(np.isnan(data.exact), len(data.exact), np.arange(len(data.exact)))
    following = np.minimum.accumulate(solved[::-1])[::-1]
    found = np.minimum(following, len(data.exact) - 1)
    same_game = (following < len(data.exact)) & (data.game[found] == data.game)
    return np.where(same_game, following, -1)


def _games(
    seed: int, games: int, rules: SelfPlay, workers: int, progress: bool, folder: Path | None
) -> tuple[Dataset, list[dict[str, object]]]:
    """The run's games played or taken from the folder, with every other run the folder keeps."""
    if folder is None:
        records = run_games(seed, games, rules, workers=workers, progress=progress, games_file=None)
        return dataset(records), [{"seed": seed, "games": len(records)}]
    folder.mkdir(parents=True, exist_ok=True)
    if games:
        run_games(seed, games, rules, workers=workers, progress=progress, games_file=run_file(folder, seed, rules))
    runs = kept_runs(folder)
    if not runs:
        raise ValueError(f"{folder}: no games to fit")
    return joined([dataset(r.games) for r in runs]), [{"file": r.path.name, "games": len(r.games)} for r in runs]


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
    folder: Path | None = None,
    bootstrap: Bootstrap = DEFAULT_BOOTSTRAP,
    exact_labels: int = EVERY_SCORE,
    prior: Prior | Weights = DEFAULT_PRIOR,
) -> RunResult:
    """Play `games` self-play games from `seed`, fit the weights, measure them; see the package's docstring.

    With a data `folder`, the run's games are kept there in a file of their
    own, once played and whatever stops the run, those played so far; a later
    run with the same seed and rules takes them and plays only the ones it
    lacks, and every run fits on all the games the folder keeps. Positions
    equal under the board's symmetries count once, with the mean of their
    labels. The solver's scores are labels up to `exact_labels` empty cells;
    beyond, `bootstrap` says how a position is labelled (see BOOTSTRAPS).
    The damping of each phase's fit pulls its weights towards `prior` (see
    PRIORS), or towards loaded weights' own, phase by phase.
    """
    check_settings(games, symmetries, damp, workers, folder is not None, exact_labels)
    for name, value, allowed in (("bootstrap", bootstrap, BOOTSTRAPS), ("prior", prior, PRIORS)):
        if value not in allowed and not (name == "prior" and isinstance(value, Weights)):
            raise ValueError(f"{name} must be one of {', '.join(map(repr, allowed))}; got {value!r}")
    start = time.monotonic()
    data, runs = _games(seed, games, rules, workers or os.cpu_count() or 1, progress, folder)
    exact = np.where(data.empties <= exact_labels, data.exact, np.nan)
    keys = distinct(data)
    trainable = fitted_rows(data, keys)
    next_exact = _next_exact(replace(data, exact=exact))
    phase = data.phase
    values = np.zeros(WEIGHT_COUNT, dtype=np.int16)
    labels = np.where(np.isnan(exact), data.final, exact)
    errors: list[PhaseError] = []
    solution: F64 | None = None
    for p in tqdm(range(_core.PATTERN_PHASES), desc="fitting phases", disable=not progress):
        rows = phase == p
        # Labels of a phase past the solver's reach: one phase later in the same game.
        table = _weights_table(values)
        bootstrapped = rows & np.isnan(exact) & (data.later >= 0)
        later = data.later[bootstrapped]
        later_exact = exact[later]
        later_model = table.values(data.black[later], data.white[later])
        labels[bootstrapped] = np.where(np.isnan(later_exact), later_model, later_exact)
        if bootstrap != "phase":
            solved_later = rows & np.isnan(exact) & (next_exact >= 0)
            found = exact[next_exact[solved_later]]
            labels[solved_later] = found if bootstrap == "exact" else (labels[solved_later] + found) / 2
        fit = merged(np.flatnonzero(rows & trainable), keys, labels)
        test = merged(np.flatnonzero(rows & data.held_out), keys, labels)
        if len(fit[0]) == 0:
            continue
        block, solution = fit_phase(
            data.black[fit[0]], data.white[fit[0]], fit[1], symmetries, damp, _prior_of(prior, p, solution)
        )
        values[p * _core.PATTERN_PHASE_SIZE : (p + 1) * _core.PATTERN_PHASE_SIZE] = block
        if len(test[0]) == 0:
            continue
        predicted = _weights_table(values).values(data.black[test[0]], data.white[test[0]])
        solved = ~np.isnan(data.exact[test[0]])
        errors.append(
            PhaseError(
                p,
                len(test[0]),
                bool(np.all(~np.isnan(exact[test[0]]))),
                float(np.mean(np.abs(predicted - test[1]))),
                _classic_error(data, fit, test),
                int(solved.sum()),
                float(np.mean(np.abs(predicted - data.exact[test[0]])[solved])) if solved.any() else math.nan,
            )
        )
    seconds = time.monotonic() - start
    played = int(data.game.max()) + 1
    metadata: dict[str, object] = {
        "command": command,
        "seed": seed,
        "games": played,
        "positions": len(data.black),
        "distinct positions": int(keys.max()) + 1,
        "runs": runs,
        "rules": {
            "depth": rules.depth,
            "exact_empties": rules.exact_empties,
            "opening_plies": rules.opening_plies,
            "noise": rules.noise,
            "evaluation": rules.evaluation,
            "follow_line": rules.follow_line,
        },
        "symmetries": symmetries,
        "damp": damp,
        "bootstrap": bootstrap,
        "exact_labels": exact_labels,
        "prior": _prior_record(prior),
    }
    report(_table(errors))
    return RunResult(weights_bytes(values.astype("<i2").tobytes(), metadata), errors, len(data.black), played, seconds)


def _table(errors: list[PhaseError]) -> str:
    lines = ["phase  empties  held-out  labels        pattern MAE  classic MAE  solved  pattern MAE vs exact"]
    width = _core.PATTERN_PHASE_EMPTIES
    for e in errors:
        last = width * (e.phase + 1) - 1 if e.phase < _core.PATTERN_PHASES - 1 else 60
        kind = "exact" if e.exact else "bootstrapped"
        against = f"{e.against_exact:20.2f}" if e.solved else ""
        lines.append(
            f"{e.phase:5}  {width * e.phase:2}-{last:<5}{e.positions:9}  {kind:12}  "
            f"{e.pattern:11.2f}  {e.classic:11.2f}  {e.solved:6}  {against}".rstrip()
        )
    return "\n".join(lines)
