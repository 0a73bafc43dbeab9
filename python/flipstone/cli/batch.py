"""`flipstone batch`: analyse a file of positions or a WTHOR database, one JSON line each."""

import argparse
import contextlib
import itertools
import json
import os
import queue
import signal
import stat
import sys
import threading
from collections import deque
from collections.abc import Generator, Iterable, Iterator
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass
from types import FrameType
from typing import IO, Final, TextIO

from .. import score, wthor
from ..bad_records import BadRecord
from ..batch import IDLE, Idle, Refused, analyse_many
from ..move import ply_names
from ..notation import BLACK, EMPTY
from ..position import Position
from ..searches import MAX_DEPTH, SearchResult
from . import args as cli_args

HELP: Final = "analyse many positions, one JSON line each"

_SIDES: Final = cli_args.SIDES
_SIGNS: Final = {EMPTY: ".", **cli_args.SIDE_SIGNS}
_BOARD_CELLS: Final = frozenset(".xobwXOBW")
#: Exit statuses. OK: every input analysed. REFUSED: some input gave an error record, the
#: rest were analysed. UNUSABLE: nothing could run (a bad option, an input that cannot be
#: opened or is not what its format says). STOPPED: the run ended early (the records could
#: not be written, a worker died, the input could not be read on); every record written is
#: whole. A closed output pipe, SIGTERM and SIGHUP end it quietly, as 128 + the signal's number.
OK, REFUSED, UNUSABLE, STOPPED = 0, 1, 2, 3
PIPE_CLOSED: Final = 128 + signal.SIGPIPE
_STOPPING: Final = (signal.SIGTERM, signal.SIGHUP)
#: The longest input line read; a longer one is an error record, its text never held whole.
MAX_LINE: Final = 4096
# How much of a line an error record quotes.
_QUOTED: Final = 200
# Lines read ahead of the searches, and how long the input may be quiet before what was
# read is searched without waiting for more.
_READ_AHEAD: Final = 4096
_IDLE_SECONDS: Final = 0.05
_HANDED_AT_ONCE: Final = 64


@dataclass(frozen=True, slots=True)
class Entry:
    """One input position, or the reason its line was refused."""

    where: dict[str, int]  # {"line": n}, or {"game": n, "ply": k} in a WTHOR file
    position: Position | None = None
    error: str | None = None


class _WriteFailed(Exception):
    """The records could not be written: the reason is the OSError it wraps."""


class _Stopped(BaseException):
    """A signal to stop: its number is the exception's argument."""

    @property
    def status(self) -> int:
        return 128 + int(self.args[0])


def _ply(text: str) -> int:
    plies = cli_args.whole(0)(text)
    if plies > MAX_DEPTH:
        raise argparse.ArgumentTypeError(f"{text!r} is not a ply from 0 to {MAX_DEPTH}: a game has 60 moves at most")
    return plies


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.description = (
        "Analyse every position of FILE and print one JSON line per position, in input "
        "order, each as soon as those before it are written. A line is a transcript (f5d6c3) or "
        "64 board cells ('.', X or B, O or W, row 1 first) with an optional side to move (X/O, "
        "B/W, 1/2, black/white; black by default). A .wtb file is read as a WTHOR database: every "
        "position of every game, or those at --ply. A bad line or game record gives an error "
        "record and the others are still analysed. Exit status: 0 all analysed, 1 some input "
        "refused, 2 could not run, 3 stopped early."
    )
    parser.add_argument("file", metavar="FILE", help="the positions, or '-' for standard input")
    parser.add_argument(
        "--depth", type=cli_args.search_depth_or_solve, default=6, metavar="N",
        help=f"search depth, 1 to {MAX_DEPTH} plies, or 'solve' (default 6)",
    )
    parser.add_argument("--seconds", type=cli_args.seconds, default=None, metavar="S",
                        help="a time limit for each position's search (game engine)")
    parser.add_argument("--nodes", type=cli_args.nodes, default=None, metavar="N",
                        help="a node limit for each position's search (game engine)")
    parser.add_argument(
        "--jobs", type=cli_args.whole(1), default=None, metavar="N", help="worker processes (default: all cores)"
    )
    parser.add_argument("--format", choices=("auto", "lines", "wthor"), default="auto",
                        help="input kind; auto reads a .wtb file as WTHOR, anything else as lines")
    parser.add_argument(
        "--ply", type=_ply, default=None, metavar="K",
        help="WTHOR only: just the positions after this many moves",
    )
    cli_args.add_engine_option(parser)


