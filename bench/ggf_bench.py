"""GGF reading speed: a synthetic archive streamed from a file, at growing sizes.

    PYTHONPATH=build/dev:python .venv/bin/python bench/ggf_bench.py [--counts 10000,100000,1000000]

The archive is our own: records of seeded random openings (4 to 16 plies,
some with an evaluation and a time, some with a comment that needs escapes),
about 100 bytes each, written to a temporary file one line a record. Each
size is read once with iter_games, which holds one chunk and one game at a
time; the line for each size gives the seconds, records per second and
microseconds per record. Linear reading shows as the same rate at every
size; the peak resident memory stays flat since no game is kept.
"""

import argparse
import random
import resource
import tempfile
import time
from pathlib import Path

from flipstone.ggf import iter_games
from flipstone.position import Position

DEFAULT_COUNTS = "10000,100000,1000000"
DISTINCT_RECORDS = 5_000
SEED = 2026


def synthetic_records(count: int, seed: int = SEED) -> list[str]:
    """`count` distinct one-line records of seeded random openings."""
    rng = random.Random(seed)
    records = []
    for n in range(count):
        position, fields = Position(), []
        for _ in range(rng.randint(4, 16)):
            moves = position.legal_moves()
            if not moves:
                break
            move = rng.choice(moves)
            side = "B" if position.turn == 1 else "W"
            note = f"/{rng.randint(-64, 64)}/{rng.randint(0, 99) / 10}" if rng.random() < 0.3 else ""
            fields.append(f"{side}[{move}{note}]")
            if rng.random() < 0.1:
                fields.append(r"C[a \] b]")
            position = position.play(move)
        records.append(f"(;GM[Othello]PB[b{n % 97}]PW[w{n % 89}]{''.join(fields)};)\n")
    return records


def write_archive(path: Path, count: int, records: list[str]) -> int:
    """An archive of `count` records cycled from `records`; its size in bytes."""
    with path.open("w") as file:
        for n in range(count):
            file.write(records[n % len(records)])
    return path.stat().st_size


def peak_mib() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--counts", default=DEFAULT_COUNTS, help="archive sizes in records, comma-separated")
    args = parser.parse_args()
    records = synthetic_records(DISTINCT_RECORDS)
    print("records     MB   seconds   records/s   us/record   peak MiB")
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "archive.ggf"
        for count in map(int, args.counts.split(",")):
            size = write_archive(path, count, records)
            start = time.perf_counter()
            with path.open() as file:
                read = sum(1 for _ in iter_games(file))
            seconds = time.perf_counter() - start
            assert read == count, (read, count)
            print(f"{count:>7} {size / 1e6:>6.1f} {seconds:>9.2f} {count / seconds:>11.0f}"
                  f" {seconds / count * 1e6:>11.1f} {peak_mib():>10.1f}")


if __name__ == "__main__":
    main()
