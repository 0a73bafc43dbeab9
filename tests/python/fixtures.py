"""Positions and helpers that several test files and scripts share."""

import math
import struct

from reference import apply_move, copy_board, evaluate, legal_moves, opponent, parse_board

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


# Black to move with eight moves, some with equal static scores, as board text
# rows and as cell codes; the first four are the start position's moves.
MIDGAME_ROWS = [
    "........",
    "........",
    "..XXX...",
    "...XO...",
    "...OOO..",
    "....O...",
    "........",
    "........",
]
MIDGAME = [
    [0, 0, 0, 0, 0, 0, 0, 0],
    [0, 0, 0, 0, 0, 0, 0, 0],
    [0, 0, 1, 1, 1, 0, 0, 0],
    [0, 0, 0, 1, 2, 0, 0, 0],
    [0, 0, 0, 2, 2, 2, 0, 0],
    [0, 0, 0, 0, 2, 0, 0, 0],
    [0, 0, 0, 0, 0, 0, 0, 0],
    [0, 0, 0, 0, 0, 0, 0, 0],
]
FIRST_MOVES = [("d3", (3, 2)), ("c4", (2, 3)), ("f5", (5, 4)), ("e6", (4, 5))]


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


def reference_position(position):
    """A package Position as the reference's board (a list of row lists) and side to move."""
    return [list(row) for row in position.rows()], position.turn
