"""Match throughput and strength: games per second by worker count, and the engine against gtp-rhino.

    PYTHONPATH=build/dev:python .venv/bin/python bench/match_bench.py [--depth 4] [--games 200] [--rhino-games 40]
        [--rhino-book N]

1. Games per second of the engine at --depth against the random player, with
   1, 2, 4 and 8 worker processes; the games are the same each time (seeded),
   so only the pool changes (--games 0 skips it).
2. The engine at depths 2, 4 and 6 against gtp-rhino at its levels 1 and 3
   over GTP, with the peer's opening book --rhino-book (0 none to 5; unset,
   the peer's default, 2): score, its 95% interval, the Elo difference and the
   seconds per game, and under it each side's median and mean seconds a move.
   Skipped when gtp-rhino is not installed (--rhino-games 0 skips it).
"""

import argparse
import shutil
import time

from pattern_bench import times

from flipstone.matches import MatchResult, match
from flipstone.players import EnginePlayer, GTPPlayer, RandomPlayer

WORKER_COUNTS = (1, 2, 4, 8)
ENGINE_DEPTHS = (2, 4, 6)
RHINO_LEVELS = (1, 3)
OPENING_PLIES = 4


def line(label: str, result: MatchResult, seconds: float) -> str:
    low, high = result.interval
    return (
        f"{label:<34} {result.wins:>4}W {result.draws:>3}D {result.losses:>4}L  score {result.score:.3f} "
        f"[{low:.3f}, {high:.3f}]  elo {result.elo:+7.1f} ± {result.elo_error:5.1f}  "
        f"{seconds / len(result.games):.3f} s/game"
    )


def throughput(depth: int, games: int) -> None:
    print(f"## engine depth {depth} against random, {games} games, {OPENING_PLIES}-ply seeded openings")
    for workers in WORKER_COUNTS:
        start = time.perf_counter()
        result = match(EnginePlayer(depth), RandomPlayer(seed=1), games=games, openings=OPENING_PLIES, workers=workers, progress=False)
        taken = time.perf_counter() - start
        print(f"{workers} workers: {games / taken:8.1f} games/s   ({line('', result, taken).strip()})")


def against_rhino(rhino: str, games: int, book: int | None) -> None:
    books = ([], "default book") if book is None else ([f"--book={book}"], f"book {book}")
    print(f"## engine against gtp-rhino over GTP, {books[1]}, {games} games each")
    for level in RHINO_LEVELS:
        for depth in ENGINE_DEPTHS:
            start = time.perf_counter()
            peer = GTPPlayer([rhino, "-l", str(level), *books[0]])
            result = match(EnginePlayer(depth), peer, games=games, openings=OPENING_PLIES, progress=False)
            print(line(f"depth {depth} vs gtp-rhino level {level}", result, time.perf_counter() - start))
            print(times(result))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--depth", type=int, default=4)
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--rhino-games", type=int, default=40)
    parser.add_argument("--rhino-book", type=int, default=None)
    args = parser.parse_args()
    if args.games:
        throughput(args.depth, args.games)
    rhino = shutil.which("gtp-rhino") or shutil.which("/usr/games/gtp-rhino")
    if rhino is None:
        print("## gtp-rhino is not installed (Debian package grhino): its part is skipped")
    elif args.rhino_games:
        against_rhino(rhino, args.rhino_games, args.rhino_book)


if __name__ == "__main__":
    main()
