"""The game search with each evaluation, side by side in one run: nodes per second, then matches.

    PYTHONPATH=build/dev:python .venv/bin/python bench/pattern_bench.py [--depth 8] [--positions 40]
        [--games 100] [--seconds 0.1] [--rhino-games 0] [--rhino-levels 3,5]
        [--calibration-games 10] [--rhino-seconds S] [--rhino-book N] [--rhino-timeout 600] [--seed 1] [--workers 4]

1. Nodes per second of `search` at --depth on seeded positions from random
   play (12 to 40 plies in), the classic and the learned evaluation on the
   same positions, one after the other (--positions 0 skips it).
2. The learned evaluation against the classic one at the same time per move
   (--seconds): --games games from seeded 4-ply openings, colours swapped; the
   score with its 95% interval, the Elo difference and the forfeits
   (--games 0 skips it).
3. With --rhino-games, the learned evaluation against gtp-rhino at each of
   --rhino-levels, with the time per move the peer takes: a calibration match
   of --calibration-games games (flipstone at --seconds, other openings)
   measures the peer's mean seconds per move at that level, and the match then
   gives flipstone that time. --rhino-seconds S gives flipstone S instead and
   plays no calibration. --rhino-book N is the peer's opening book (0 none to
   5; unset, the peer's default, 2). gtp-rhino takes no time limit (its level
   sets its depths), so each of its moves may take up to --rhino-timeout
   seconds before it forfeits.

--seed sets the matches' openings (calibration games take --seed + 1).
Under each match's line, the median and mean seconds of each side's moves in
that match (the opening's plies and passes left out). SIGINT or SIGTERM stops
a match and prints the line of the games it finished, marked as stopped.
"""

import argparse
import random
import shutil
import signal
import statistics

from flipstone import Position
from flipstone.matches import GameRecord, MatchResult, match, tally
from flipstone.players import EnginePlayer, GTPPlayer, Player
from flipstone.searches import EVALUATIONS, search

OPENING_PLIES = 4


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


def move_seconds(result: MatchResult, name: str) -> list[float]:
    """The seconds of each move `name` chose in a match.

    A record times every ply; the opening's plies and passes (forced or not)
    were no choice of the player's, so they are left out.
    """
    taken: list[float] = []
    for record in result.games:
        # Passes are plies of the history, so the mover alternates from black.
        first = 0 if record.black == name else 1
        plies = record.game.position.plies
        taken += [
            record.seconds[at]
            for at in range(OPENING_PLIES + (first - OPENING_PLIES) % 2, len(record.seconds), 2)
            if plies[at] is not None
        ]
    return taken


def mean_seconds(result: MatchResult, name: str) -> tuple[float, int]:
    """The mean time of the moves `name` chose in a match, and their number."""
    taken = move_seconds(result, name)
    return (statistics.fmean(taken) if taken else 0.0), len(taken)


def times(result: MatchResult) -> str:
    """Each side's median and mean seconds a move in the match."""
    sides = []
    for name in (result.a, result.b):
        taken = move_seconds(result, name) or [0.0]
        sides.append(
            f"{name} median {statistics.median(taken):.4f} s mean {statistics.fmean(taken):.4f} s "
            f"(longest {max(taken):.2f} s, {len(taken)} moves)"
        )
    return "  time per move: " + "; ".join(sides)


def stoppable(a: Player, b: Player, games: int, workers: int, seed: int) -> tuple[MatchResult, str]:
    """A match, or on SIGINT/SIGTERM the totals of the games it finished; and a note saying which."""
    played: dict[int, GameRecord] = {}

    def keep(number: int, record: GameRecord) -> None:
        played[number] = record

    try:
        return match(a, b, games=games, openings=OPENING_PLIES, seed=seed, workers=workers, on_game=keep), ""
    except KeyboardInterrupt:
        return tally(a.name, b.name, played), f"  stopped after {len(played)} of {games} games"


def line(label: str, result: MatchResult) -> str:
    low, high = result.interval
    return (
        f"{label:<48} {result.wins:>4}W {result.draws:>3}D {result.losses:>4}L  score {result.score:.3f} "
        f"[{low:.3f}, {high:.3f}]  elo {result.elo:+7.1f} ± {result.elo_error:5.1f}  forfeits {result.forfeits}"
    )


def rhino_match(rhino: str, level: int, args: argparse.Namespace) -> None:
    command = [rhino, "-l", str(level)] + ([] if args.rhino_book is None else [f"--book={args.rhino_book}"])
    book = "default book" if args.rhino_book is None else f"book {args.rhino_book}"
    peer = GTPPlayer(command, name=f"gtp-rhino {level}", timeout=args.rhino_timeout)
    seconds = args.rhino_seconds
    if seconds is None:
        timer = EnginePlayer(None, seconds=args.seconds, name="pattern")
        calibration = match(
            timer, peer, games=args.calibration_games, openings=OPENING_PLIES, seed=args.seed + 1, workers=args.workers
        )
        seconds, moves = mean_seconds(calibration, peer.name)
        print(
            f"## gtp-rhino level {level}, {book}: {seconds:.4f} s/move over {moves} moves of {args.calibration_games} "
            f"calibration games (forfeits {calibration.forfeits})"
        )
    pattern = EnginePlayer(None, seconds=seconds, name="pattern")
    result, note = stoppable(pattern, peer, args.rhino_games, args.workers, args.seed)
    print(line(f"pattern vs gtp-rhino level {level} ({book}), {seconds:.4f} s/move", result))
    print(times(result) + ("\n" + note if note else ""))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--positions", type=int, default=40)
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=0.1)
    parser.add_argument("--rhino-games", type=int, default=0)
    parser.add_argument("--rhino-levels", default="3,5")
    parser.add_argument("--calibration-games", type=int, default=10)
    parser.add_argument("--rhino-seconds", type=float, default=None)
    parser.add_argument("--rhino-book", type=int, default=None)
    parser.add_argument("--rhino-timeout", type=float, default=600.0)
    # Calibration games use other openings than the match they time: those of the next seed.
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if args.positions:
        speed(args.depth, args.positions)
    if args.games:
        pattern = EnginePlayer(None, seconds=args.seconds, name="pattern")
        classic = EnginePlayer(None, seconds=args.seconds, evaluation="classic", name="classic")
        result, note = stoppable(pattern, classic, args.games, args.workers, args.seed)
        print(line(f"pattern vs classic, {args.seconds} s/move", result))
        print(times(result) + ("\n" + note if note else ""))
    rhino = shutil.which("gtp-rhino") or shutil.which("gtp-rhino", path="/usr/games")
    if args.rhino_games and rhino:
        for level in (int(text) for text in args.rhino_levels.split(",")):
            rhino_match(rhino, level, args)


if __name__ == "__main__":
    main()
