"""The clock's hand-over to the solver: the published positions #40 to #49 under a time or node limit.

For each position and limit: the moves, the margin when exact, whether the
solver gave it (or began and was stopped, with what it had proven of black's
margin), the depth, the nodes and the time, beside the solver's own time
without a limit.

    PYTHONPATH=build/dev:python .venv/bin/python bench/clock_bench.py [numbers] [limits]

`numbers` a comma list (default 40,41,42,43,44), `limits` a comma list of
`seconds=S` or `nodes=N` (default seconds=30,seconds=120,nodes=1000000000).
"""

import re
import sys
import time
from pathlib import Path

from flipstone import Position, search

POSITIONS = Path(__file__).with_name("endgame_positions.h")


def published() -> dict[int, Position]:
    found = {}
    for number, cells, player in re.findall(r'\{(\d+), "([XO-]{64})", (BLACK|WHITE)', POSITIONS.read_text()):
        black = sum(1 << i for i, c in enumerate(cells) if c == "X")
        white = sum(1 << i for i, c in enumerate(cells) if c == "O")
        found[int(number)] = Position.from_masks(black, white, 1 if player == "BLACK" else 2)
    return found


def limit(text: str) -> dict[str, float | int]:
    name, _, value = text.partition("=")
    return {"seconds": float(value)} if name == "seconds" else {"nodes": int(value)}


def main() -> None:
    numbers = [int(n) for n in (sys.argv[1] if len(sys.argv) > 1 else "40,41,42,43,44").split(",")]
    limits = [limit(t) for t in (sys.argv[2] if len(sys.argv) > 2 else "seconds=30,seconds=120,nodes=1000000000").split(",")]
    positions = published()
    for number in numbers:
        position = positions[number]
        start = time.perf_counter()
        own = search(position)
        print(f"#{number}  solver alone: {[str(m) for m in own.moves]} {own.outcome}, {own.nodes} nodes, "
              f"{time.perf_counter() - start:.2f} s", flush=True)
        for given in limits:
            start = time.perf_counter()
            found = search(position, **given)
            taken = time.perf_counter() - start
            how = "solved" if found.solved else "solve stopped" if found.solve_stopped else "midgame"
            shown = found.outcome if found.exact else f"{found.value:.2f}"
            if found.proven is not None:
                shown += f" (proven: {found.proven_outcome or 'no outcome'}, {found.proven[0]:+d} to {found.proven[1]:+d})"
            print(f"    {given}: {[str(m) for m in found.moves]} {shown} {how}, depth {found.depth}, "
                  f"{found.nodes} nodes, {taken:.2f} s", flush=True)


if __name__ == "__main__":
    main()
