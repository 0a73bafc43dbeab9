"""Batch analysis: many positions searched in parallel on a standard executor.

Positions travel to the workers in chunks and come back in input order. Each
position gets a search whose result depends only on the position and the
limits, so a parallel run gives exactly what a serial one gives, on a process
pool, a thread pool or a Dask cluster alike. An item that is not a position
never costs the others their results: it is raised once every result before
it has been yielded, or reported in its place.

    >>> [type(r).__name__ for r in analyse_many(["f5", "zz", "f5d6"], 2, jobs=1, errors="yield")]
    ['SearchResult', 'Refused', 'SearchResult']
"""

import multiprocessing
import numbers
import os
from collections import deque
from collections.abc import Callable, Generator, Iterable, Iterator
from concurrent.futures import Executor, Future, ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass
from typing import Any, Final, Literal, overload

from .position import Position
from .limits import DEFAULT_TABLE_BYTES, Limits, limits_of
from .evaluation import EVALUATION_NAMES
from .searches import Engine, Evaluation, SearchResult, searcher

__all__ = ["IDLE", "Idle", "CHUNKS_PER_WORKER", "MAX_TEXT", "Refused", "analyse_many", "as_position", "default_chunksize"]

type PositionLike = Position | str | Iterable[Iterable[int]]
# What travels to a worker for each position: its disc masks and side to move,
# without the history a Position may carry.
type Masks = tuple[int, int, int]

# Chunks a worker has queued ahead of it, so that none waits between chunks
# while the input is still read lazily.
CHUNKS_PER_WORKER: Final = 4
# Positions per chunk at depth 0; deeper searches cost more, so each ply
# halves it (16 at depth 6), down to single positions.
_CHUNK_AT_DEPTH_0: Final = 1024
_MAX_CHUNK: Final = 256
#: The longest transcript text analyse_many reads: 60 moves with room for separators.
MAX_TEXT: Final = 1024
# How much of a refused item an error message quotes.
_QUOTED: Final = 200


class Idle:
    """The type of IDLE."""

    def __repr__(self) -> str:
        return "IDLE"


#: Yielded by an input iterator that has nothing ready yet (a slow pipe): the
#: positions already read go to the workers without waiting for a full chunk,
#: and every result finished meanwhile is yielded.
IDLE: Final = Idle()


@dataclass(frozen=True, slots=True)
class Refused:
    """An input item that was not searched, in its place among the results: its index from 0 and why."""

    index: int
    error: str

    def __str__(self) -> str:
        return self.error


@dataclass(frozen=True, slots=True)
class _Failed:
    """The input iterator itself raised: everything before is yielded, then this is raised."""

    error: Exception


@dataclass(frozen=True, slots=True)
class _Limits:
    """What every search of a batch is held to; small, as it travels with each chunk."""

    engine: str
    limits: Limits
    # A weights file goes as its absolute path, read once by each worker.
    evaluation: Evaluation | None


type _Item = Masks | Refused | _Failed
type Result = SearchResult | Refused


def _search_chunk(limits: _Limits, chunk: list[Masks]) -> list[SearchResult]:
    """A worker's share: one search per position, each on a fresh table."""
    chosen = searcher(limits.engine, limits.evaluation)
    return [chosen.result(Position.from_masks(*masks), limits.limits) for masks in chunk]


def _shortened(text: str) -> str:
    return text if len(text) <= _QUOTED else text[: _QUOTED - 1] + "…"


def as_position(item: PositionLike, index: int = 0) -> Position:
    """A Position from a Position, a transcript, or 8 rows of 8 cells (black to move).

    Anything else is a ValueError naming `index`; its message quotes at most
    a short part of the item.
    """
    if isinstance(item, Position):
        return item
    try:
        if isinstance(item, str):
            if len(item) > MAX_TEXT:
                raise ValueError(f"a transcript of {len(item)} characters is longer than any game ({MAX_TEXT} at most)")
            return Position.from_transcript(item.strip())
        if isinstance(item, (bytes, bytearray, memoryview)) or not hasattr(item, "__iter__"):
            raise TypeError(type(item).__name__)
        return Position.from_rows(item)
    except TypeError:
        raise ValueError(f"position {index} is {type(item).__name__}, not a Position, transcript or rows") from None
    except ValueError as error:
        raise ValueError(_shortened(f"position {index}: {' '.join(str(error).split())}")) from None


def _items(positions: Iterable[PositionLike | Refused | Idle]) -> Iterator[_Item | Idle]:
    """Each input as masks or a refusal, in order; the input's own exception last, as an item."""
    index = 0
    try:
        for item in positions:
            if isinstance(item, Idle):
                yield IDLE
                continue
            if isinstance(item, Refused):
                yield item
            else:
                try:
                    position = as_position(item, index)
                    yield position.black, position.white, position.turn
                except ValueError as error:
                    yield Refused(index, str(error))
            index += 1
    except Exception as error:  # the caller's iterator broke: what came before it still counts
        yield _Failed(error)


