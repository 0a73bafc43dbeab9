"""The learned and the classic evaluation against exact scores, by the number of empty cells.

    PYTHONPATH=build/dev:python .venv/bin/python bench/pattern_error.py [--games 60] [--seed 9001]
        [--empties 20-24] [--threads N] [--weights FILE ...] [--scores-file PATH] [--data DIR]

Positions: every position with a number of empty cells in --empties (the
side to move having a move) of --games self-play games played by the training
pipeline's rules (flipstone.training.selfplay, no solves) from --seed, which
must differ from the seed of every weights file measured, so no position was
trained on. Each is solved by the endgame solver on --threads threads (default:
every core the process may run on, so pin it with taskset). Per empties count
and over all, it prints the positions, the mean solve time, and the mean
absolute error in discs of each --weights file (default: the shipped one) and
of the classic evaluation, scaled to discs as the training report does, by a
least-squares line; here the line is fitted on these same positions, which
can only flatter the classic evaluation. --scores-file keeps the solved
positions, so a rerun with the same seed, games and empties only evaluates.

--data DIR measures instead on the held-out games of a training data folder:
each distinct position (under the board's symmetries) of them with an exact
score in --empties, none of which a fit on that folder learnt from.
"""

import argparse
import json
import os
import time
from pathlib import Path

import numpy as np

from flipstone import Position, search
from flipstone._core import classic_values
from flipstone.evaluation import default_weights_path, load_weights
from flipstone.notation import BLACK, WHITE
from flipstone.training.fit import dataset, distinct, joined
from flipstone.training.folder import kept_runs
from flipstone.training.selfplay import SelfPlay, margin, play_game

# No position the bench measures is solved while the games are played.
RULES = SelfPlay(exact_empties=0)


def empties_range(text: str) -> range:
    low, _, high = text.partition("-")
    return range(int(low), int(high or low) + 1)


def held_out(seed: int, games: int, empties: range) -> list[Position]:
    out: list[Position] = []
    for index in range(games):
        game = play_game(seed, index, RULES)
        boards = list(zip(game.black, game.white, strict=True))
        # A record keeps the discs, not the side to move: that is the side whose discs grew by the next record.
        for (black, white), (next_black, _) in zip(boards, boards[1:], strict=False):
            if 64 - (black | white).bit_count() in empties:
                turn = BLACK if next_black.bit_count() > black.bit_count() else WHITE
                out.append(Position.from_masks(black, white, turn))
    return out


def solved(positions: list[Position], threads: int) -> list[tuple[Position, float, float]]:
    out = []
    for done, p in enumerate(positions, 1):
        found = search(p, evaluation="classic", threads=threads)
        out.append((p, margin(found.value), found.seconds))
        if done % 50 == 0:
            print(f"solved {done} of {len(positions)}", flush=True)
    return out


def read_or_solve(
    path: Path | None, seed: int, games: int, empties: range, threads: int
) -> list[tuple[Position, float, float]]:
    key = {"seed": seed, "games": games, "empties": [empties.start, empties.stop]}
    if path is not None and path.exists():
        kept = json.loads(path.read_text())
        if kept["key"] != key:
            raise SystemExit(f"{path}: positions of {kept['key']}, not of {key}")
        return [(Position.from_masks(b, w, t), score, s) for b, w, t, score, s in kept["positions"]]
    rows = solved(held_out(seed, games, empties), threads)
    if path is not None:
        kept_rows = [[p.black, p.white, p.turn, score, s] for p, score, s in rows]
        path.write_text(json.dumps({"key": key, "positions": kept_rows}))
    return rows


def folder_scores(folder: Path, empties: range) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    data = joined([dataset(run.games) for run in kept_runs(folder)])
    keys = distinct(data)
    wanted = data.held_out & ~np.isnan(data.exact) & np.isin(data.empties, empties)
    rows = np.flatnonzero(wanted)[np.unique(keys[wanted], return_index=True)[1]]
    return data.black[rows], data.white[rows], data.exact[rows]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=60)
    parser.add_argument("--seed", type=int, default=9001)
    parser.add_argument("--empties", type=empties_range, default=range(20, 25))
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--weights", type=Path, nargs="+", default=[default_weights_path()])
    parser.add_argument("--scores-file", type=Path, default=None)
    parser.add_argument("--data", type=Path, default=None)
    args = parser.parse_args()
    tables = [load_weights(path) for path in args.weights]
    for path, weights in zip(args.weights, tables, strict=True):
        if args.data is None and weights.metadata.get("seed") == args.seed:
            parser.error(f"{path} was trained on games of seed {args.seed}: measure it on another --seed")
    start = time.monotonic()
    kept = args.scores_file is not None and args.scores_file.exists()
    if args.data is not None:
        black, white, exact = folder_scores(args.data, args.empties)
        seconds = np.full(len(exact), np.nan)
        print(f"{len(exact)} held-out positions of {args.data} ({time.monotonic() - start:.0f} s)")
    else:
        rows = read_or_solve(args.scores_file, args.seed, args.games, args.empties, args.threads)
        black = np.array([p.black for p, _, _ in rows], dtype=np.uint64)
        white = np.array([p.white for p, _, _ in rows], dtype=np.uint64)
        exact = np.array([score for _, score, _ in rows])
        seconds = np.array([s for _, _, s in rows])
        how = f"read from {args.scores_file}" if kept else f"solved on {args.threads} threads"
        print(f"{len(rows)} positions of {args.games} games of seed {args.seed}, {how} "
              f"({time.monotonic() - start:.0f} s); mean absolute error in discs")
    count = 64 - np.bitwise_count(black | white).astype(np.int64)
    classic = classic_values(black, white)
    slope, intercept = np.polyfit(classic, exact, 1)
    errors = [np.abs(w.table.values(black, white) - exact) for w in tables]
    errors.append(np.abs(slope * classic + intercept - exact))
    names = [path.name for path in args.weights] + ["classic (scaled)"]
    print(f"{'empties':>7} {'positions':>9} {'solve s':>8}  " + "  ".join(f"{n:>20}" for n in names))
    groups = [(str(e), count == e) for e in args.empties] + [(f"{args.empties[0]}-{args.empties[-1]}", count >= 0)]
    for label, rows_in in groups:
        if not rows_in.any():
            continue
        cells = "  ".join(f"{float(np.mean(e[rows_in])):>20.2f}" for e in errors)
        print(f"{label:>7} {int(rows_in.sum()):>9} {float(np.mean(seconds[rows_in])):>8.3f}  {cells}")


if __name__ == "__main__":
    main()