def parse_line(text: str) -> Position:
    """A position from a line: a transcript, or 64 cells and an optional side to move."""
    words = text.split()
    side = None
    if len(words) > 1 and words[-1].lower() in _SIDES:
        side = _SIDES[words.pop().lower()]
    cells = "".join(words)
    if side is None and len(cells) == 65 and cells[64].lower() in _SIDES and _BOARD_CELLS.issuperset(cells[:64]):
        cells, side = cells[:64], _SIDES[cells[64].lower()]
    # Only cell signs and no digits: a board, as every transcript has digits.
    if _BOARD_CELLS.issuperset(cells):
        if len(cells) != 64:
            raise ValueError(f"a board line has 64 cells; this one has {len(cells)}")
        return Position.from_text(cells, turn=side or BLACK)
    if side is not None:
        raise ValueError("a side to move follows 64 board cells, not a transcript")
    return Position.from_transcript(cells)


def position_text(position: Position) -> str:
    """The 64 cells and the side to move, as a line of this command's input."""
    cells = "".join(_SIGNS[cell] for row in position.rows() for cell in row)
    return f"{cells} {_SIGNS[position.turn]}"


def _error_text(error: BaseException) -> str:
    text = cli_args.one_line(error)
    return text if len(text) <= _QUOTED else text[: _QUOTED - 1] + "…"


def _bounded_lines(stream: IO[str]) -> Iterator[str | None]:
    """Each line of `stream`, or None for one longer than MAX_LINE (read past, never held)."""
    while line := stream.readline(MAX_LINE + 1):
        if len(line) <= MAX_LINE or line.endswith("\n"):
            yield line
            continue
        while (rest := stream.readline(MAX_LINE)) and not rest.endswith("\n"):
            pass
        yield None


def _line_entries(lines: Iterable[str | None]) -> Iterator[Entry]:
    for number, line in enumerate(lines, start=1):
        if line is None:
            yield Entry({"line": number}, error=f"line is longer than {MAX_LINE} characters; no position is that long")
            continue
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        try:
            yield Entry({"line": number}, parse_line(line))
        except ValueError as error:
            yield Entry({"line": number}, error=_error_text(error))


def _wthor_entries(games: Iterable[wthor.WthorGame | BadRecord], ply: int | None) -> Iterator[Entry]:
    for game in games:
        if isinstance(game, BadRecord):
            yield Entry({"game": game.number}, error=_error_text(ValueError(game.fault)))
            continue
        positions = game.positions() if ply is None else itertools.islice(game.positions(), ply + 1)
        try:
            for k, position in enumerate(positions):
                if ply is None or k == ply:
                    yield Entry({"game": game.number, "ply": k}, position)
        except ValueError as error:
            yield Entry({"game": game.number}, error=_error_text(error))
            continue
        if ply is not None and ply > len(game.moves):
            ended = f"game {game.number} ended after {len(game.moves)} moves: it has no position after move {ply}"
            yield Entry({"game": game.number, "ply": ply}, error=ended)


def record(where: dict[str, int], position: Position, result: SearchResult) -> dict[str, object]:
    """The JSON record of one analysed position; a solved one also has its margin and outcome."""
    found: dict[str, object] = {
        **where,
        "position": position_text(position),
        "moves": [str(m) for m in result.moves],
        "cells": [list(m) for m in result.moves],
        "pv": ply_names(result.line),
        "value": result.value,
        "depth": result.depth,
        "nodes": result.nodes,
        "seconds": round(result.seconds, 6),
        "passes": result.passes,
        "game_over": result.game_over,
        "exact": result.exact,
    }
    if result.exact:
        found["margin"] = score.margin(result.value, exact=True)
        found["outcome"] = score.outcome(result.value, exact=True)
    return found


