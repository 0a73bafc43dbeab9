"""Players: anything that chooses a move for a position, as matches and the protocols use them.

    >>> from flipstone import Position
    >>> engine = EnginePlayer(depth=2)
    >>> str(engine.move(Position(), None))
    'd3'
    >>> player = RandomPlayer(seed=7)
    >>> player.new_game(0)
    >>> player.move(Position(), None) in Position().legal_moves()
    True

A player is asked only when the side to move has a legal move; the referee
(`flipstone.match`) plays forced passes itself. A player answers a `Move`, or
None to pass, which is then an illegal move. A player that cannot go on (an
external engine that crashed, hung or answered nonsense) raises
`PlayerFault`, which costs it that game and nothing more.
"""

import contextlib
import dataclasses
import functools
import math
import os
import pathlib
import random
import select
import shlex
import signal
import subprocess
import time
from collections.abc import Callable, Sequence
from typing import IO, Final, Protocol, runtime_checkable

from .evaluation import resolve_evaluation, weights_file
from .ggf import Game, write_game
from .move import Move
from .notation import BLACK, WHITE
from .position import Position
from .limits import DEFAULT_TABLE_BYTES, Limits, limits_of
from .protocol_lines import MAX_LINE_BYTES, LineFault, line_text
from .searches import Evaluation, search

__all__ = [
    "CallablePlayer",
    "ClockedPlayer",
    "EnginePlayer",
    "GTPPlayer",
    "NBoardPlayer",
    "Player",
    "PlayerFault",
    "RandomPlayer",
    "clock_share",
    "player",
]

DEFAULT_TIMEOUT: Final = 30.0
#: The depth of an engine player given no limit.
DEFAULT_ENGINE_DEPTH: Final = 4
# An external engine gets this long beyond the move's time before it is taken to hang.
TIMEOUT_GRACE: Final = 5.0
_GTP_COLOURS: Final = {BLACK: "b", WHITE: "w"}
# The share of a clock's time left that one move may use, over the moves still to come.
_CLOCK_SHARE: Final = 0.5
_EVALUATIONS: Final[dict[str, Evaluation]] = {"pattern": "pattern", "classic": "classic"}
_QUIT_WAIT: Final = 2.0
# Bytes read from an engine at once; how often a wait looks whether the engine has exited; how much of a command a fault quotes.
_CHUNK: Final = 1 << 16
_EXIT_LOOK: Final = 0.05
_QUOTED: Final = 80


class PlayerFault(Exception):
    """A player cannot give a move: the message is the reason its game is lost."""


@runtime_checkable
class Player(Protocol):
    """What a match needs of a player: a name and a move for a position.

    `move(position, seconds)` gets the position (with its history since the
    game's start, `position.root()` and `position.plies`) and the seconds the
    player may take for this move (None: no limit), and returns a legal move,
    or None to pass. `new_game(seed)` is called before each game: a player
    that draws random numbers reseeds there, so a match's games depend only
    on its seed. `close()` releases what the player holds (a subprocess).
    """

    name: str

    def new_game(self, seed: int) -> None: ...

    def move(self, position: Position, seconds: float | None) -> Move | None: ...

    def close(self) -> None: ...


@runtime_checkable
class ClockedPlayer(Protocol):
    """A player that keeps its own time: told, before each move of a game on a clock, its time left and the game's."""

    def time_left(self, seconds: float, main: float) -> None: ...


