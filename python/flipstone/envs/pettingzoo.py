"""A PettingZoo AEC environment: two agents, ``black`` and ``white``, take turns on one board.

    >>> env = raw_env()
    >>> env.reset(seed=0)
    >>> env.agent_selection
    'black'
    >>> observation, reward, termination, truncation, info = env.last()
    >>> observation["observation"].shape, observation["action_mask"].nonzero()[0].tolist()
    ((4, 8, 8), [19, 26, 37, 44])
    >>> env.step(19)
    >>> env.agent_selection
    'white'

Each agent's observation is a dict: ``observation``, the four planes of
`flipstone.Boards.planes` from that agent's side (its discs, the opponent's,
its legal moves as if it were to move, all 1 for black), and
``action_mask``, 65 int8 that are 1 at the legal actions of the agent to
move and all 0 for the other one. An action is a cell, row * 8 + column, or
64 for the pass: a side without a legal move is still selected, and the
pass is its one legal action. When the game ends both agents are terminated
with their rewards, by `reward`: ``"sign"`` (1 win, 0 draw, -1 loss) or
``"margin"`` (own discs less the opponent's, the empty squares counted for
the winner). An illegal action ends the
game as a loss for the agent that made it (-1, or -64 with the margin) and
a win for the other (1, or 64).
"""

from typing import Any, Final, Literal

from .._extras import need

need("pettingzoo", "pettingzoo", "flipstone.envs.pettingzoo")

import gymnasium  # noqa: E402
import numpy as np  # noqa: E402
import numpy.typing as npt  # noqa: E402
from pettingzoo import AECEnv  # type: ignore[import-untyped]  # noqa: E402

from ..notation import BLACK, WHITE  # noqa: E402
from ..position import Position  # noqa: E402
from .observe import ACTIONS, action_cell, action_mask, planes_for, play_action  # noqa: E402

__all__ = ["ReversiAEC", "env", "raw_env"]

AGENTS: Final = ("black", "white")
_SIDES: Final = {"black": BLACK, "white": WHITE}
_LOSS_MARGIN: Final = 64


class ReversiAEC(AECEnv):  # type: ignore[misc]
    """One game between the agents ``black`` and ``white``; `render_mode` ``"ansi"`` renders the board as text."""

    metadata: dict[str, Any] = {"name": "flipstone_reversi_v0", "render_modes": ["ansi"], "is_parallelizable": False}

    def __init__(self, reward: Literal["sign", "margin"] = "sign", render_mode: str | None = None) -> None:
        super().__init__()
        if reward not in ("sign", "margin"):
            raise ValueError(f"reward must be 'sign' or 'margin'; got {reward!r}")
        if render_mode not in (None, "ansi"):
            raise ValueError(f"render_mode must be None or 'ansi'; got {render_mode!r}")
        self.reward_kind = reward
        self.render_mode = render_mode
        self.possible_agents = list(AGENTS)
        observation = gymnasium.spaces.Dict(
            {
                "observation": gymnasium.spaces.Box(0.0, 1.0, (4, 8, 8), np.float32),
                "action_mask": gymnasium.spaces.Box(0, 1, (ACTIONS,), np.int8),
            }
        )
        self.observation_spaces = {a: observation for a in AGENTS}
        self.action_spaces = {a: gymnasium.spaces.Discrete(ACTIONS) for a in AGENTS}
        self.position = Position()

    def observation_space(self, agent: str) -> gymnasium.spaces.Space[Any]:
        return self.observation_spaces[agent]

    def action_space(self, agent: str) -> gymnasium.spaces.Space[Any]:
        return self.action_spaces[agent]

    def reset(self, seed: int | None = None, options: dict[str, Any] | None = None) -> None:
        """A new game from the start position, black to move."""
        self.position = Position()
        self.agents = list(AGENTS)
        self.rewards = {a: 0.0 for a in AGENTS}
        self._cumulative_rewards = {a: 0.0 for a in AGENTS}
        self.terminations = {a: False for a in AGENTS}
        self.truncations = {a: False for a in AGENTS}
        self.infos: dict[str, dict[str, Any]] = {a: {} for a in AGENTS}
        self.agent_selection = "black"

    def observe(self, agent: str) -> dict[str, npt.NDArray[Any]]:
        mover = AGENTS[self.position.turn - 1] == agent and not self.position.is_over()
        mask = action_mask(self.position) if mover else np.zeros(ACTIONS, np.int8)
        return {"observation": planes_for(self.position, _SIDES[agent]), "action_mask": mask}

    def step(self, action: int | None) -> None:
        """Plays the selected agent's action (None once it is terminated)."""
        agent = self.agent_selection
        if self.terminations[agent] or self.truncations[agent]:
            self._was_dead_step(action)
            return
        cell = -1 if action is None else action_cell(action)
        self._clear_rewards()
        self._cumulative_rewards[agent] = 0.0
        other = AGENTS[1 - AGENTS.index(agent)]
        if not (0 <= cell < ACTIONS and action_mask(self.position)[cell]):
            loss = _LOSS_MARGIN if self.reward_kind == "margin" else 1
            self.rewards[agent], self.rewards[other] = -float(loss), float(loss)
            self.infos[agent] = {"illegal_action": True}
            self._end()
        else:
            self.position = play_action(self.position, cell)
            if self.position.is_over():
                lead = self.position.margin()
                value = float(lead if self.reward_kind == "margin" else np.sign(lead))
                self.rewards["black"], self.rewards["white"] = value, -value
                self._end()
            self.agent_selection = AGENTS[self.position.turn - 1]
        self._accumulate_rewards()

    def render(self) -> str | None:
        """The board as text, with the side to move, in render mode ``"ansi"``."""
        if self.render_mode != "ansi":
            return None
        return f"{self.position}\n{AGENTS[self.position.turn - 1]} to move\n"

    def close(self) -> None:
        pass

    def _end(self) -> None:
        self.terminations = {a: True for a in AGENTS}


def raw_env(reward: Literal["sign", "margin"] = "sign", render_mode: str | None = None) -> ReversiAEC:
    """The environment itself."""
    return ReversiAEC(reward=reward, render_mode=render_mode)


def env(reward: Literal["sign", "margin"] = "sign", render_mode: str | None = None) -> Any:
    """The environment inside PettingZoo's usual checking wrappers (order enforcement, bounds)."""
    from pettingzoo.utils import wrappers  # type: ignore[import-untyped]

    return wrappers.OrderEnforcingWrapper(raw_env(reward, render_mode))
