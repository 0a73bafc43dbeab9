"""Positions per second for Position's rules against the reference engine's pure-Python rules.

Both play the same seeded random games to their end: at every position the
legal moves, then one of them played (or a forced pass). The package does it
with Position.legal_moves() and Position.play() over flipstone._core; the
reference with its literal cell-by-cell legal_moves() and apply_move() on a
copied board. Each side repeats whole sets of games until --budget seconds
have gone by; the program checks that both visited the same positions.

Run with the modules on the path, e.g.
  PYTHONPATH=build/dev:python .venv/bin/python bench/rules_bench.py
"""

import argparse
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

from flipstone import Position  # noqa: E402
from reference import apply_move, copy_board, legal_moves, start_board  # noqa: E402


def package_games(seed, games):
    """(positions visited, a fingerprint of the final positions) for `games` random games."""
    rng = random.Random(seed)
    visited = 0
    finals = []
    for _ in range(games):
        position = Position()
        while True:
            visited += 1
            moves = position.legal_moves()
            if moves:
                position = position.play(moves[rng.randrange(len(moves))])
            elif position.must_pass():
                position = position.pass_turn()
            else:
                break
        finals.append(position.rows())
    return visited, finals


def reference_games(seed, games):
    rng = random.Random(seed)
    visited = 0
    finals = []
    for _ in range(games):
        board, side = start_board(), 1
        while True:
            visited += 1
            moves = legal_moves(board, side)
            if moves:
                x, y, flips = moves[rng.randrange(len(moves))]
                board = copy_board(board)  # a new position each ply, as Position.play gives
                apply_move(board, x, y, flips, side)
            elif not legal_moves(board, 3 - side):
                break
            side = 3 - side
        finals.append(tuple(map(tuple, board)))
    return visited, finals


def rate(play, seed, games, budget):
    """Positions per second over whole sets of games, repeated until `budget` seconds."""
    visited = 0
    start = time.perf_counter()
    while True:
        count, finals = play(seed, games)
        visited += count
        elapsed = time.perf_counter() - start
        if elapsed >= budget:
            return visited / elapsed, finals


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=20, help="games per set (default 20)")
    parser.add_argument("--budget", type=float, default=3.0, help="seconds per side (default 3)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    package_rate, package_finals = rate(package_games, args.seed, args.games, args.budget)
    reference_rate, reference_finals = rate(reference_games, args.seed, args.games, args.budget)
    if package_finals != reference_finals:
        sys.exit("the package and the reference played different games")
    print(f"random games, {args.games} per set, seed {args.seed}: the same final positions on both")
    print(f"Position.legal_moves + play: {package_rate:12,.0f} positions/s")
    print(f"reference pure-Python rules: {reference_rate:12,.0f} positions/s")
    print(f"ratio: {package_rate / reference_rate:.0f}x")


if __name__ == "__main__":
    main()
