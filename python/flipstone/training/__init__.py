"""The pattern evaluation's training pipeline: self-play, exact and bootstrapped labels, a fit per phase.

One command and a seed make a weights file::

    python -m flipstone.training --seed 1 --games 2000 --out weights.bin

It plays the games (all cores by default, each game from its own random
stream, so the result does not depend on how many processes play) into a
data folder of its own (:mod:`flipstone.training.folder`), which a stopped
run goes on from and a later run adds to, labels every position the folder
keeps (:mod:`flipstone.training.fit`), fits each phase by ridge
regression, prints the held-out mean absolute error per phase beside the
classic evaluation's on the same positions, and writes the weights with the
command and seed that made them (:mod:`flipstone.evaluation`).
"""

from .._extras import need

need("numpy", "training", "flipstone.training")
need("scipy", "training", "flipstone.training")

from .run import PhaseError, RunResult, train  # noqa: E402

__all__ = ["PhaseError", "RunResult", "train"]
