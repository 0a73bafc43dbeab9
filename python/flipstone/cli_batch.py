"""`flipstone batch`: analyse a file of positions or a WTHOR database, one JSON line each."""

import argparse
import contextlib
import json
import sys
from collections import deque
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from typing import Final, TextIO

from . import wthor
from .cli_args import Commands
from .batch import ENGINES, LEAST_DEPTH, analyse_many
from .notation import BLACK, EMPTY, WHITE
from .position import Position
from .search import SearchResult

_SIDES: Final = {"x": BLACK, "b": BLACK, "1": BLACK, "black": BLACK, "o": WHITE, "w": WHITE, "2": WHITE, "white": WHITE}
_SIGNS: Final = {EMPTY: ".", BLACK: "X", WHITE: "O"}
_BOARD_CELLS: Final = frozenset(".xobwXOBW")
# Exit statuses: every line analysed; some line refused; the input could not be read.
OK, REFUSED, UNUSABLE = 0, 1, 2


@dataclass(frozen=True, slots=True)
class Entry:
    """One input position, or the reason its line was refused."""

    where: dict[str, int]  # {"line": n}, or {"game": n, "ply": k} in a WTHOR file
    position: Position | None = None
    error: str | None = None


def register(commands: Commands) -> None:
    """Add the `batch` command to a command line's subcommands."""
    parser = commands.add_parser(
        "batch",
        help="analyse many positions, one JSON line each",
        description="Analyse every position of FILE and print one JSON line per position, in input "
        "order. A line is a transcript (f5d6c3) or 64 board cells ('.', X or B, O or W, row 1 "
        "first) with an optional side to move (X/O, B/W, 1/2, black/white; black by default). "
        "A .wtb file is read as a WTHOR database: every position of every game, or those at --ply. "
        "A bad line gives an error record with its line number; the others are still analysed "
        "and the exit status is 1.",
    )
    parser.add_argument("file", metavar="FILE", help="the positions, or '-' for standard input")
    parser.add_argument("--depth", type=int, default=6, help="search depth in plies (default 6)")
    parser.add_argument("--jobs", type=int, default=None, help="worker processes (default: all cores)")
    parser.add_argument("--format", choices=("auto", "lines", "wthor"), default="auto",
                        help="input kind; auto reads a .wtb file as WTHOR, anything else as lines")
    parser.add_argument("--ply", type=int, default=None, help="WTHOR only: just the positions after this many moves")
    parser.add_argument("--search", dest="engine", choices=ENGINES, default="game",
                        help="game: flipstone.search (default), or exact: minimax_moves after init()")
    parser.set_defaults(run=run)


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


