"""Environments for learning programs, in the APIs they are written against.

- `flipstone.envs.gym`: a Gymnasium environment of one board against an
  opponent policy, registered as ``flipstone/Reversi-v0`` (needs the ``gym``
  extra), and `flipstone.envs.vector`, the same over a batch of boards.
- `flipstone.envs.pettingzoo`: a PettingZoo AEC environment for two agents,
  ``black`` and ``white`` (needs the ``pettingzoo`` extra).

All share one action space: 65 discrete actions, a cell row * 8 + column or
64 for the pass, which is legal only when the side to move has no move; the
legal actions come as a mask of 65 (1 legal, 0 not). The observation is the
four planes of `flipstone.Boards.planes` (own discs, opponent's discs, legal
moves, black to move), as float32, from the acting side's point of view.
"""

from .._extras import need

need("gymnasium", "gym", "flipstone.envs")
need("numpy", "gym", "flipstone.envs")
