"""Pure-Python Reversi on disc masks, as an oracle for the game search.

`solve` gives the exact result of a position under perfect play (black's
margin, the empty cells of a finished game counted for its winner), passes included, by searching
the whole game tree; alpha-beta prunes only lines that cannot change the
root's value. Bit row * 8 + column is a cell.
"""

from typing import NamedTuple

FULL = (1 << 64) - 1
NOT_COL_0 = 0xFEFEFEFEFEFEFEFE
NOT_COL_7 = 0x7F7F7F7F7F7F7F7F
# (shift, mask of cells a step may land on): positive shifts go up in cell index.
DIRECTIONS = ((1, NOT_COL_0), (-1, NOT_COL_7), (8, FULL), (-8, FULL),
              (9, NOT_COL_0), (-9, NOT_COL_7), (7, NOT_COL_7), (-7, NOT_COL_0))


class Pos(NamedTuple):
    black: int
    white: int
    turn: int


START = Pos(0x0000000810000000, 0x0000001008000000, 1)


def step(b, shift, mask):
    return ((b << shift) if shift > 0 else (b >> -shift)) & mask & FULL


def legal(own, opp):
    empty = FULL & ~(own | opp)
    moves = 0
    for shift, mask in DIRECTIONS:
        run = step(own, shift, mask) & opp
        for _ in range(5):
            run |= step(run, shift, mask) & opp
        moves |= step(run, shift, mask) & empty
    return moves


def flips(own, opp, cell):
    out = 0
    for shift, mask in DIRECTIONS:
        run = 0
        b = step(1 << cell, shift, mask)
        while b & opp:
            run |= b
            b = step(b, shift, mask)
        if b & own:
            out |= run
    return out


def cells(mask):
    while mask:
        low = mask & -mask
        yield low.bit_length() - 1
        mask ^= low


def sides(p):
    return (p.black, p.white) if p.turn == 1 else (p.white, p.black)


def play(p, cell):
    own, opp = sides(p)
    f = flips(own, opp, cell)
    own, opp = own | f | (1 << cell), opp & ~f
    return Pos(own, opp, 2) if p.turn == 1 else Pos(opp, own, 1)


def passed(p):
    return Pos(p.black, p.white, 3 - p.turn)


def moves(p):
    return legal(*sides(p))


def is_over(p):
    return moves(p) == 0 and moves(passed(p)) == 0


def disc_difference(p):
    return p.black.bit_count() - p.white.bit_count()


def margin(p):
    """Black's result in a finished game: the empty cells go to the winner."""
    diff = disc_difference(p)
    left = empties(p)
    return diff + left if diff > 0 else diff - left if diff < 0 else 0


def final_value(diff):
    """The search's value of a finished game with black's margin `diff`."""
    return diff + 100000.0 if diff > 0 else diff - 100000.0 if diff < 0 else 0.0


def solve(p, alpha=-64, beta=64):
    """Black's margin under perfect play, within (alpha, beta)."""
    m = moves(p)
    if m == 0:
        if moves(passed(p)) == 0:
            return margin(p)
        return solve(passed(p), alpha, beta)
    if p.turn == 1:
        best = -65
        for cell in cells(m):
            best = max(best, solve(play(p, cell), max(alpha, best), beta))
            if best >= beta:
                break
    else:
        best = 65
        for cell in cells(m):
            best = min(best, solve(play(p, cell), alpha, min(beta, best)))
            if best <= alpha:
                break
    return best


def has_stuck_side(p, depth):
    """Whether a node of the full tree to `depth` plies has a side to move
    without a legal move (leaves included)."""
    m = moves(p)
    if m == 0:
        return True
    if depth == 0:
        return False
    return any(has_stuck_side(play(p, c), depth - 1) for c in cells(m))


def empties(p):
    return 64 - (p.black | p.white).bit_count()
