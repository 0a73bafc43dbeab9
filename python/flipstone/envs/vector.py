"""The Gymnasium environment over a batch of boards, one `flipstone.Boards` for all of them.

    >>> env = ReversiVectorEnv(num_envs=3, opponent_depth=1)
    >>> observations, info = env.reset(seed=0)
    >>> observations.shape, info["action_mask"].shape
    ((3, 4, 8, 8), (3, 65))
    >>> observations, rewards, terminated, truncated, info = env.step(np.array([19, 26, 37]))
    >>> rewards.tolist(), terminated.tolist()
    ([0.0, 0.0, 0.0], [False, False, False])

Actions, observations, masks and rewards are those of
`flipstone.envs.gym.ReversiEnv`, one row a board; the opponent answers every
board at once (the engine: one `Boards.search` call, over `threads`). A
board whose game ended is started again at the next step, whose action for
it is ignored (Gymnasium's next-step autoreset).
"""

from collections.abc import Callable
from typing import Any, Final, Literal

import numpy as np
import numpy.typing as npt
from gymnasium import spaces
from gymnasium.vector import AutoresetMode, VectorEnv

from ..boards import PASS, Boards
from ..notation import BLACK, WHITE
from .observe import ACTIONS, search_depth

__all__ = ["BatchOpponent", "ReversiVectorEnv", "batch_engine_opponent", "batch_random_opponent"]

_LOSS_MARGIN: Final = -64

BatchOpponent = Callable[[Boards, np.random.Generator], npt.NDArray[np.integer[Any]]]
"""A policy over boards whose side to move has a legal move: one cell each."""


def batch_engine_opponent(depth: int, threads: int = 1) -> BatchOpponent:
    """The game search at `depth` with the classic evaluation on every board, the first of its best moves."""

    plies = search_depth(depth)

    def play(boards: Boards, rng: np.random.Generator) -> npt.NDArray[np.uint8]:
        return boards.search(plies, threads=threads, evaluation="classic").best

    return play


def batch_random_opponent(boards: Boards, rng: np.random.Generator) -> npt.NDArray[np.uint8]:
    """A uniformly drawn legal move a board, seeded from the environment's generator."""
    return boards.random_moves(int(rng.integers(2**63)))


class ReversiVectorEnv(VectorEnv[npt.NDArray[np.float32], npt.NDArray[np.int64], npt.NDArray[Any]]):
    """`num_envs` games, the agent playing `side` in each against `opponent` (the engine at `opponent_depth`)."""

    metadata: dict[str, Any] = {"autoreset_mode": AutoresetMode.NEXT_STEP}

    def __init__(
        self,
        num_envs: int,
        *,
        side: int = BLACK,
        opponent: BatchOpponent | None = None,
        opponent_depth: int = 2,
        reward: Literal["sign", "margin"] = "sign",
        threads: int = 1,
    ) -> None:
        if side not in (BLACK, WHITE):
            raise ValueError(f"side must be 1 (black) or 2 (white); got {side!r}")
        if reward not in ("sign", "margin"):
            raise ValueError(f"reward must be 'sign' or 'margin'; got {reward!r}")
        self.num_envs = num_envs
        self.side = side
        self.opponent = batch_engine_opponent(opponent_depth, threads) if opponent is None else opponent
        self.reward_kind = reward
        self.single_observation_space = spaces.Box(0.0, 1.0, (4, 8, 8), np.float32)
        self.single_action_space = spaces.Discrete(ACTIONS)
        self.observation_space = spaces.Box(0.0, 1.0, (num_envs, 4, 8, 8), np.float32)
        self.action_space = spaces.MultiDiscrete(np.full(num_envs, ACTIONS))
        self.boards = Boards.start(num_envs)
        self._ended = np.zeros(num_envs, bool)

    def reset(
        self, *, seed: int | None = None, options: dict[str, Any] | None = None
    ) -> tuple[npt.NDArray[np.float32], dict[str, Any]]:
        """Every board back to the start; the opponent's first moves made when the agent plays white."""
        super().reset(seed=seed)
        self.boards = self._answer(Boards.start(self.num_envs))
        self._ended[:] = False
        return self._observe(), self._info()

    def step(
        self, actions: npt.NDArray[np.int64]
    ) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.float64], npt.NDArray[np.bool_], npt.NDArray[np.bool_], dict[str, Any]]:
        """Plays one action a board and the opponent's answers."""
        given = np.asarray(actions)
        if given.dtype.kind not in "iu":
            raise TypeError(f"actions are integers, cells 0 to 63 or 64 (the pass); got {given.dtype}")
        if given.size != self.num_envs:
            raise ValueError(f"{given.size} actions for {self.num_envs} boards")
        cells = given.astype(np.int64).reshape(self.num_envs)
        rewards = np.zeros(self.num_envs)
        masks = self._masks()
        inside = (cells >= 0) & (cells < ACTIONS)
        legal = inside & masks[np.arange(self.num_envs), np.where(inside, cells, 0)].astype(bool)
        restart = self._ended
        illegal = ~legal & ~restart
        moving = legal & ~restart
        boards = self.boards
        if moving.any():
            moved = boards[moving].play(cells[moving])
            boards = _with_rows(boards, moving, moved)
        if restart.any():
            boards = _with_rows(boards, restart, Boards.start(int(restart.sum())))
        boards = self._answer(boards)
        self.boards = boards
        over = boards.is_over() & ~restart
        margins = boards.margins().astype(np.float64) * (1 if self.side == BLACK else -1)
        rewards[over] = margins[over] if self.reward_kind == "margin" else np.sign(margins[over])
        rewards[illegal] = _LOSS_MARGIN if self.reward_kind == "margin" else -1
        terminated = over | illegal
        self._ended = terminated
        info = self._info()
        info["illegal_action"] = illegal
        return self._observe(), rewards, terminated, np.zeros(self.num_envs, bool), info

    def _answer(self, boards: Boards) -> Boards:
        """The boards once the opponent has moved, and passed where forced, until the agent is to move or the end."""
        while True:
            waiting = (boards.turn != self.side) & ~boards.is_over()
            if not waiting.any():
                return boards
            rows = boards[waiting]
            moves = np.full(len(rows), PASS, np.int64)
            playing = ~rows.must_pass()
            if playing.any():
                moves[playing] = self.opponent(rows[playing], self.np_random)
            boards = _with_rows(boards, waiting, rows.play(moves))

    def _observe(self) -> npt.NDArray[np.float32]:
        seen = Boards(self.boards.black, self.boards.white, np.full(self.num_envs, self.side, np.uint8))
        planes: npt.NDArray[np.float32] = seen.planes()
        return planes

    def _masks(self) -> npt.NDArray[np.int8]:
        masks = np.zeros((self.num_envs, ACTIONS), np.int8)
        masks[:, :64] = self.boards.legal_moves()
        masks[:, PASS] = self.boards.must_pass()
        return masks

    def _info(self) -> dict[str, Any]:
        return {"action_mask": self._masks()}


def _with_rows(boards: Boards, rows: npt.NDArray[np.bool_], new: Boards) -> Boards:
    """`boards` with the rows where `rows` is True replaced, in order, by `new`."""
    black, white, turn = boards.black.copy(), boards.white.copy(), boards.turn.copy()
    black[rows], white[rows], turn[rows] = new.black, new.white, new.turn
    return Boards(black, white, turn)

