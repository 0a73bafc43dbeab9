"""Random games a second: a Python loop over Position, the same loop over a peer's board, and Boards.playout.

The loop is what a user writes, one call a step: while the game is not over,
list the moves and play a random one (or pass). flipstone's loop picks with
random.Random.choice; the peer, rust-reversi, picks with its own
get_random_move, and a second line gives it random.Random.choice over its
move list too, the same random source as ours. The peer has no build for
this interpreter: it runs in its own, given by --peer (a Python with
rust_reversi installed), as a child process. Every measure runs on one core
(--core), in rounds that take turns, and keeps each one's best round, so a
busy moment of a shared machine counts less. Boards.playout plays its games
on one thread.

Run with the modules on the path, e.g.
  PYTHONPATH=build/dev:python .venv/bin/python bench/loop_bench.py --peer /work/peer-venv/bin/python
"""

import argparse
import os
import random
import subprocess
import sys
import time

from flipstone import Position
from flipstone.boards import Boards

# The peer's loops, run by its own interpreter: argv is games, seed and the
# pick ("own" or "choice"); prints games a second.
PEER_LOOP = """
import random, sys, time
import rust_reversi

def own(games, rng):
    for _ in range(games):
        board = rust_reversi.Board()
        while not board.is_game_over():
            if board.is_pass():
                board.do_pass()
            else:
                board.do_move(board.get_random_move())

def choice(games, rng):
    pick = rng.choice
    for _ in range(games):
        board = rust_reversi.Board()
        while not board.is_game_over():
            moves = board.get_legal_moves_vec()
            if moves:
                board.do_move(pick(moves))
            else:
                board.do_pass()

games, seed, loop = int(sys.argv[1]), int(sys.argv[2]), {"own": own, "choice": choice}[sys.argv[3]]
start = time.perf_counter()
loop(games, random.Random(seed))
print(games / (time.perf_counter() - start))
"""


def position_loop(games: int, seed: int) -> float:
    """Games a second of the Position loop."""
    pick = random.Random(seed).choice
    start = time.perf_counter()
    for _ in range(games):
        position = Position()
        while not position.is_over():
            moves = position.legal_moves()
            position = position.play(pick(moves)) if moves else position.pass_turn()
    return games / (time.perf_counter() - start)


def peer_loop(python: str, pick: str, games: int, seed: int) -> float:
    done = subprocess.run([python, "-c", PEER_LOOP, str(games), str(seed), pick], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"the peer's loop failed: {done.stderr.strip().splitlines()[-1]}")
    return float(done.stdout)


def playout(games: int, seed: int) -> float:
    boards = Boards.start(games)
    start = time.perf_counter()
    boards.playout(seed)
    return games / (time.perf_counter() - start)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--peer", help="a Python with rust_reversi installed; without it the peer is not run")
    parser.add_argument("--core", type=int, default=min(os.sched_getaffinity(0)), help="the one core to run on")
    parser.add_argument("--games", type=int, default=5000, help="games a loop's round (default 5000)")
    parser.add_argument("--playouts", type=int, default=100_000, help="games a playout's round (default 100000)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of each (default 5)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.sched_setaffinity(0, {args.core})  # the peer's child process inherits it

    measures = {"flipstone Position loop (random.Random.choice)": lambda seed: position_loop(args.games, seed)}
    if args.peer:
        measures["rust-reversi loop (its get_random_move)"] = lambda seed: peer_loop(args.peer, "own", args.games, seed)
        measures["rust-reversi loop (random.Random.choice)"] = lambda seed: peer_loop(
            args.peer, "choice", args.games, seed
        )
    measures["flipstone Boards.playout, one thread"] = lambda seed: playout(args.playouts, seed)
    best = dict.fromkeys(measures, 0.0)
    for round_ in range(args.rounds):
        for name, measure in measures.items():
            best[name] = max(best[name], measure(args.seed + round_))

    print(f"core {args.core}, best of {args.rounds} rounds, games a second:")
    for name, rate in best.items():
        print(f"  {name:50s} {rate:12,.0f}")
    if args.peer:
        ours, peer = best["flipstone Position loop (random.Random.choice)"], best["rust-reversi loop (its get_random_move)"]
        print(f"Position loop / peer loop: {ours / peer:.2f}")
        print(f"Boards.playout / peer loop: {best['flipstone Boards.playout, one thread'] / peer:.1f}")


if __name__ == "__main__":
    main()
