"""python -m flipstone.training: make a weights file from self-play; --help lists the options."""

import argparse
import shlex
import signal
import sys
import threading
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

from ..cli.args import search_depth
from ..evaluation import load_weights
from .output import folder_fault, writable_fault, write_atomically
from .folder import default_folder, run_file
from .run import BOOTSTRAPS, DEFAULT_BOOTSTRAP, DEFAULT_DAMP, DEFAULT_PRIOR, EVERY_SCORE, PRIORS, check_settings, train
from .selfplay import SelfPlay


_INTERRUPTED = 128 + signal.SIGINT
_TERMINATED = 128 + signal.SIGTERM
_SHAPING = (
    "--depth", "--exact-empties", "--opening-plies", "--noise", "--evaluation", "--symmetries", "--damp", "--data",
    "--bootstrap", "--exact-labels", "--prior",
)



def main(argv: list[str] | None = None) -> int:
    defaults = SelfPlay()
    parser = argparse.ArgumentParser(prog="python -m flipstone.training", description=__doc__)
    parser.add_argument("--seed", type=int, required=True, help="seed of every game's random stream")
    parser.add_argument(
        "--games", type=int, required=True, help="self-play games of this seed the folder is to keep (0: only fit)"
    )
    parser.add_argument("--out", type=Path, required=True, help="weights file to write")
    parser.add_argument("--depth", type=search_depth, default=defaults.depth, help="plies of the game search per move")
    parser.add_argument(
        "--exact-empties", type=int, default=defaults.exact_empties, help="solve positions with this many empties"
    )
    parser.add_argument(
        "--follow-line",
        action=argparse.BooleanOptionalAction,
        default=defaults.follow_line,
        help="in the exact zone, solve again only where a random move left the last solve's line",
    )
    parser.add_argument("--opening-plies", type=int, default=defaults.opening_plies, help="most random opening moves")
    parser.add_argument("--noise", type=float, default=defaults.noise, help="chance of a random move")
    parser.add_argument(
        "--evaluation", choices=("classic", "pattern"), default=defaults.evaluation, help="the self-play search's"
    )
    parser.add_argument("--symmetries", type=int, choices=(1, 2, 4, 8), default=8, help="board images per position")
    parser.add_argument("--damp", type=float, default=DEFAULT_DAMP, help="ridge regularisation")
    parser.add_argument("--workers", type=int, default=None, help="processes playing games (default: all cores)")
    parser.add_argument(
        "--data",
        type=Path,
        default=default_folder(),
        help="data folder: the run keeps its games here in a file of its own, and on any stop those played; a rerun"
        " plays only the missing, and every run fits on all the folder's games (default: %(default)s)",
    )
    parser.add_argument(
        "--bootstrap",
        choices=BOOTSTRAPS,
        default=DEFAULT_BOOTSTRAP,
        help="labels past the exact scores: 'phase', from the position 5 empties later; 'exact', the game's first"
        " one; 'mean', the mean of the two",
    )
    parser.add_argument(
        "--exact-labels", type=int, default=EVERY_SCORE, help="take the solver's scores up to this many empties"
    )
    parser.add_argument(
        "--prior",
        default=DEFAULT_PRIOR,
        help="what the damping pulls a phase's weights towards: zero, the phase fitted before it ('phase'),"
        " or a weights file's own",
    )
    parser.add_argument("--quiet", action="store_true", help="no progress bars")
    args = parser.parse_args(argv)
    try:
        prior = args.prior if args.prior in PRIORS else load_weights(args.prior)
    except OSError as e:
        parser.error(f"--prior {args.prior}: {e.strerror}")
    except ValueError as e:
        parser.error(f"--prior {e}")
    try:
        rules = SelfPlay(
            args.depth, args.exact_empties, args.opening_plies, args.noise, args.evaluation, args.follow_line
        )
        check_settings(args.games, args.symmetries, args.damp, args.workers, True, args.exact_labels)
    except ValueError as e:
        parser.error("--" + str(e).replace("_", "-"))
    for option, fault in (("--out", writable_fault(args.out)), ("--data", folder_fault(args.data))):
        if fault:
            parser.error(f"{option} {getattr(args, option[2:])}: {fault}")
    games_file = run_file(args.data, args.seed, rules)
    fault = writable_fault(games_file)
    if fault:
        parser.error(f"--data {args.data}: {games_file.name} {fault}")
    words = sys.argv[1:] if argv is None else argv
    # Every option that shapes the weights goes into the recorded command, so a
    # later change of a default does not change what rerunning it makes.
    for option in _SHAPING:
        if not any(w == option or w.startswith(option + "=") for w in words):
            words = [*words, option, str(getattr(args, option[2:].replace("-", "_")))]
    if not {"--follow-line", "--no-follow-line"} & set(words):
        words = [*words, "--follow-line" if args.follow_line else "--no-follow-line"]
    try:
        with _terminate_as_interrupt():
            result = train(
                args.seed,
                args.games,
                rules=rules,
                symmetries=args.symmetries,
                damp=args.damp,
                workers=args.workers,
                progress=not args.quiet,
                folder=args.data,
                bootstrap=args.bootstrap,
                exact_labels=args.exact_labels,
                prior=prior,
                command=shlex.join(["python", "-m", "flipstone.training", *words]),
            )
    except KeyboardInterrupt as stop:
        print(f"\nstopped: {_kept(games_file)}; the same command goes on from them", file=sys.stderr)
        return _TERMINATED if isinstance(stop, _Terminated) else _INTERRUPTED
    except (ValueError, OSError) as e:
        print(f"python -m flipstone.training: error: {e}", file=sys.stderr)
        return 1
    try:
        write_atomically(args.out, result.weights)
    except OSError as e:
        fault = f"cannot write {args.out} ({e}); {_kept(games_file)}"
        print(f"python -m flipstone.training: error: {fault}", file=sys.stderr)
        return 1
    print(f"{result.games} games, {result.positions} positions, {result.seconds:.0f} s: wrote {args.out}")
    return 0


class _Terminated(KeyboardInterrupt):
    """SIGTERM, raised where Ctrl-C would be, so a run stopped either way unwinds alike and keeps its games."""


def _raise_terminated(signum: int, frame: object) -> None:
    raise _Terminated


@contextmanager
def _terminate_as_interrupt() -> Iterator[None]:
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGTERM, _raise_terminated)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, previous)


def _kept(games_file: Path) -> str:
    return f"the games played are in {games_file}" if games_file.exists() else "no game was finished"


if __name__ == "__main__":
    sys.exit(main())
