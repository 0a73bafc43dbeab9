"""Where a game search node's instructions go, from a callgrind profile of node_bench, or its
time, from a sampling profile.

    valgrind --tool=callgrind --toggle-collect='flipstone::game_search(*' --callgrind-out-file=OUT \
        build/dev/bench/node_bench 9 python/flipstone/data/pattern_weights.bin pattern
    python3 bench/node_profile.py OUT NODES

    perf record -F 5000 -o OUT build/dev/bench/node_bench 12 python/flipstone/data/pattern_weights.bin classic
    python3 bench/node_profile.py --time OUT

NODES is the total node_bench printed. Build with -g (e.g. -DCMAKE_CXX_FLAGS=-g) so that each
instruction is charged to the source file it was inlined from; the intrinsics' headers count
as move generation, but BMI2's, which only the learned evaluation uses. Instructions repeat
exactly under any load; samples show what they miss, such as the table's cache misses.
"""

import re
import subprocess
import sys
from collections import Counter

LINE = re.compile(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S+?):(.*)")
SAMPLE = re.compile(r"\s*([\d.]+)%\s+(\S*)\s+\[[.k]\] (.*)")
MOVES = ("moves.h", "moves_avx2.h", "moves_generic.h", "board.h")


def category(path: str, function: str) -> str:
    name = path.rsplit("/", 1)[-1]
    # callgrind names a function with its parameters, perf without them.
    function = function if "(" in function.rsplit("::", 1)[-1] else function + "("
    if "nextafter" in function:
        return "null windows (library nextafter)"
    if "game_node_check" in function or "game_clock" in function:
        return "poll (clock, node limit)"
    if "gt_" in function or "grow(" in function or name.startswith("game_table"):
        return "table: probe, store, growth"
    if "generate(" in function:
        return "interior nodes: moves generated and scored by the classic evaluation for the order"
    if name.startswith("pattern") or name == "bmi2intrin.h":
        return "learned evaluation: digits, frontier sums"
    if name == "evaluate.h":
        return "classic evaluation at the frontier, square sums"
    if name in ("keys.h", "game_keys.h"):
        return "children's keys"
    if name == "move_order.h":
        return "ordering: picking the next move, scoring glue"
    if name in MOVES or "intrin" in name:
        return "move generation at the frontier: flips, child, both sides' moves"
    if name in ("game_search_node.h", "bounds.h"):
        return "node: control, windows, recursion"
    return "other"


def instructions(path: str, nodes: int) -> None:
    out = subprocess.run(
        ["callgrind_annotate", "--auto=no", "--threshold=100", path], capture_output=True, text=True, check=True
    ).stdout
    spent: Counter[str] = Counter()
    for line in out.splitlines():
        m = LINE.match(line)
        if m is None or "PROGRAM TOTALS" in line:
            continue
        spent[category(m.group(2), m.group(3))] += int(m.group(1).replace(",", ""))
    total = sum(spent.values())
    print(f"| all | {total / nodes:.0f} | 100 |")
    for what, n in spent.most_common():
        print(f"| {what} | {n / nodes:.0f} | {100 * n / total:.1f} |")


def samples(path: str) -> None:
    out = subprocess.run(
        ["perf", "report", "-i", path, "--sort", "srcfile,sym", "--stdio"], capture_output=True, text=True, check=True
    ).stdout
    spent: dict[str, float] = {}
    for line in out.splitlines():
        m = SAMPLE.match(line)
        if m is not None:
            what = category(m.group(2), m.group(3))
            spent[what] = spent.get(what, 0.0) + float(m.group(1))
    for what, share in sorted(spent.items(), key=lambda item: -item[1]):
        print(f"| {what} | {share:.1f} |")


def main() -> None:
    if sys.argv[1] == "--time":
        samples(sys.argv[2])
    else:
        instructions(sys.argv[1], int(sys.argv[2]))


if __name__ == "__main__":
    main()
