"""Batch analysis throughput and worker memory.

    PYTHONPATH=build/dev:python .venv/bin/python bench/batch_bench.py [--depth 6] [--positions 2000]

1. Positions per second at one depth with 1, 2, 4 and 8 worker processes (and
   as many threads), the same mid-game positions each time.
2. The resident memory of each worker of a 4-process pool after 1,000 and
   after 10,000 positions: it stays flat, since no search keeps a table.
3. For comparison, one process calling minimax_moves on the same 10,000
   positions without init() between: the engine's table only grows.
4. `flipstone batch`'s own peak memory on 10^5 and 10^6 lines (every one
   refused, then every other one a position): flat, as each record is
   written once those before it are, and only the lines in flight are held.
"""

import argparse
import itertools
import math
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import time
from concurrent.futures import Executor, ProcessPoolExecutor, ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from games import random_game  # noqa: E402

from flipstone import minimax_moves  # noqa: E402
from flipstone.batch import analyse_many  # noqa: E402
from flipstone.position import Position  # noqa: E402
from flipstone.searches import ENGINES  # noqa: E402

WORKER_COUNTS = (1, 2, 4, 8)
MEMORY_WORKERS = 4
MEMORY_CHECKPOINTS = (1_000, 10_000)
LINE_COUNTS = (100_000, 1_000_000)
LINE_KINDS = {"refused": ("zz\n",), "half refused": ("zz\n", "f5d6\n")}


def played_positions(count: int, seed: int = 2026) -> list[Position]:
    """Unfinished positions of seeded random games, 12 to 44 plies in."""
    rng = random.Random(seed)
    positions: list[Position] = []
    while len(positions) < count:
        position = random_game(rng, plies=rng.randrange(12, 44))[-1]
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


def command_memory(path: str) -> tuple[float, float]:
    """Seconds and peak resident MiB of `flipstone batch` on the file (its own process, not its workers)."""
    start = time.perf_counter()
    child = subprocess.Popen(
        [sys.executable, "-m", "flipstone", "batch", path, "--depth", "1", "--jobs", "2"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss / 1024


def batch_command(counts: tuple[int, ...]) -> None:
    print("## flipstone batch, depth 1, 2 workers: its own peak memory")
    print("| lines | kind | seconds | peak RSS MiB |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for kind, pattern in LINE_KINDS.items():
            for count in counts:
                path = os.path.join(folder, "lines.txt")
                with open(path, "w") as file:
                    file.writelines(itertools.islice(itertools.cycle(pattern), count))
                seconds, peak = command_memory(path)
                print(f"| {count} | {kind} | {seconds:.1f} | {peak:.1f} |")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--depth", type=int, default=6)
    parser.add_argument("--positions", type=int, default=2000)
    parser.add_argument("--engine", default="game", choices=ENGINES)
    parser.add_argument("--only-command", action="store_true", help="just the command's memory (4.)")
    args = parser.parse_args()
    if args.only_command:
        batch_command(LINE_COUNTS)
        return
    positions = played_positions(args.positions)
    throughput(positions, args.depth, args.engine)
    memory(positions, args.depth, args.engine)
    unbounded(positions, args.depth)
    batch_command(LINE_COUNTS)


if __name__ == "__main__":
    main()
