"""Batch analysis: many positions searched in parallel on a standard executor.

Positions travel to the workers in chunks and come back in input order. Each
position gets a search whose result depends only on the position and the
depth, so a parallel run gives exactly what a serial one gives, on a process
pool, a thread pool or a Dask cluster alike.
"""

import itertools
import math
import os
import threading
import time
from collections import deque
from collections.abc import Callable, Iterable, Iterator, Sequence
from concurrent.futures import Executor, Future, ProcessPoolExecutor
from typing import Final, Literal

from _flipstone import init, minimax_moves

from .move import Move
from .position import Position
from .search import SearchResult, search

type PositionLike = Position | str | Sequence[Sequence[int]]
type Engine = Literal["game", "exact"]
# What travels to a worker for each position: its disc masks and side to move,
# without the history a Position may carry.
type Masks = tuple[int, int, int]
type ChunkWorker = Callable[[int, list[Masks]], list[SearchResult]]

ENGINES: Final = ("game", "exact")
# Chunks a worker has queued ahead of it, so that none waits between chunks
# while the input is still read lazily.
CHUNKS_PER_WORKER: Final = 4
# Positions per chunk at depth 0; deeper searches cost more, so each ply
# halves it (16 at depth 6), down to single positions.
_CHUNK_AT_DEPTH_0: Final = 1024
_MAX_CHUNK: Final = 256

# The engine keeps one table per process: a lock makes init() and the search
# after it one step, so a thread-pool worker never sees another's entries.
_EXACT_LOCK: Final = threading.Lock()


def _search_chunk(depth: int, chunk: list[Masks]) -> list[SearchResult]:
    """A worker's share: one per-call search per position."""
    return [search(Position.from_masks(*masks), depth) for masks in chunk]


def _exact_one(depth: int, position: Position) -> SearchResult:
    start = time.perf_counter()
    with _EXACT_LOCK:
        init()
        found = minimax_moves(position.rows(), position.turn, depth, -math.inf, math.inf)
    seconds = time.perf_counter() - start
    over = position.is_over()
    return SearchResult(
        moves=tuple(Move(*m) for m in found["moves"]),
        value=found["val"],
        depth=depth,
        nodes=0,
        seconds=seconds,
        passes=not over and not position.legal_moves(),
        game_over=over,
    )


def _exact_chunk(depth: int, chunk: list[Masks]) -> list[SearchResult]:
    """A worker's share on the raw engine: its table emptied before each search."""
    return [_exact_one(depth, Position.from_masks(*masks)) for masks in chunk]


_WORKERS: Final[dict[str, ChunkWorker]] = {"game": _search_chunk, "exact": _exact_chunk}
# The raw engine's depth 0 is the static value; the game search starts at one ply.
LEAST_DEPTH: Final = {"game": 1, "exact": 0}


def _masks(item: PositionLike, index: int) -> Masks:
    position = as_position(item, index)
    return position.black, position.white, position.turn


def as_position(item: PositionLike, index: int = 0) -> Position:
    """A Position from a Position, a transcript, or 8 rows of 8 cells (black to move)."""
    if isinstance(item, Position):
        return item
    try:
        if isinstance(item, str):
            return Position.from_transcript(item.strip())
        if isinstance(item, Sequence):
            return Position.from_rows(item)
    except ValueError as error:
        raise ValueError(f"position {index}: {error}") from None
    raise ValueError(f"position {index} is {type(item).__name__}, not a Position, transcript or rows")


def default_chunksize(depth: int) -> int:
    """Positions per chunk: enough work per chunk to hide a process pool's cost per task."""
    return max(1, min(_MAX_CHUNK, _CHUNK_AT_DEPTH_0 >> min(depth, 30)))


def _workers(executor: Executor | None, jobs: int | None) -> int:
    if jobs is not None:
        return jobs
    return getattr(executor, "_max_workers", None) or os.process_cpu_count() or 1


def _in_order(
    executor: Executor, worker: ChunkWorker, depth: int, chunks: Iterable[list[Masks]], window: int
) -> Iterator[SearchResult]:
    pending: deque[Future[list[SearchResult]]] = deque()
    try:
        for chunk in chunks:
            pending.append(executor.submit(worker, depth, chunk))
            if len(pending) >= window:
                yield from pending.popleft().result()
        while pending:
            yield from pending.popleft().result()
    finally:
        for future in pending:
            future.cancel()


def analyse_many(
    positions: Iterable[PositionLike],
    depth: int,
    *,
    executor: Executor | None = None,
    chunksize: int | None = None,
    jobs: int | None = None,
    engine: Engine = "game",
) -> Iterator[SearchResult]:
    """Search every position to `depth`; results in input order, as they complete.

    `positions` holds Positions, transcripts ("f5d6c3") or 8 rows of 8 cells
    (black to move); it is read lazily, a few chunks ahead of the workers, so
    it may be a generator of millions. Each result is the SearchResult that
    `search(position, depth)` gives.

    Without an `executor` the searches run on a process pool of `jobs`
    processes (all cores by default; `jobs=1` searches in this thread). Any
    `concurrent.futures.Executor` works, a Dask cluster's
    (`distributed.Client(...).get_executor()`) included; there `jobs` says
    how many tasks it runs at once (default: its `_max_workers`, else this
    machine's cores), which sets how far ahead the input is read.
    Positions travel `chunksize` at a time (default: `default_chunksize(depth)`).

    `engine="exact"` runs `minimax_moves` with the full window after `init()`
    instead: no pass move, no game end, and `nodes` 0 (it does not count them).

    A position that is not one is a ValueError naming its index; so is a
    depth below 1 (0 for engine="exact") or a bad option.
    """
    if engine not in _WORKERS:
        raise ValueError(f"engine {engine!r} is not one of {', '.join(ENGINES)}")
    least = LEAST_DEPTH[engine]
    if isinstance(depth, bool) or not isinstance(depth, int) or depth < least:
        raise ValueError(f"depth must be an int of {least} or more for engine {engine!r}, not {depth!r}")
    for name, value in (("chunksize", chunksize), ("jobs", jobs)):
        if value is not None and (not isinstance(value, int) or value < 1):
            raise ValueError(f"{name} must be an int of 1 or more, not {value!r}")
    if executor is not None and not isinstance(executor, Executor):
        raise ValueError(f"executor must be a concurrent.futures.Executor, not {type(executor).__name__}")
    return _analyse(positions, depth, executor, chunksize or default_chunksize(depth), jobs, _WORKERS[engine])


def _analyse(
    positions: Iterable[PositionLike],
    depth: int,
    executor: Executor | None,
    chunksize: int,
    jobs: int | None,
    worker: ChunkWorker,
) -> Iterator[SearchResult]:
    converted = (_masks(item, index) for index, item in enumerate(positions))
    if executor is None and jobs == 1:
        for chunk in itertools.batched(converted, chunksize):
            yield from worker(depth, list(chunk))
        return
    chunks = (list(chunk) for chunk in itertools.batched(converted, chunksize))
    window = CHUNKS_PER_WORKER * _workers(executor, jobs)
    if executor is not None:
        yield from _in_order(executor, worker, depth, chunks, window)
        return
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        try:
            yield from _in_order(pool, worker, depth, chunks, window)
        finally:
            pool.shutdown(cancel_futures=True)
