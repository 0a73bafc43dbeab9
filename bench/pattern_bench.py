"""The game search with each evaluation, side by side in one run: nodes per second, then matches.

    PYTHONPATH=build/dev:python .venv/bin/python bench/pattern_bench.py [--depth 8] [--positions 40]
        [--games 100] [--seconds 0.1] [--rhino-games 0]

1. Nodes per second of `search` at --depth on seeded positions from random
   play (12 to 40 plies in), the classic and the learned evaluation on the
   same positions, one after the other.
2. The learned evaluation against the classic one at the same time per move:
   --games games from seeded 4-ply openings, colours swapped; the score with
   its 95% interval and the Elo difference.
3. With --rhino-games, the learned evaluation against gtp-rhino at levels 3
   and 5, at the same time per move.
"""

import argparse
import random
import shutil

from flipstone import Position
from flipstone.matches import MatchResult, match
from flipstone.players import EnginePlayer, GTPPlayer
from flipstone.searches import EVALUATIONS, search

OPENING_PLIES = 4
RHINO_LEVELS = (3, 5)


def positions(count: int) -> list[Position]:
    rng = random.Random(20261219)
    out: list[Position] = []
    while len(out) < count:
        p = Position()
        for _ in range(rng.randint(12, 40)):
            if p.is_over():
                break
            p = p.pass_turn() if p.must_pass() else p.play(rng.choice(p.legal_moves()))
        if not p.is_over() and not p.must_pass():
            out.append(p)
    return out


def speed(depth: int, count: int) -> None:
    suite = positions(count)
    print(f"## search depth {depth} on {count} positions")
    for evaluation in EVALUATIONS[::-1]:
        nodes = seconds = 0.0
        for p in suite:
            r = search(p, depth, evaluation=evaluation)
            nodes += r.nodes
            seconds += r.seconds
        print(f"{evaluation:<8} {int(nodes):>12} nodes {seconds:8.2f} s  {nodes / seconds / 1e6:6.3f} M nodes/s")


def line(label: str, result: MatchResult) -> str:
    low, high = result.interval
    return (
        f"{label:<40} {result.wins:>4}W {result.draws:>3}D {result.losses:>4}L  score {result.score:.3f} "
        f"[{low:.3f}, {high:.3f}]  elo {result.elo:+7.1f} ± {result.elo_error:5.1f}"
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--positions", type=int, default=40)
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=0.1)
    parser.add_argument("--rhino-games", type=int, default=0)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    speed(args.depth, args.positions)
    pattern = EnginePlayer(None, seconds=args.seconds, name="pattern")
    classic = EnginePlayer(None, seconds=args.seconds, evaluation="classic", name="classic")
    if args.games:
        result = match(pattern, classic, games=args.games, openings=OPENING_PLIES, seed=1, workers=args.workers)
        print(line(f"pattern vs classic, {args.seconds} s/move", result))
    rhino = shutil.which("gtp-rhino") or shutil.which("gtp-rhino", path="/usr/games")
    if args.rhino_games and rhino:
        for level in RHINO_LEVELS:
            peer = GTPPlayer([rhino, "-l", str(level)], name=f"gtp-rhino {level}")
            result = match(pattern, peer, games=args.rhino_games, openings=OPENING_PLIES, seed=1, workers=args.workers)
            print(line(f"pattern vs gtp-rhino level {level}, {args.seconds} s/move", result))


if __name__ == "__main__":
    main()