def _write(out: TextIO, item: dict[str, object]) -> None:
    # One whole line per write and flush: a reader sees each record as it comes, and a stop
    # at any moment leaves only complete lines.
    try:
        out.write(json.dumps(item) + "\n")
        out.flush()
    except OSError as error:
        raise _WriteFailed(error) from error


@dataclass(frozen=True, slots=True)
class _Raised:
    error: BaseException


_END: Final = object()


def _read_ahead(entries: Iterator[Entry], stop: threading.Event) -> Iterator[Entry | Idle]:
    """The entries, read in a thread of their own: IDLE whenever the input keeps them waiting.

    They cross in small lists, handed over at once when the other side is
    waiting and gathered while it is busy.
    """
    ready: queue.Queue[object] = queue.Queue(maxsize=_READ_AHEAD // _HANDED_AT_ONCE)

    def put(item: object) -> bool:
        while not stop.is_set():
            try:
                ready.put(item, timeout=_IDLE_SECONDS)
                return True
            except queue.Full:
                continue
        return False

    def read() -> None:
        gathered: list[Entry] = []
        try:
            for entry in entries:
                gathered.append(entry)
                if len(gathered) >= _HANDED_AT_ONCE or ready.empty():
                    if not put(gathered):
                        return
                    gathered = []
            if not gathered or put(gathered):
                put(_END)
        except BaseException as error:  # handed over, to be raised where the records are written
            if not gathered or put(gathered):
                put(_Raised(error))

    threading.Thread(target=read, name="flipstone batch input", daemon=True).start()
    while True:
        try:
            item = ready.get(timeout=_IDLE_SECONDS)
        except queue.Empty:
            yield IDLE
            continue
        if item is _END:
            return
        if isinstance(item, _Raised):
            raise item.error
        assert isinstance(item, list)
        yield from item


def _analysed(
    entries: Iterable[Entry | Idle], args: argparse.Namespace
) -> Generator[tuple[Entry, SearchResult | None]]:
    """Each entry with its result, in input order; refused ones with None. Holds only what is in flight.

    The options are checked here, before anything is read.
    """
    waiting: deque[Entry] = deque()

    def inputs() -> Iterator[Position | Refused | Idle]:
        for entry in entries:
            if isinstance(entry, Idle):
                yield entry
                continue
            waiting.append(entry)
            yield entry.position if entry.position is not None else Refused(0, entry.error or "")

    results = analyse_many(
        inputs(),
        args.depth, jobs=args.jobs, engine=args.engine, seconds=args.seconds, nodes=args.nodes, errors="yield",
        evaluation=cli_args.weights_given(args),
    )

    def paired() -> Generator[tuple[Entry, SearchResult | None]]:
        try:
            for result in results:
                yield waiting.popleft(), result if isinstance(result, SearchResult) else None
        finally:
            results.close()

    return paired()


def _regular(stream: IO[bytes] | IO[str]) -> bool:
    try:
        return stat.S_ISREG(os.fstat(stream.fileno()).st_mode)
    except (OSError, ValueError, AttributeError):
        return False


def _count_lines(path: str) -> int:
    with open(path, "rb") as file:
        return sum(1 for line in file if line.strip() and not line.lstrip().startswith(b"#"))


def _count_wthor(path: str, ply: int | None) -> int:
    counts = (
        1 if isinstance(game, BadRecord) or ply is not None else len(game.moves) + 1
        for game in wthor.read_games(path, errors="yield")
    )
    return sum(counts)


def _open_entries(
    args: argparse.Namespace, stdin: TextIO, files: contextlib.ExitStack
) -> tuple[Iterator[Entry], int | None]:
    """The input's entries, and their number when it is cheap to know and a progress bar shows it.

    Only a regular file is read twice for the number: a pipe, FIFO or
    /dev/stdin is read once, by the analysis.
    """
    kind = args.format
    if kind == "auto":
        kind = "wthor" if args.file.lower().endswith(".wtb") else "lines"
    # Standard input has no path to read it a second time by.
    counted = sys.stderr.isatty() and args.file != "-"
    if kind == "wthor":
        stream = stdin.buffer if args.file == "-" else files.enter_context(open(args.file, "rb"))
        games = wthor.read_games(stream, errors="yield")
        # The header is read here: a file that is not a game file cannot run at all.
        first = next(games, None)
        total = _count_wthor(args.file, args.ply) if counted and _regular(stream) else None
        return _wthor_entries(itertools.chain([first] if first else [], games), args.ply), total
    if args.ply is not None:
        raise ValueError("--ply applies to a WTHOR file only")
    # Undecodable bytes become U+FFFD, so that their line alone is refused.
    if args.file == "-":
        if hasattr(stdin, "reconfigure"):
            stdin.reconfigure(encoding="utf-8-sig", errors="replace")
        return _line_entries(_bounded_lines(stdin)), None
    file = files.enter_context(open(args.file, encoding="utf-8-sig", errors="replace"))
    total = _count_lines(args.file) if counted and _regular(file) else None
    return _line_entries(_bounded_lines(file)), total


@contextlib.contextmanager
def _signals_stop() -> Iterator[None]:
    """SIGTERM and SIGHUP stop the run between two records, so that its worker processes end with it."""

    def stop(signum: int, frame: FrameType | None) -> None:
        raise _Stopped(signum)

    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = {signum: signal.signal(signum, stop) for signum in _STOPPING}
    try:
        yield
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


def _silence(out: TextIO) -> None:
    """Point the output at /dev/null, so that the interpreter's last flush cannot fail again."""
    with contextlib.suppress(OSError, ValueError, AttributeError):
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, out.fileno())
        os.close(devnull)


