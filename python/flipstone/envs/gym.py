"""A Gymnasium environment: one board, the agent against an opponent policy.

Importing this module registers it as ``flipstone/Reversi-v0``:

    >>> import gymnasium
    >>> env = gymnasium.make("flipstone/Reversi-v0", opponent_depth=1)
    >>> observation, info = env.reset(seed=0)
    >>> observation.shape, info["action_mask"].nonzero()[0].tolist()
    ((4, 8, 8), [19, 26, 37, 44])
    >>> observation, reward, terminated, truncated, info = env.step(19)
    >>> reward, terminated, len(info["position"].plies)
    (0.0, False, 2)

The action is a cell, row * 8 + column, or 64 for the pass (legal only when
the agent has no move). The observation is the four planes of
`flipstone.Boards.planes` from the agent's side: its discs, the opponent's,
its legal moves, and all 1 when the agent plays black. `info` holds
``action_mask`` (65 int8, 1 where legal) and ``position`` (the `Position`).
The opponent answers within the same step, forced passes included, until
the agent is to move again or the game is over.

The reward is 0 until the game ends, then by `reward`: ``"sign"`` gives 1
for a win, 0 for a draw, -1 for a loss; ``"margin"`` the agent's discs less
the opponent's, the empty squares counted for the winner. An illegal action
ends the episode as a loss: -1, or -64 for the margin, with
``info["illegal_action"]`` True. Once an episode has ended, a step is a
ValueError until `reset`; an action that is not an integer (a float, a
string) is a TypeError, never read as a cell.
"""

from collections.abc import Callable
from typing import Any, Final, Literal

import gymnasium
import numpy as np
import numpy.typing as npt
from gymnasium import spaces

from ..move import Move
from ..notation import BLACK, WHITE
from ..position import Position
from ..searches import search
from .observe import ACTIONS, action_cell, action_mask, planes_for, play_action, search_depth

__all__ = ["ENV_ID", "Opponent", "ReversiEnv", "engine_opponent", "random_opponent"]

ENV_ID: Final = "flipstone/Reversi-v0"
_LOSS_MARGIN: Final = -64

Opponent = Callable[[Position, np.random.Generator], int | Move]
"""A policy: the position (its side to move has a legal move) and the environment's generator to the move to play."""


def engine_opponent(depth: int) -> Opponent:
    """The game search at `depth` with the classic evaluation, as the vector env's batches, playing the first of its best moves."""

    plies = search_depth(depth)

    def play(position: Position, rng: np.random.Generator) -> Move:
        return search(position, plies, evaluation="classic").moves[0]

    return play


def random_opponent(position: Position, rng: np.random.Generator) -> Move:
    """A uniformly drawn legal move, from the environment's generator (seeded by reset)."""
    moves = position.legal_moves()
    return moves[int(rng.integers(len(moves)))]


def final_reward(position: Position, side: int, reward: str) -> float:
    lead = position.margin()
    if side == WHITE:
        lead = -lead
    return float(lead if reward == "margin" else np.sign(lead))


class ReversiEnv(gymnasium.Env[npt.NDArray[np.float32], np.int64]):
    """One game: the agent plays `side` (BLACK moves first) against `opponent` (the engine at `opponent_depth`).

    `opponent` is any `Opponent`; it is asked only when its side has a legal
    move. `reward` is ``"sign"`` or ``"margin"``; `render_mode` ``"ansi"``
    makes `render` return the board as text.
    """

    metadata: dict[str, Any] = {"render_modes": ["ansi"], "render_fps": 1}

    def __init__(
        self,
        *,
        side: int = BLACK,
        opponent: Opponent | None = None,
        opponent_depth: int = 2,
        reward: Literal["sign", "margin"] = "sign",
        render_mode: str | None = None,
    ) -> None:
        if side not in (BLACK, WHITE):
            raise ValueError(f"side must be 1 (black) or 2 (white); got {side!r}")
        if reward not in ("sign", "margin"):
            raise ValueError(f"reward must be 'sign' or 'margin'; got {reward!r}")
        if render_mode not in (None, "ansi"):
            raise ValueError(f"render_mode must be None or 'ansi'; got {render_mode!r}")
        self.side = side
        self.opponent = engine_opponent(opponent_depth) if opponent is None else opponent
        self.reward_kind = reward
        self.render_mode = render_mode
        self.observation_space = spaces.Box(0.0, 1.0, (4, 8, 8), np.float32)
        self.action_space = spaces.Discrete(ACTIONS)
        self.position = Position()
        self._ended = False

    def reset(
        self, *, seed: int | None = None, options: dict[str, Any] | None = None
    ) -> tuple[npt.NDArray[np.float32], dict[str, Any]]:
        """A new game from the start position; the opponent's first move is made when the agent plays white."""
        super().reset(seed=seed)
        self.position = self._answer(Position())
        self._ended = False
        return planes_for(self.position, self.side), self._info()

    def step(self, action: np.int64 | int) -> tuple[npt.NDArray[np.float32], float, bool, bool, dict[str, Any]]:
        """Plays the agent's action and the opponent's answer; ValueError once the episode has ended."""
        cell = action_cell(action)
        if self._ended:
            raise ValueError("the episode has ended: call reset() before the next step")
        if not (0 <= cell < ACTIONS and action_mask(self.position)[cell]):
            self._ended = True
            loss = _LOSS_MARGIN if self.reward_kind == "margin" else -1
            return planes_for(self.position, self.side), float(loss), True, False, self._info(illegal_action=True)
        self.position = self._answer(play_action(self.position, cell))
        over = self._ended = self.position.is_over()
        reward = final_reward(self.position, self.side, self.reward_kind) if over else 0.0
        return planes_for(self.position, self.side), reward, over, False, self._info()

    def render(self) -> str | None:
        """The board as text, with the side to move, in render mode ``"ansi"``."""
        if self.render_mode != "ansi":
            return None
        return f"{self.position}\n{'black' if self.position.turn == BLACK else 'white'} to move\n"

    def _answer(self, position: Position) -> Position:
        """The position once the opponent has moved (and passed where forced) until the agent is to move or the end."""
        while position.turn != self.side and not position.is_over():
            if position.must_pass():
                position = position.pass_turn()
            else:
                move = self.opponent(position, self.np_random)
                position = position.play(move) if isinstance(move, Move) else play_action(position, action_cell(move))
        return position

    def _info(self, illegal_action: bool = False) -> dict[str, Any]:
        info: dict[str, Any] = {"action_mask": action_mask(self.position), "position": self.position}
        if illegal_action:
            info["illegal_action"] = True
        return info


def register() -> None:
    """Registers ``flipstone/Reversi-v0`` (once) and its batched form for `gymnasium.make_vec`."""
    if ENV_ID not in gymnasium.registry:
        gymnasium.register(
            id=ENV_ID,
            entry_point="flipstone.envs.gym:ReversiEnv",
            vector_entry_point="flipstone.envs.vector:ReversiVectorEnv",
        )


register()
