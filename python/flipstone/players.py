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

import functools
import os
import queue
import random
import shlex
import subprocess
import threading
import time
from collections.abc import Callable, Sequence
from typing import Final, Protocol, runtime_checkable

from .ggf import Game, write_game
from .move import Move
from .notation import BLACK, WHITE
from .position import Position
from .searches import Evaluation, search

__all__ = [
    "CallablePlayer",
    "EnginePlayer",
    "GTPPlayer",
    "NBoardPlayer",
    "Player",
    "PlayerFault",
    "RandomPlayer",
    "player",
]

DEFAULT_TIMEOUT: Final = 30.0
# An external engine gets this long beyond the move's time before it is taken to hang.
TIMEOUT_GRACE: Final = 5.0
_GTP_COLOURS: Final = {BLACK: "b", WHITE: "w"}
_QUIT_WAIT: Final = 2.0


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
    `nodes` limit then. The move's time is the smaller of `seconds` and the
    time the match allows. The search proves every move it lists as equally
    good; the first is played unless `random_ties`, when a seeded random
    choice among them varies the games of a deterministic engine.
    """

    def __init__(
        self,
        depth: int | None = 4,
        *,
        seconds: float | None = None,
        nodes: int | None = None,
        random_ties: bool = False,
        seed: int = 0,
        name: str | None = None,
        evaluation: Evaluation = "pattern",
    ) -> None:
        if depth is None and seconds is None and nodes is None:
            raise ValueError("an engine player needs a depth, seconds or nodes limit")
        super().__init__(seed)
        self.depth, self.seconds, self.nodes, self.random_ties = depth, seconds, nodes, random_ties
        self.evaluation: Evaluation = evaluation
        self.name = name or _engine_name(depth, seconds, nodes)

    def move(self, position: Position, seconds: float | None) -> Move | None:
        limit = self.seconds if seconds is None else seconds if self.seconds is None else min(seconds, self.seconds)
        found = search(position, self.depth, seconds=limit, nodes=self.nodes, evaluation=self.evaluation)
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
        return Move.parse(answer) if isinstance(answer, str) else answer

    def close(self) -> None:
        pass


class _EngineProcess:
    """An engine program on pipes: lines to it, lines from it within a deadline, started on first use."""

    def __init__(self, command: list[str], name: str, farewell: str) -> None:
        self.command, self.name, self.farewell = command, name, farewell
        self._process: subprocess.Popen[str] | None = None
        self._lines: queue.Queue[str | None] = queue.Queue()

    @property
    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    def write(self, line: str) -> None:
        process = self._started()
        assert process.stdin is not None
        try:
            process.stdin.write(line + "\n")
            process.stdin.flush()
        except OSError:
            raise self.fault(f"could not be sent {line!r}") from None

    def read(self, deadline: tuple[float, float], awaited: str) -> str:
        """The next line, without its end; PlayerFault once the engine has exited or the deadline passed.

        `deadline`: the monotonic time it ends and the seconds it allowed.
        """
        try:
            line = self._lines.get(timeout=max(0.0, deadline[0] - time.monotonic()))
        except queue.Empty:
            raise self.fault(f"gave no answer to {awaited} within {deadline[1]:g} s") from None
        if line is None:
            code = self._process.wait() if self._process is not None else None
            raise self.fault(f"exited (code {code}) before answering {awaited}")
        return line.rstrip("\n")

    def fault(self, what: str) -> PlayerFault:
        # The engine's state is unknown after a fault: the next game starts a new one.
        self.stop(farewell=False)
        return PlayerFault(f"{self.name} {what}")

    def stop(self, farewell: bool = True) -> None:
        """End the engine: its farewell and end of input first, then, if it does not exit, a kill."""
        process, self._process = self._process, None
        if process is None:
            return
        assert process.stdin is not None
        try:
            if farewell:
                process.stdin.write(self.farewell)
            process.stdin.close()
            process.wait(_QUIT_WAIT if farewell else 0)
        except (OSError, subprocess.TimeoutExpired):
            process.kill()
            process.wait()
            try:
                process.stdin.close()
            except OSError:
                pass

    def _started(self) -> "subprocess.Popen[str]":
        if self._process is not None and self.running:
            return self._process
        self._lines = queue.Queue()
        try:
            self._process = subprocess.Popen(
                self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1
            )
        except OSError as error:
            raise PlayerFault(f"{self.name} could not be started: {error}") from None
        threading.Thread(target=_forward, args=(self._process, self._lines), daemon=True).start()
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
    afresh for the next game. A player can be pickled for a process pool: the
    copy starts its own engine.
    """

    def __init__(self, command: Sequence[str] | str, *, name: str | None = None, timeout: float = DEFAULT_TIMEOUT) -> None:
        self.command = _command(command, "a GTP player")
        self.name = name or os.path.basename(self.command[0])
        self.timeout = timeout
        self._engine = _EngineProcess(self.command, self.name, "quit\n")
        self._told: tuple[Move | None, ...] | None = None

    def __reduce__(self) -> tuple[object, ...]:
        # A copy is its settings only: it starts its own engine when first asked.
        return (functools.partial(GTPPlayer, self.command, name=self.name, timeout=self.timeout), ())

    def new_game(self, seed: int) -> None:
        self._told = None

    def move(self, position: Position, seconds: float | None) -> Move | None:
        self.tell(position)
        wait = self.timeout if seconds is None else seconds + TIMEOUT_GRACE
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
        self._engine.write(command)
        deadline = _deadline(self.timeout if timeout is None else timeout)
        reply: list[str] = []
        while not reply or reply[-1].strip():
            line = self._engine.read(deadline, repr(command))
            if reply or line.strip():
                reply.append(line)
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
            told = ()
        side = position.root().turn
        for at, ply in enumerate(plies):
            if at >= len(told) and ply is not None:
                self.send(f"play {_GTP_COLOURS[side]} {ply}")
            side = 3 - side
        self._told = plies