def _fail(message: str) -> int:
    print(f"flipstone batch: error: {message}", file=sys.stderr)
    return STOPPED


def run(args: argparse.Namespace, stdin: TextIO | None = None, stdout: TextIO | None = None) -> int:
    """Run `flipstone batch` with parsed arguments; the exit status."""
    stdin, stdout = stdin or sys.stdin, stdout or sys.stdout
    stop = threading.Event()
    with contextlib.ExitStack() as files, _signals_stop():
        try:
            entries, total = _open_entries(args, stdin, files)
            analysed = _analysed(_read_ahead(entries, stop), args)
        except (OSError, ValueError) as error:
            print(f"flipstone batch: error: {cli_args.one_line(error)}", file=sys.stderr)
            stop.set()
            return UNUSABLE
        except _Stopped as stopped:
            stop.set()
            return stopped.status
        try:
            written, refused = _emit(analysed, total, stdout)
        except _WriteFailed as failed:
            _silence(stdout)
            if isinstance(failed.__cause__, BrokenPipeError):
                return PIPE_CLOSED
            return _fail(f"could not write the records: {cli_args.one_line(failed.__cause__ or failed)}")
        except BrokenProcessPool:
            return _fail("a worker process died (killed, or out of memory); the records before it are written")
        except OSError as error:
            return _fail(f"could not read on: {cli_args.one_line(error)}; the records before it are written")
        except _Stopped as stopped:
            return stopped.status
        finally:
            stop.set()
            analysed.close()
    if refused:
        print(f"flipstone batch: {refused} of {written} input(s) refused; see the error records", file=sys.stderr)
        return REFUSED
    return OK


def _emit(analysed: Iterable[tuple[Entry, SearchResult | None]], total: int | None, stdout: TextIO) -> tuple[int, int]:
    """Write every record as it comes; the records written and how many were refusals."""
    written = refused = 0
    from tqdm import tqdm  # here, so that the other commands start without it

    progress = tqdm(total=total, unit="pos", file=sys.stderr, disable=not sys.stderr.isatty())
    with progress:
        for entry, result in analysed:
            if result is None or entry.position is None:
                refused += 1
                _write(stdout, {**entry.where, "error": entry.error})
            else:
                _write(stdout, record(entry.where, entry.position, result))
            written += 1
            progress.update()
    return written, refused
