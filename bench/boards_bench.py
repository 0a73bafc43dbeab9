"""Rates of flipstone.Boards: random playouts, legal-move masks, board planes, playouts on every core.

Each measure repeats one call until --budget seconds have gone by and keeps
the best repetition, so a busy moment of a shared machine counts less. The
playouts start from the start position; the masks and the planes are taken
on mid-game boards (the start position played 20 random plies). One thread
unless the line says otherwise. For comparison, the same random games
through Position, one Python call a ply.

Run with the modules on the path, e.g.
  PYTHONPATH=build/dev:python .venv/bin/python bench/boards_bench.py
"""

import argparse
import os
import random
import time
from collections.abc import Callable

import numpy as np

from flipstone import Position
from flipstone.boards import Boards


def best_seconds(call: Callable[[], object], budget: float) -> float:
    """The fastest of repeated calls, repeated until `budget` seconds have gone by."""
    best = float("inf")
    start = time.perf_counter()
    while True:
        t = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - t)
        if time.perf_counter() - start >= budget:
            return best


def mid_game(count: int, plies: int, seed: int) -> Boards:
    """`count` boards after `plies` random plies, less the few games over by then."""
    boards = Boards.start(count)
    for ply in range(plies):
        boards = boards[~boards.is_over()]
        boards = boards.play(boards.random_moves(seed + ply))
    return boards


def position_games(games: int, seed: int) -> None:
    rng = random.Random(seed)
    for _ in range(games):
        position = Position()
        while not position.is_over():
            moves = position.legal_moves()
            position = position.play(rng.choice(moves)) if moves else position.pass_turn()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=100_000, help="playouts a call (default 100000)")
    parser.add_argument("--boards", type=int, default=1_000_000, help="boards a legal-mask call (default 1000000)")
    parser.add_argument("--planes", type=int, default=4096, help="boards a planes call (default 4096)")
    parser.add_argument("--budget", type=float, default=2.0, help="seconds a measure (default 2)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    start = Boards.start(args.games)
    one = best_seconds(lambda: start.playout(args.seed), args.budget)
    print(f"random playouts, 1 thread:          {args.games / one:14,.0f} games/s")

    masks = mid_game(args.boards, 20, args.seed)
    legal = best_seconds(masks.legal_masks, args.budget)
    print(f"legal-move masks, 1 thread:         {len(masks) / legal:14,.0f} boards/s")

    batch = masks[: args.planes]
    fresh = best_seconds(batch.planes, args.budget)
    out = np.empty((args.planes, 4, 8, 8), np.float32)
    reused = best_seconds(lambda: batch.planes(out=out), args.budget)
    print(f"board planes, {args.planes} boards, float32: {fresh * 1e3:8.3f} ms new array, {reused * 1e3:.3f} ms into out=")

    cores = os.cpu_count() or 1
    every = best_seconds(lambda: start.playout(args.seed, threads=0), args.budget)
    print(f"random playouts, {cores} threads:        {args.games / every:14,.0f} games/s ({one / every:.1f}x)")

    games = 500
    through = best_seconds(lambda: position_games(games, args.seed), args.budget)
    print(f"the same games through Position:    {games / through:14,.0f} games/s")


if __name__ == "__main__":
    main()