def clock_share(left: float, position: Position) -> float:
    """The seconds a move may take of `left` on the mover's clock: half of it shared over the mover's moves to come."""
    own_moves_left = max(1, (64 - position.black_count - position.white_count + 1) // 2)
    return left * _CLOCK_SHARE / own_moves_left


class _Seeded:
    """A random source that each game reseeds from the player's own seed and the game's."""

    def __init__(self, seed: int) -> None:
        self.seed = seed
        self._random = random.Random(f"{seed}:start")

    def new_game(self, seed: int) -> None:
        self._random = random.Random(f"{self.seed}:{seed}")

    def close(self) -> None:
        pass


class RandomPlayer(_Seeded):
    """A uniformly random legal move, from its own seeded generator."""

    def __init__(self, seed: int = 0, name: str = "random") -> None:
        super().__init__(seed)
        self.name = name

    def move(self, position: Position, seconds: float | None) -> Move | None:
        moves = position.legal_moves()
        return self._random.choice(moves) if moves else None


class EnginePlayer(_Seeded):
    """The game search's best move within a depth, a time per move and a node count.

    `depth` None searches without a depth limit, so give it a `seconds` or
    `nodes` limit then; `limits` gives them all at once (`flipstone.Limits`),
    in place of the keywords. The move's time is the smaller of `seconds` and
    the time the match allows. The search proves every move it lists as
    equally good; the first is played unless `random_ties`, when a seeded
    random choice among them varies the games of a deterministic engine.
    `evaluation` is that of `flipstone.search`: a name, a weights file's path
    or loaded weights, refused at once if the file is missing or damaged.
    """

    def __init__(
        self,
        depth: int | None = DEFAULT_ENGINE_DEPTH,
        *,
        seconds: float | None = None,
        nodes: int | None = None,
        threads: int | None = 1,
        table_bytes: int = DEFAULT_TABLE_BYTES,
        limits: Limits | None = None,
        random_ties: bool = False,
        seed: int = 0,
        name: str | None = None,
        evaluation: Evaluation = "pattern",
    ) -> None:
        # The default depth is no depth given once the limits come whole.
        given_depth = None if limits is not None and depth == DEFAULT_ENGINE_DEPTH else depth
        self.limits = limits_of(limits, given_depth, seconds, nodes, threads, table_bytes).check_for("game").require_bound()
        super().__init__(seed)
        self.random_ties = random_ties
        # Read now, so that a bad file fails here and not in the game's first move.
        resolve_evaluation(evaluation)
        self.evaluation: Evaluation = evaluation
        self.name = name or _engine_name(self.limits, evaluation)

    def new_game(self, seed: int) -> None:
        super().new_game(seed)
        # Before the game's clock runs: a file changed since would otherwise be read in the first move's time.
        resolve_evaluation(self.evaluation)

    def move(self, position: Position, seconds: float | None) -> Move | None:
        own = self.limits.seconds
        limit = own if seconds is None else seconds if own is None else min(seconds, own)
        found = search(position, limits=dataclasses.replace(self.limits, seconds=limit), evaluation=self.evaluation)
        if not found.moves:
            return None
        return self._random.choice(found.moves) if self.random_ties else found.moves[0]


class CallablePlayer:
    """A player from a function of (position, seconds) to a move, a move name or None.

    >>> first = CallablePlayer(lambda position, seconds: position.legal_moves()[0], name="first")
    >>> str(first.move(Position(), None))
    'd3'
    """

    def __init__(self, choose: Callable[[Position, float | None], Move | str | None], name: str = "callable") -> None:
        self.choose, self.name = choose, name

    def new_game(self, seed: int) -> None:
        pass

    def move(self, position: Position, seconds: float | None) -> Move | None:
        answer = self.choose(position, seconds)
        if not isinstance(answer, str):
            return answer
        try:
            return Move.parse(answer)
        except ValueError:
            raise PlayerFault(f"{self.name} answered {answer!r}, not a move") from None

    def close(self) -> None:
        pass


class _EngineProcess:
    """An engine program on pipes, in a process group of its own: lines to it and from it within a deadline.

    It starts on first use. Its output is read only while an answer is awaited,
    a line at most MAX_LINE_BYTES long, so an engine that floods it is held up by
    the pipe and cannot fill this process's memory. Ending it ends its group,
    helpers that it left running in the background included.
    """

    def __init__(self, command: list[str], name: str, farewell: str) -> None:
        self.command, self.name, self.farewell = command, name, farewell
        self._process: subprocess.Popen[bytes] | None = None
        self._pending = bytearray()

    @property
    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    def write(self, line: str, deadline: tuple[float, float]) -> None:
        process = self._started()
        if process.poll() is not None:
            raise self.fault(f"exited (code {process.returncode}) before it was sent {_quoted(line)}")
        assert process.stdin is not None
        data = (line + "\n").encode("utf-8")
        try:
            while data:
                if not _ready(process.stdin, select.POLLOUT, deadline):
                    raise self.fault(f"did not read {_quoted(line)} within {deadline[1]:g} s")
                data = data[os.write(process.stdin.fileno(), data) :]
        except OSError:
            raise self.fault(f"could not be sent {_quoted(line)}") from None

    def read(self, deadline: tuple[float, float], awaited: str) -> str:
        """The next line, without its end; PlayerFault once the engine has exited or the deadline passed.

        `deadline`: the monotonic time it ends and the seconds it allowed.
        """
        # The engine that was sent the request, even if it has exited since: never a new one.
        process = self._process
        if process is None:
            raise PlayerFault(f"{self.name} is not running: it cannot answer {awaited}")
        assert process.stdout is not None
        while (end := self._pending.find(b"\n")) < 0:
            if len(self._pending) >= MAX_LINE_BYTES:
                raise self.fault(f"wrote a line longer than {MAX_LINE_BYTES} bytes before answering {awaited}")
            if not _ready(process.stdout, select.POLLIN, deadline, process):
                if process.poll() is None:
                    raise self.fault(f"gave no answer to {awaited} within {deadline[1]:g} s")
                if not _ready(process.stdout, select.POLLIN, _deadline(0.0)):
                    raise self.fault(f"exited (code {process.returncode}) before answering {awaited}")
            chunk = os.read(process.stdout.fileno(), _CHUNK)
            if not chunk:
                raise self.fault(f"exited (code {_exit_code(process)}) before answering {awaited}")
            self._pending += chunk
        if time.monotonic() > deadline[0]:
            raise self.fault(f"gave no answer to {awaited} within {deadline[1]:g} s")
        raw = bytes(self._pending[:end])
        del self._pending[: end + 1]
        try:
            return line_text(raw)
        except LineFault:
            raise self.fault(f"answered {awaited} with a line that is not UTF-8 text") from None

    def fault(self, what: str) -> PlayerFault:
        # The engine's state is unknown after a fault: the next game starts a new one.
        self.stop(farewell=False)
        return PlayerFault(f"{self.name} {what}")

    def stop(self, farewell: bool = True) -> None:
        """End the engine: its farewell and end of input first, then its whole process group."""
        process, self._process = self._process, None
        if process is None:
            return
        assert process.stdin is not None and process.stdout is not None
        with contextlib.suppress(OSError):
            if farewell and _ready(process.stdin, select.POLLOUT, _deadline(0.0)):
                os.write(process.stdin.fileno(), self.farewell.encode("utf-8"))
        with contextlib.suppress(OSError):
            process.stdin.close()
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(_QUIT_WAIT if farewell else 0)
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        process.stdout.close()

    def _started(self) -> "subprocess.Popen[bytes]":
        if self._process is not None:
            return self._process
        self._pending = bytearray()
        try:
            self._process = subprocess.Popen(
                self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0,
                process_group=0,
            )
        except OSError as error:
            raise PlayerFault(f"{self.name} could not be started: {error}") from None
        assert self._process.stdin is not None
        os.set_blocking(self._process.stdin.fileno(), False)
        return self._process


class GTPPlayer:
    """An external engine that speaks GTP, started as a subprocess on first use.

    `command` is the program and its arguments (a list, or one string split as
    a shell would). Before each move the engine is told the game so far:
    `clear_board` and a `play` for each move when the game is new to it, the
    missing moves otherwise. Passes are not sent: a Reversi engine passes by
    itself when its side cannot move. Each answer must come within `timeout`
    seconds (a `genmove` within the move's time plus TIMEOUT_GRACE); an engine
    that exits, hangs or answers an error raises PlayerFault and is started
    afresh for the next game. In a game on a clock (`time_left`) the engine is
    told `time_settings` (absolute time, whole seconds) and its `time_left`
    before each `genmove`, which may then take the time left plus the grace;
    an engine that refuses the time commands keeps its own time. A player can
    be pickled for a process pool: the copy starts its own engine.
    """

    def __init__(self, command: Sequence[str] | str, *, name: str | None = None, timeout: float = DEFAULT_TIMEOUT) -> None:
        self.command = _command(command, "a GTP player")
        self.name = name or os.path.basename(self.command[0])
        self.timeout = timeout
        self._engine = _EngineProcess(self.command, self.name, "quit\n")
        self._told: tuple[Move | None, ...] | None = None
        self._clock: tuple[float, float] | None = None  # the next move's time left and the game's main time
        self._main_told: float | None = None

    def __reduce__(self) -> tuple[object, ...]:
        # A copy is its settings only: it starts its own engine when first asked.
        return (functools.partial(GTPPlayer, self.command, name=self.name, timeout=self.timeout), ())

    def new_game(self, seed: int) -> None:
        # The engine starts and gets the new game here, before the game's clock runs; a fault shows again at the first move.
        self._told, self._clock = None, None
        with contextlib.suppress(PlayerFault):
            self.tell(Position())

    def time_left(self, seconds: float, main: float) -> None:
        self._clock = (seconds, main)

    def move(self, position: Position, seconds: float | None) -> Move | None:
        self.tell(position)
        wait = self.timeout if seconds is None else seconds + TIMEOUT_GRACE
        if self._clock is not None:
            left, main = self._clock
            self._clock = None
            self._tell_clock(position.turn, left, main)
            wait = left + TIMEOUT_GRACE
        answer = self.send(f"genmove {_GTP_COLOURS[position.turn]}", wait).strip().lower()
        if answer == "pass":
            return None
        if answer == "resign":
            raise PlayerFault(f"{self.name} resigned")
        try:
            move = Move.parse(answer)
        except ValueError:
            raise PlayerFault(f"{self.name} answered genmove with {answer!r}, not a move") from None
        self._told = (*position.plies, move)
        return move

    def send(self, command: str, timeout: float | None = None) -> str:
        """Send one GTP command and return its answer's text; PlayerFault on an error, exit or hang."""
        deadline = _deadline(self.timeout if timeout is None else timeout)
        self._engine.write(command, deadline)
        reply: list[str] = []
        size = 0
        while not reply or reply[-1].strip():
            line = self._engine.read(deadline, repr(command))
            if reply or line.strip():
                reply.append(line)
                size += len(line)
            if size > MAX_LINE_BYTES:
                raise self._engine.fault(f"answered {command!r} with more than {MAX_LINE_BYTES} characters")
        head, _, first = reply[0].partition(" ")
        text = "\n".join([first, *reply[1:-1]])
        if head.startswith("?"):
            raise PlayerFault(f"{self.name} refused {command!r}: {text.strip()}")
        if not head.startswith("="):
            raise self._engine.fault(f"answered {command!r} with {reply[0]!r}, not a GTP response")
        return text

    def close(self) -> None:
        self._told = None
        self._engine.stop()

    def tell(self, position: Position) -> None:
        """Bring the engine's game to `position` (whose history starts at the start position)."""
        plies = position.plies
        if position.root() != Position():
            raise PlayerFault(f"{self.name}: GTP games start from the start position")
        told = self._told if self._engine.running else None
        if told is None or plies[: len(told)] != told:
            self.send("boardsize 8")
            self.send("clear_board")
            told, self._main_told = (), None
        side = position.root().turn
        for at, ply in enumerate(plies):
            if at >= len(told) and ply is not None:
                self.send(f"play {_GTP_COLOURS[side]} {ply}")
            side = 3 - side
        self._told = plies

    def _tell_clock(self, side: int, left: float, main: float) -> None:
        commands = [] if self._main_told == main else [f"time_settings {_whole_seconds(main)} 0 0"]
        self._main_told = main
        for command in [*commands, f"time_left {_GTP_COLOURS[side]} {_whole_seconds(left)} 0"]:
            try:
                self.send(command)
            except PlayerFault:
                if self._engine.running:
                    return  # refused: the engine keeps its own time
                raise


class NBoardPlayer:
    """An external engine that speaks the NBoard protocol, started as a subprocess on first use.

    Before each move the engine gets the game as GGF (`set game`), then `go`;
    a `ping` first makes sure no answer of an earlier request is taken for
    this one. `depth` is sent with `set depth` (None: the engine's own). In a
    game on a clock the game's TI field is the mover's time left, which `go`
    may take, plus the grace. Faults, timeouts and pickling are as for
    GTPPlayer.
    """

    def __init__(
        self, command: Sequence[str] | str, *, depth: int | None = None, name: str | None = None, timeout: float = DEFAULT_TIMEOUT
    ) -> None:
        self.command = _command(command, "an NBoard player")
        self.name = name or os.path.basename(self.command[0])
        self.depth, self.timeout = depth, timeout
        self._engine = _EngineProcess(self.command, self.name, "quit\n")
        self._pings = 0
        self._left: float | None = None
        self._sent_depth: int | None = None

    def __reduce__(self) -> tuple[object, ...]:
        return (functools.partial(NBoardPlayer, self.command, depth=self.depth, name=self.name, timeout=self.timeout), ())

    def new_game(self, seed: int) -> None:
        self._left = None
        if not self._engine.running:
            with contextlib.suppress(PlayerFault):
                self._greet(_deadline(self.timeout))

    def time_left(self, seconds: float, main: float) -> None:
        self._left = seconds

    def ready(self, position: Position, seconds: float | None) -> tuple["_EngineProcess", tuple[float, float]]:
        """The engine, started if need be, at `position` and `depth`, past every earlier answer; the deadline of a
        request that may take `seconds` (or what is left of the clock it was told)."""
        left, self._left = self._left, None
        tags = {} if left is None else {"TI": _minutes(left)}
        deadline = _deadline(self.timeout)
        if not self._engine.running:
            self._greet(deadline)
        if self.depth is not None and self.depth != self._sent_depth:
            self._engine.write(f"set depth {self.depth}", deadline)
            self._sent_depth = self.depth
        self._engine.write(f"set game {write_game(Game(position, tags))}", deadline)
        self._pings += 1
        self._engine.write(f"ping {self._pings}", deadline)
        while self._engine.read(deadline, f"'ping {self._pings}'").split() != ["pong", str(self._pings)]:
            pass
        wait = self.timeout if seconds is None else seconds + TIMEOUT_GRACE
        return self._engine, _deadline(wait if left is None else left + TIMEOUT_GRACE)

    def move(self, position: Position, seconds: float | None) -> Move | None:
        engine, deadline = self.ready(position, seconds)
        engine.write("go", deadline)
        while not (line := engine.read(deadline, "'go'")).startswith("==="):
            pass
        answer = line[3:].strip().split("/")[0].split(" ")[0]
        if answer.upper() == "PA":
            return None
        try:
            return Move.parse(answer)
        except ValueError:
            raise PlayerFault(f"{self.name} answered go with {line!r}, not a move") from None

    def close(self) -> None:
        self._engine.stop()

    def _greet(self, deadline: tuple[float, float]) -> None:
        self._engine.write("nboard 2", deadline)
        self._sent_depth = None
        if self.depth is not None:
            self._engine.write(f"set depth {self.depth}", deadline)
            self._sent_depth = self.depth


def player(description: str) -> Player:
    """A player from a short description, as the command line takes them.

    `random` or `random:SEED`; `engine` or `engine:LIMITS`, LIMITS a comma list
    of `depth=N`, `seconds=S`, `nodes=N`, `ties` (random ties), `seed=N` and
    `evaluation=pattern` or `classic` or `weights=FILE` (a weights file), or a bare depth (`engine:4`);
    `gtp:COMMAND` or `nboard:COMMAND` for an
    external engine that speaks GTP or NBoard.

    >>> player("engine:depth=3,ties").name
    'flipstone (depth 3)'
    >>> player("gtp:/usr/games/gtp-rhino -l 1").command
    ['/usr/games/gtp-rhino', '-l', '1']
    """
    kind, _, rest = description.partition(":")
    kind = kind.strip().lower()
    if kind == "random":
        return RandomPlayer(_description_int(rest or "0", description))
    if kind == "gtp":
        return GTPPlayer(rest)
    if kind == "nboard":
        return NBoardPlayer(rest)
    if kind != "engine":
        raise ValueError(f"player {description!r}: use random[:SEED], engine[:LIMITS], gtp:COMMAND or nboard:COMMAND")
    limits: dict[str, str] = {}
    for item in filter(None, (part.strip() for part in rest.split(","))):
        key, _, value = item.partition("=")
        if item.isdigit():
            key, value = "depth", item
        limits[key.strip().lower()] = value.strip()
    unknown = set(limits) - {"depth", "seconds", "nodes", "ties", "seed", "evaluation", "weights"}
    if unknown:
        raise ValueError(f"player {description!r}: unknown engine limit {sorted(unknown)[0]!r}")
    evaluation = _description_evaluation(limits, description)
    seconds = _description_seconds(limits["seconds"], description) if "seconds" in limits else None
    nodes = _description_int(limits["nodes"], description) if "nodes" in limits else None
    depth = (
        _description_int(limits["depth"], description)
        if "depth" in limits
        else None if seconds or nodes else DEFAULT_ENGINE_DEPTH
    )
    try:
        checked = Limits(depth, seconds, nodes)
    except ValueError as error:
        raise ValueError(f"player {description!r}: {error}") from None
    return EnginePlayer(
        limits=checked, random_ties="ties" in limits, seed=_description_int(limits.get("seed", "0"), description),
        evaluation=evaluation,
    )


def _description_evaluation(limits: dict[str, str], description: str) -> Evaluation:
    """A player description's evaluation: a name, or the weights file it gives, read and checked here."""
    if "weights" in limits and "evaluation" in limits:
        raise ValueError(f"player {description!r}: give evaluation= or weights=, not both")
    if "weights" in limits:
        # A path, so that a file named like an evaluation is read as the file.
        path = pathlib.Path(limits["weights"])
        try:
            weights_file(path)
        except ValueError as error:
            raise ValueError(f"player {description!r}: {error}") from None
        return path
    evaluation = limits.get("evaluation", "pattern")
    if evaluation not in _EVALUATIONS:
        raise ValueError(f"player {description!r}: evaluation must be {' or '.join(_EVALUATIONS)}; got {evaluation!r}")
    return _EVALUATIONS[evaluation]


def _description_int(text: str, description: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise ValueError(f"player {description!r}: {text!r} is not a whole number") from None


def _description_seconds(text: str, description: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise ValueError(f"player {description!r}: {text!r} is not a number of seconds") from None


def _deadline(seconds: float) -> tuple[float, float]:
    return time.monotonic() + seconds, seconds


def _command(command: Sequence[str] | str, kind: str) -> list[str]:
    words = shlex.split(command) if isinstance(command, str) else list(command)
    if not words:
        raise ValueError(f"{kind} needs a command to run")
    return words


def _ready(pipe: IO[bytes], event: int, deadline: tuple[float, float], process: "subprocess.Popen[bytes] | None" = None) -> bool:
    """Whether `pipe` is ready for `event` before the deadline; waiting stops early once `process` has exited."""
    poller = select.poll()
    poller.register(pipe, event)
    while True:
        left = deadline[0] - time.monotonic()
        # An engine may exit with a helper still holding its output open: look at it now and then.
        wait = max(0.0, left if process is None else min(left, _EXIT_LOOK))
        if poller.poll(wait * 1000):
            return True
        if left <= wait or (process is not None and process.poll() is not None):
            return False


def _whole_seconds(seconds: float) -> int:
    # GTP's times are whole seconds; 0 would read as no time limit.
    return max(1, math.floor(seconds))


def _minutes(seconds: float) -> str:
    whole = _whole_seconds(seconds)
    return f"{whole // 60}:{whole % 60:02d}"


def _exit_code(process: "subprocess.Popen[bytes]") -> int | None:
    # An engine may close its output and go on running: its code is then unknown.
    try:
        return process.wait(_QUIT_WAIT)
    except subprocess.TimeoutExpired:
        return None


def _quoted(line: str) -> str:
    return repr(line if len(line) <= _QUOTED else line[:_QUOTED] + "...")


def _evaluation_name(evaluation: Evaluation) -> str:
    if isinstance(evaluation, str) and evaluation in _EVALUATIONS:
        return evaluation
    if isinstance(evaluation, (str, os.PathLike)):
        return f"weights {os.path.basename(evaluation)}"
    return "own weights"


def _engine_name(limits: Limits, evaluation: Evaluation) -> str:
    depth, seconds, nodes = limits.depth, limits.seconds, limits.nodes
    shown = [f"depth {depth}" if depth is not None else "", f"{seconds:g} s" if seconds else "", f"{nodes} nodes" if nodes else ""]
    # The default evaluation goes unsaid; another one is named, so that the two sides of a match differ.
    shown.append("" if evaluation == "pattern" else _evaluation_name(evaluation))
    return f"flipstone ({', '.join(filter(None, shown))})"