def _line_entries(lines: Iterable[str]) -> Iterator[Entry]:
    for number, line in enumerate(lines, start=1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        try:
            yield Entry({"line": number}, parse_line(line))
        except ValueError as error:
            yield Entry({"line": number}, error=_one_line(error))


def _wthor_entries(data: bytes, ply: int | None) -> Iterator[Entry]:
    games = wthor.read_games(data)
    number = 0
    while True:
        try:
            game = next(games)
        except StopIteration:
            return
        except ValueError as error:
            # A corrupt record ends what can be trusted of the file.
            yield Entry({"game": number + 1}, error=_one_line(error))
            return
        number = game.number
        try:
            for k, position in enumerate(game.positions()):
                if ply is None or k == ply:
                    yield Entry({"game": number, "ply": k}, position)
        except ValueError as error:
            yield Entry({"game": number}, error=_one_line(error))


def _one_line(error: Exception) -> str:
    return " ".join(str(error).split())


def record(where: dict[str, int], position: Position, result: SearchResult) -> dict[str, object]:
    """The JSON record of one analysed position."""
    return {
        **where,
        "position": position_text(position),
        "moves": [str(m) for m in result.moves],
        "cells": [list(m) for m in result.moves],
        "value": result.value,
        "depth": result.depth,
        "nodes": result.nodes,
        "seconds": round(result.seconds, 6),
        "passes": result.passes,
        "game_over": result.game_over,
    }


def _write(out: TextIO, item: dict[str, object]) -> None:
    out.write(json.dumps(item) + "\n")


def _analysed(entries: Iterable[Entry], args: argparse.Namespace) -> Iterator[tuple[Entry, SearchResult | None]]:
    """Each entry with its result, in input order; refused ones with None."""
    waiting: deque[Entry] = deque()

    def good() -> Iterator[Position]:
        for entry in entries:
            waiting.append(entry)
            if entry.position is not None:
                yield entry.position

    for result in analyse_many(good(), args.depth, jobs=args.jobs, engine=args.engine):
        while waiting[0].position is None:
            yield waiting.popleft(), None
        yield waiting.popleft(), result
    while waiting:
        yield waiting.popleft(), None


def _count_positions(data: bytes, ply: int | None) -> int | None:
    """The positions a WTHOR file gives, for the progress bar; None if it is corrupt."""
    try:
        games = list(wthor.read_games(data))
    except ValueError:
        return None
    if ply is None:
        return sum(len(game.moves) + 1 for game in games)
    return sum(1 for game in games if len(game.moves) >= ply)


def _count_lines(path: str) -> int:
    with open(path, "rb") as file:
        return sum(1 for line in file if line.strip() and not line.lstrip().startswith(b"#"))


def _open_entries(
    args: argparse.Namespace, stdin: TextIO, files: contextlib.ExitStack
) -> tuple[Iterator[Entry], int | None]:
    kind = args.format
    if kind == "auto":
        kind = "wthor" if args.file.lower().endswith(".wtb") else "lines"
    if kind == "wthor":
        data = stdin.buffer.read() if args.file == "-" else files.enter_context(open(args.file, "rb")).read()
        return _wthor_entries(data, args.ply), _count_positions(data, args.ply)
    if args.ply is not None:
        raise ValueError("--ply applies to a WTHOR file only")
    # Undecodable bytes become U+FFFD, so that their line alone is refused.
    if args.file == "-":
        if hasattr(stdin, "reconfigure"):
            stdin.reconfigure(errors="replace")
        return _line_entries(stdin), None
    file = files.enter_context(open(args.file, encoding="utf-8", errors="replace"))
    return _line_entries(file), _count_lines(args.file)


def run(args: argparse.Namespace, stdin: TextIO | None = None, stdout: TextIO | None = None) -> int:
    """Run `flipstone batch` with parsed arguments; the exit status."""
    stdin, stdout = stdin or sys.stdin, stdout or sys.stdout
    least = LEAST_DEPTH[args.engine]
    if args.depth < least or (args.jobs is not None and args.jobs < 1) or (args.ply is not None and args.ply < 0):
        print(
            f"flipstone batch: error: --depth must be {least} or more, --jobs 1 or more, --ply 0 or more",
            file=sys.stderr,
        )
        return UNUSABLE
    with contextlib.ExitStack() as files:
        try:
            entries, total = _open_entries(args, stdin, files)
        except (OSError, ValueError) as error:
            print(f"flipstone batch: error: {_one_line(error)}", file=sys.stderr)
            return UNUSABLE
        refused = _emit(entries, total, args, stdout)
    if refused:
        print(f"flipstone batch: {refused} input(s) refused; see the error records", file=sys.stderr)
        return REFUSED
    return OK


def _emit(entries: Iterator[Entry], total: int | None, args: argparse.Namespace, stdout: TextIO) -> int:
    """Write every record; the number of refused inputs."""
    refused = 0
    from tqdm import tqdm  # here, so that the other commands start without it

    progress = tqdm(total=total, unit="pos", file=sys.stderr, disable=not sys.stderr.isatty())
    with progress:
        for entry, result in _analysed(entries, args):
            if result is None or entry.position is None:
                refused += 1
                _write(stdout, {**entry.where, "error": entry.error})
            else:
                _write(stdout, record(entry.where, entry.position, result))
            progress.update()
    stdout.flush()
    return refused
