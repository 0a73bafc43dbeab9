"""Batch analysis throughput and worker memory.

    PYTHONPATH=build/dev:python .venv/bin/python bench/batch_bench.py [--depth 6] [--positions 2000]

1. Positions per second at one depth with 1, 2, 4 and 8 worker processes (and
   as many threads), the same mid-game positions each time.
2. The resident memory of each worker of a 4-process pool after 1,000 and
   after 10,000 positions: it stays flat, since no search keeps a table.
3. For comparison, one process calling minimax_moves on the same 10,000
   positions without init() between: the engine's table only grows.
"""

import argparse
import itertools
import math
import multiprocessing
import os
import random
import time
from concurrent.futures import Executor, ProcessPoolExecutor, ThreadPoolExecutor

from flipstone import minimax_moves
from flipstone.batch import analyse_many
from flipstone.position import Position

WORKER_COUNTS = (1, 2, 4, 8)
MEMORY_WORKERS = 4
MEMORY_CHECKPOINTS = (1_000, 10_000)


def played_positions(count: int, seed: int = 2026) -> list[Position]:
    """Mid-game positions reached by seeded random play, 12 to 44 moves in."""
    rng = random.Random(seed)
    positions = []
    while len(positions) < count:
        position = Position()
        for _ in range(rng.randrange(12, 44)):
            moves = position.legal_moves()
            if not moves:
                break
            position = position.play(rng.choice(moves))
        if not position.is_over():
            positions.append(position)
    return positions


def rate(positions: list[Position], depth: int, executor: Executor, engine: str) -> float:
    start = time.perf_counter()
    count = sum(1 for _ in analyse_many(positions, depth, executor=executor, engine=engine))
    return count / (time.perf_counter() - start)


def status_kib(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/status") as status:
        line = next(line for line in status if line.startswith(field + ":"))
    return int(line.split()[1])


def throughput(positions: list[Position], depth: int, engine: str) -> None:
    print(f"## {len(positions)} positions at depth {depth}, engine {engine}")
    print("| workers | processes, positions/s | threads, positions/s |")
    print("|---|---|---|")
    for workers in WORKER_COUNTS:
        with ProcessPoolExecutor(workers) as pool:
            rate(positions[: 4 * workers], depth, pool, engine)  # start every worker first
            processes = rate(positions, depth, pool, engine)
        with ThreadPoolExecutor(workers) as pool:
            threads = rate(positions, depth, pool, engine)
        print(f"| {workers} | {processes:.0f} | {threads:.0f} |")


def memory(positions: list[Position], depth: int, engine: str) -> None:
    print(f"## resident memory of each of {MEMORY_WORKERS} workers, depth {depth}, engine {engine}")
    print("| positions | " + " | ".join(f"worker {n} RSS MiB" for n in range(1, MEMORY_WORKERS + 1)) + " |")
    print("|---|" + "---|" * MEMORY_WORKERS)
    endless = itertools.cycle(positions)
    done = 0
    with ProcessPoolExecutor(MEMORY_WORKERS) as pool:
        for checkpoint in MEMORY_CHECKPOINTS:
            batch = list(itertools.islice(endless, checkpoint - done))
            done += sum(1 for _ in analyse_many(batch, depth, executor=pool, engine=engine))
            pids = sorted(p.pid for p in multiprocessing.active_children())
            sizes = [f"{status_kib(pid, 'VmRSS') / 1024:.1f} (peak {status_kib(pid, 'VmHWM') / 1024:.1f})" for pid in pids]
            print(f"| {done} | " + " | ".join(sizes) + " |")


def _loop_without_init(boards: list[tuple[tuple[tuple[int, ...], ...], int]], depth: int) -> tuple[int, int]:
    before = status_kib(os.getpid(), "VmRSS")
    for rows, turn in boards:
        minimax_moves(rows, turn, depth, -math.inf, math.inf)
    return before, status_kib(os.getpid(), "VmRSS")


def unbounded(positions: list[Position], depth: int) -> None:
    endless = itertools.cycle(positions)
    boards = [(p.rows(), p.turn) for p in itertools.islice(endless, MEMORY_CHECKPOINTS[-1])]
    with ProcessPoolExecutor(1) as pool:
        before, after = pool.submit(_loop_without_init, boards, depth).result()
    print(f"## one process, minimax_moves on {len(boards)} positions at depth {depth} without init() between")
    print(f"RSS {before / 1024:.1f} MiB before, {after / 1024:.1f} MiB after")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--depth", type=int, default=6)
    parser.add_argument("--positions", type=int, default=2000)
    parser.add_argument("--search", dest="engine", default="game", choices=("game", "exact"))
    args = parser.parse_args()
    positions = played_positions(args.positions)
    throughput(positions, args.depth, args.engine)
    memory(positions, args.depth, args.engine)
    unbounded(positions, args.depth)


if __name__ == "__main__":
    main()