def _chunks(items: Iterator[_Item | Idle], size: int, stop_at_refusal: bool) -> Iterator[list[_Item]]:
    """Items `size` at a time; a shorter chunk when the input is idle (an empty one if nothing was read).

    With `stop_at_refusal` reading stops after the chunk with the first
    refusal, as nothing after it will be yielded.
    """
    chunk: list[_Item] = []
    for item in items:
        if isinstance(item, Idle):
            yield chunk
            chunk = []
            continue
        chunk.append(item)
        final = isinstance(item, _Failed) or (stop_at_refusal and isinstance(item, Refused))
        if final or len(chunk) >= size:
            yield chunk
            chunk = []
        if final:
            return
    if chunk:
        yield chunk


@dataclass(slots=True)
class _Pending:
    items: list[_Item]
    future: Future[list[SearchResult]] | None

    def done(self) -> bool:
        return self.future is None or self.future.done()

    def results(self) -> Iterator[Result | _Failed]:
        found = iter(self.future.result() if self.future is not None else ())
        for item in self.items:
            yield item if isinstance(item, (Refused, _Failed)) else next(found)


def _in_order(
    submit: Callable[[list[Masks]], Future[list[SearchResult]]], chunks: Iterable[list[_Item]], window: int
) -> Iterator[Result | _Failed]:
    """Every item's result in input order, each as soon as those before it are out.

    At most `window` chunks are read ahead of the one being yielded. Work
    still pending when the consumer stops is cancelled: nothing would take it.
    """
    pending: deque[_Pending] = deque()
    try:
        for chunk in chunks:
            while pending and pending[0].done():
                yield from pending.popleft().results()
            if not chunk:
                continue
            masks = [item for item in chunk if isinstance(item, tuple)]
            pending.append(_Pending(chunk, submit(masks) if masks else None))
            while len(pending) >= window:
                yield from pending.popleft().results()
        while pending:
            yield from pending.popleft().results()
    finally:
        for waiting in pending:
            if waiting.future is not None:
                waiting.future.cancel()


def _finished(fn: Callable[..., list[SearchResult]], *args: Any) -> Future[list[SearchResult]]:
    """A search run here and now, as a finished future."""
    future: Future[list[SearchResult]] = Future()
    try:
        future.set_result(fn(*args))
    except Exception as error:
        future.set_exception(error)
    return future


def default_chunksize(depth: int | None) -> int:
    """Positions per chunk: enough work per chunk to hide a process pool's cost per task."""
    if depth is None:
        return 1
    return max(1, min(_MAX_CHUNK, _CHUNK_AT_DEPTH_0 >> min(depth, 30)))


def _workers(executor: Executor | None, jobs: int | None) -> int:
    if jobs is not None:
        return jobs
    return getattr(executor, "_max_workers", None) or os.process_cpu_count() or 1