class NBoardPlayer:
    """An external engine that speaks the NBoard protocol, started as a subprocess on first use.

    Before each move the engine gets the game as GGF (`set game`), then `go`;
    a `ping` first makes sure no answer of an earlier request is taken for
    this one. `depth` is sent with `set depth` (None: the engine's own).
    Faults, timeouts and pickling are as for GTPPlayer.
    """

    def __init__(
        self, command: Sequence[str] | str, *, depth: int | None = None, name: str | None = None, timeout: float = DEFAULT_TIMEOUT
    ) -> None:
        self.command = _command(command, "an NBoard player")
        self.name = name or os.path.basename(self.command[0])
        self.depth, self.timeout = depth, timeout
        self._engine = _EngineProcess(self.command, self.name, "quit\n")
        self._pings = 0

    def __reduce__(self) -> tuple[object, ...]:
        return (functools.partial(NBoardPlayer, self.command, depth=self.depth, name=self.name, timeout=self.timeout), ())

    def new_game(self, seed: int) -> None:
        pass

    def move(self, position: Position, seconds: float | None) -> Move | None:
        if not self._engine.running:
            self._engine.write("nboard 2")
            if self.depth is not None:
                self._engine.write(f"set depth {self.depth}")
        self._engine.write(f"set game {write_game(Game(position))}")
        self._pings += 1
        deadline = _deadline(self.timeout)
        self._engine.write(f"ping {self._pings}")
        while self._engine.read(deadline, f"'ping {self._pings}'").split() != ["pong", str(self._pings)]:
            pass
        self._engine.write("go")
        deadline = _deadline(self.timeout if seconds is None else seconds + TIMEOUT_GRACE)
        while not (line := self._engine.read(deadline, "'go'")).startswith("==="):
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


def player(description: str) -> Player:
    """A player from a short description, as the command line takes them.

    `random` or `random:SEED`; `engine` or `engine:LIMITS`, LIMITS a comma list
    of `depth=N`, `seconds=S`, `nodes=N`, `ties` (random ties) and `seed=N`, or
    a bare depth (`engine:4`); `gtp:COMMAND` or `nboard:COMMAND` for an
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
    unknown = set(limits) - {"depth", "seconds", "nodes", "ties", "seed"}
    if unknown:
        raise ValueError(f"player {description!r}: unknown engine limit {sorted(unknown)[0]!r}")
    seconds = float(limits["seconds"]) if "seconds" in limits else None
    nodes = _description_int(limits["nodes"], description) if "nodes" in limits else None
    depth = _description_int(limits["depth"], description) if "depth" in limits else None if seconds or nodes else 4
    return EnginePlayer(
        depth, seconds=seconds, nodes=nodes, random_ties="ties" in limits, seed=_description_int(limits.get("seed", "0"), description)
    )


def _description_int(text: str, description: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise ValueError(f"player {description!r}: {text!r} is not a whole number") from None


def _deadline(seconds: float) -> tuple[float, float]:
    return time.monotonic() + seconds, seconds


def _command(command: Sequence[str] | str, kind: str) -> list[str]:
    words = shlex.split(command) if isinstance(command, str) else list(command)
    if not words:
        raise ValueError(f"{kind} needs a command to run")
    return words


def _forward(process: "subprocess.Popen[str]", lines: "queue.Queue[str | None]") -> None:
    # The reader owns the engine's output and closes it at its end.
    assert process.stdout is not None
    with process.stdout:
        for line in process.stdout:
            lines.put(line)
    lines.put(None)


def _engine_name(depth: int | None, seconds: float | None, nodes: int | None) -> str:
    limits = [f"depth {depth}" if depth is not None else "", f"{seconds:g} s" if seconds else "", f"{nodes} nodes" if nodes else ""]
    return f"flipstone ({', '.join(filter(None, limits))})"
