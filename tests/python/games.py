"""Random games for the tests and benchmarks: seeded, played by the package's own rules."""

import random

from flipstone import Position


def random_game(rng: random.Random, start: Position | None = None, plies: int | None = None) -> list[Position]:
    """Every position of a game of random legal moves from `start` (the start position by default),
    forced passes included: to the game's end, or until `plies` moves and passes are played."""
    position = Position() if start is None else start
    positions = [position]
    while plies is None or len(positions) <= plies:
        moves = position.legal_moves()
        if moves:
            position = position.play(rng.choice(moves))
        elif position.must_pass():
            position = position.pass_turn()
        else:
            break
        positions.append(position)
    return positions
