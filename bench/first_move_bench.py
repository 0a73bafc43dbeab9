"""The first move of a fresh process within its time: each run starts a new interpreter.

    PYTHONPATH=build/dev:python .venv/bin/python bench/first_move_bench.py [--runs 20] [--seconds 0.01]

Each run asks an engine player for a move at --seconds in a midgame (44
discs), as a match's first move: with the player's new_game first, as the
referee calls it before the game's clock starts, and without. The line gives
the median and the largest time the move took beyond its limit.
"""

import argparse
import os
import statistics
import subprocess
import sys

CHILD = """
import random, sys, time
from flipstone import Position
from flipstone.players import EnginePlayer
rng = random.Random(3)
position = Position()
while position.black_count + position.white_count < 44:
    position = position.pass_turn() if position.must_pass() else position.play(rng.choice(position.legal_moves()))
engine = EnginePlayer(None, seconds={seconds})
if {new_game}:
    engine.new_game(0)
began = time.perf_counter()
engine.move(position, None)
print(time.perf_counter() - began)
"""


def overruns(seconds: float, runs: int, new_game: bool) -> list[float]:
    code = CHILD.format(seconds=seconds, new_game=new_game)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    taken = [float(subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout)
             for _ in range(runs)]
    return [t - seconds for t in taken]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=0.01)
    args = parser.parse_args()
    print(f"## first move of a fresh process at {args.seconds:g} s, {args.runs} processes, 44 discs")
    for label, new_game in (("after new_game", True), ("without new_game", False)):
        over = overruns(args.seconds, args.runs, new_game)
        print(f"{label:<18} over the limit: median {statistics.median(over) * 1000:6.2f} ms, largest {max(over) * 1000:6.2f} ms")


if __name__ == "__main__":
    main()