def _whole(name: str, value: object, least: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < least:
        raise ValueError(f"{name} must be an int of {least} or more, not {value!r}")
    return int(value)


_GUARD: Final = 'a script must call analyse_many under `if __name__ == "__main__":`, as each worker imports it'
_UNGUARDED: Final = f"analyse_many cannot start its worker processes here: {_GUARD}"


def _bootstrapping() -> bool:
    """Whether this process is a pool worker importing the user's script (which then must not start a pool)."""
    # The flag the standard library's own check reads while a new process imports the main module.
    return bool(getattr(multiprocessing.current_process(), "_inheriting", False))


@overload
def analyse_many(
    positions: Iterable[PositionLike | Refused | Idle],
    depth: int | None,
    *,
    executor: Executor | None = None,
    chunksize: int | None = None,
    jobs: int | None = None,
    engine: Engine = "game",
    seconds: float | None = None,
    nodes: int | None = None,
    threads: int | None = 1,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    limits: Limits | None = None,
    evaluation: Evaluation | None = None,
    errors: Literal["raise"] = "raise",
) -> Generator[SearchResult]: ...
@overload
def analyse_many(
    positions: Iterable[PositionLike | Refused | Idle],
    depth: int | None,
    *,
    executor: Executor | None = None,
    chunksize: int | None = None,
    jobs: int | None = None,
    engine: Engine = "game",
    seconds: float | None = None,
    nodes: int | None = None,
    threads: int | None = 1,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    limits: Limits | None = None,
    evaluation: Evaluation | None = None,
    errors: Literal["yield"],
) -> Generator[SearchResult | Refused]: ...
def analyse_many(
    positions: Iterable[PositionLike | Refused | Idle],
    depth: int | None,
    *,
    executor: Executor | None = None,
    chunksize: int | None = None,
    jobs: int | None = None,
    engine: Engine = "game",
    seconds: float | None = None,
    nodes: int | None = None,
    threads: int | None = 1,
    table_bytes: int = DEFAULT_TABLE_BYTES,
    limits: Limits | None = None,
    evaluation: Evaluation | None = None,
    errors: Literal["raise", "yield"] = "raise",
) -> Generator[SearchResult] | Generator[SearchResult | Refused]:
    """Search every position; results in input order, each as soon as those before it are out.

    `positions` holds Positions, transcripts ("f5d6c3") or 8 rows of 8 cells
    (black to move); it is read lazily, a few chunks ahead of the workers, so
    it may be a generator of millions. Each result is the SearchResult that
    `search(position, depth, seconds=seconds, nodes=nodes, ...)` gives:
    `depth` from 1 to 60, or None to solve each position to the end of the
    game; `seconds`, `nodes`, `threads` and `table_bytes` (or all five as
    `limits`) hold each position's search on its own (a time limit makes
    results depend on the machine's speed).

    An item that is not a position, as `errors` says:

    - ``"raise"`` (the default): a ValueError naming its index, raised once
      every result before it has been yielded; nothing after it is read.
    - ``"yield"``: a `Refused` with its index and the fault in its place, and
      the rest goes on. A `Refused` in the input is kept in its place too, so
      a caller that reads its own format keeps its refusals in order.

    If the input iterator itself raises, every result before has been yielded
    when its exception comes out. An iterator over a slow source may yield
    `IDLE` when nothing is ready: what it gave so far is then searched
    without waiting for a full chunk.

    Without an `executor` the searches run on a process pool of `jobs`
    processes (all cores by default; `jobs=1` searches in this thread); a
    script must then call this under ``if __name__ == "__main__":``, as the
    workers import it (unguarded, it fails with a message that says so). Any
    `concurrent.futures.Executor` works, a Dask cluster's
    (`distributed.Client(...).get_executor()`) included; there `jobs` says
    how many tasks it runs at once (default: its `_max_workers`, else this
    machine's cores), which sets how far ahead the input is read.
    Positions travel `chunksize` at a time (default: `default_chunksize(depth)`).

    `engine` names the search, as for `flipstone.best_moves`: "game" (the
    default) is `flipstone.search`; "minimax" runs `minimax_moves` with the
    full window after `init()` instead: depth 0 to 60, no limits, no pass
    move, no game end, and `nodes` 0 (it does not count them). `evaluation`
    is that of `flipstone.search`, for the game search only (None: the
    engine's own); a weights file's path reaches each worker as its name,
    loaded `Weights` as the file's 4 MB with every chunk of positions.

    A bad depth, limit or option is a ValueError at the call.
    """
    if errors not in ("raise", "yield"):
        raise ValueError(f"errors must be 'raise' or 'yield', not {errors!r}")
    searcher(engine, evaluation)
    checked = limits_of(limits, depth, seconds, nodes, threads, table_bytes).check_for(engine)
    for name, value in (("chunksize", chunksize), ("jobs", jobs)):
        if value is not None:
            _whole(name, value, 1)
    if executor is not None and not isinstance(executor, Executor):
        raise ValueError(f"executor must be a concurrent.futures.Executor, not {type(executor).__name__}")
    if executor is None and jobs != 1 and _bootstrapping():
        # Raised in the worker that imports an unguarded script: one line there, and the pool reports it.
        raise SystemExit(_UNGUARDED)
    size = chunksize or default_chunksize(checked.depth)
    return _analyse(positions, _Limits(engine, checked, _travelling(evaluation)), executor, size, jobs, errors == "raise")


def _travelling(evaluation: Evaluation | None) -> Evaluation | None:
    """`evaluation` as a worker with another working folder reads it."""
    if isinstance(evaluation, (str, os.PathLike)) and evaluation not in EVALUATION_NAMES:
        return os.path.abspath(evaluation)
    return evaluation


def _analyse(
    positions: Iterable[PositionLike | Refused | Idle],
    limits: _Limits,
    executor: Executor | None,
    chunksize: int,
    jobs: int | None,
    raise_refusals: bool,
) -> Generator[Result]:
    chunks = _chunks(_items(positions), chunksize, raise_refusals)
    if executor is None and jobs == 1:
        results = _in_order(lambda masks: _finished(_search_chunk, limits, masks), chunks, 1)
        yield from _checked(results, raise_refusals)
        return
    window = CHUNKS_PER_WORKER * _workers(executor, jobs)
    if executor is not None:
        given = executor
        results = _in_order(lambda masks: given.submit(_search_chunk, limits, masks), chunks, window)
        yield from _checked(results, raise_refusals)
        return
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        try:
            results = _in_order(lambda masks: pool.submit(_search_chunk, limits, masks), chunks, window)
            yield from _checked(results, raise_refusals)
        except (BrokenProcessPool, EOFError, ConnectionError) as error:
            # A worker died: killed, out of memory, or it could not import the calling script.
            raise BrokenProcessPool(
                f"a worker process died ({type(error).__name__}): it was killed, ran out of memory, "
                f"or could not import the calling script ({_GUARD})"
            ) from None
        finally:
            pool.shutdown(cancel_futures=True)


def _checked(results: Iterator[Result | _Failed], raise_refusals: bool) -> Iterator[Result]:
    for result in results:
        if isinstance(result, _Failed):
            raise result.error
        if raise_refusals and isinstance(result, Refused):
            raise ValueError(result.error)
        yield result
