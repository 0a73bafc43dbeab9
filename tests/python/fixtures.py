"""Positions and helpers that several test files and scripts share."""

import math
import struct

from reference import apply_move, copy_board, evaluate, legal_moves, opponent, parse_board, start_board

parse = parse_board

# Named by disc count; each has moves for both sides.
START = parse("........ ........ ........ ...OX... ...XO... ........ ........ ........")
MID10 = parse("........ .....O.. ...X.O.. ...XXO.. ...XOO.. .....O.. ........ ........")
MID16 = parse("........ .O...O.. .XOX.OO. ...OXOX. ...XOX.. .....OX. ........ ........")
MID22 = parse(".X...X.. .X.O.XO. .XOO.OO. ..OXOXX. ..OOOX.. .....OX. ........ ........")
MID28 = parse("OX...XX. OO.O.XX. .OOO.XX. ..OXXXX. ..OXOOX. ..X..OXX ........ ........")
MID34 = parse("OX...XX. OOXO.XX. .OOX.XX. ..OOXXX. .XOOOOOO ..OO.XXX ..O..X.. ........")
MID40 = parse("OX.X.XX. OOXX.XX. XXXX.XX. O.OOXXX. .OOOXOOO ..OO.OOX ..X.OOO. .X......")
MID46 = parse("OX.XOOOO OOXX.XO. XXXXOOX. O.XOOOXX .OOOXXOX ..OOXXXX ..X.XOO. .X.X....")
MIDGAMES = [START, MID10, MID16, MID22, MID28, MID34, MID40, MID46]


def same_value(a, b):
    """Equal bit for bit, NaN equal to NaN."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return struct.pack("<d", a) == struct.pack("<d", b)


def static_scores(board, player):
    """The values a node sorts its moves by, then the node's own static value:
    as window bounds they make searched values land exactly on alpha or beta."""
    out = []
    for x, y, flips in legal_moves(board, player):
        b = copy_board(board)
        apply_move(b, x, y, flips, player)
        out.append(evaluate(b, opponent(player)))
    out.append(evaluate(board, player))
    return out


def random_move(rng, board, side):
    """Plays a random legal move in place, letting the other side move if
    `side` cannot; returns the side to move next, or None if neither can."""
    moves = legal_moves(board, side)
    if not moves:
        side = opponent(side)
        moves = legal_moves(board, side)
        if not moves:
            return None
    x, y, flips = rng.choice(moves)
    apply_move(board, x, y, flips, side)
    return opponent(side)


def random_play(rng, plies):
    """Board and side to move after `plies` random moves from the start; a
    side without a move lets the other move, and play stops when neither
    can."""
    board = start_board()
    side = 1
    for _ in range(plies):
        after = random_move(rng, board, side)
        if after is None:
            break
        side = after
    return board, side
