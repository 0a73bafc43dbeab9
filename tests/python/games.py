"""Random games for the tests: seeded, played by the package's own rules."""

import random

from flipstone import Position


def random_game(rng: random.Random, start: Position | None = None) -> list[Position]:
    """Every position of one game of random legal moves from `start`, forced passes included, to its end."""
    position = Position() if start is None else start
    positions = [position]
    while not position.is_over():
        moves = position.legal_moves()
        position = position.play(rng.choice(moves)) if moves else position.pass_turn()
        positions.append(position)
    return positions
