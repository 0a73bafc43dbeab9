"""Literal cell-by-cell model of the flipstone engine, used as a test oracle.

Everything here is written for clarity, not speed: a board is 8 lists of 8
ints indexed [row][column], moves are (column, row), and every double is
computed operation by operation in the same grouping as the engine, so the
results can be compared with the module's bit for bit.

The transposition table is a dict keyed by the exact position (all 64 cells
plus the side to move).  The engine keys it by a 64-bit hash instead; the two
can only disagree when two positions' hashes collide.
"""

import math

# Column step and row step of the eight directions, in walk order.
DX = (1, 1, 0, -1, -1, -1, 0, 1)
DY = (0, 1, 1, 1, 0, -1, -1, -1)

SCORES = (
    (100, -20, 10, 5, 5, 10, -20, 100),
    (-20, -50, -2, -2, -2, -2, -50, -20),
    (10, -2, -1, -1, -1, -1, -2, 10),
    (5, -2, -1, -1, -1, -1, -2, 5),
    (5, -2, -1, -1, -1, -1, -2, 5),
    (10, -2, -1, -1, -1, -1, -2, 10),
    (-20, -50, -2, -2, -2, -2, -50, -20),
    (100, -20, 10, 5, 5, 10, -20, 100),
)


def opponent(side):
    return 2 if side == 1 else 1


def start_board():
    board = [[0] * 8 for _ in range(8)]
    board[3][3] = 2
    board[4][4] = 2
    board[3][4] = 1
    board[4][3] = 1
    return board


def parse_board(text):
    """Board from 8 rows of 8 characters, separated by any whitespace: '.'
    empty, 'X' black, 'O' white."""
    rows = text.split()
    assert len(rows) == 8 and all(len(r) == 8 for r in rows), text
    return [[".XO".index(ch) for ch in row] for row in rows]


def copy_board(board):
    return [list(row) for row in board]


def walk(board, x, y, mover, i):
    """Cells passed in direction i from (x, y), or [] unless the run ends on
    a disc of the mover.  Anything that is neither empty nor the mover's is
    passed over."""
    passed = []
    while True:
        x += DX[i]
        y += DY[i]
        if x < 0 or x > 7 or y < 0 or y > 7:
            return []
        cell = board[y][x]
        if cell == 0:
            return []
        if cell == mover:
            return passed
        passed.append((x, y))


def find_flips(board, x, y, mover):
    flips = []
    for i in range(8):
        flips.extend(walk(board, x, y, mover, i))
    return flips


def is_legal(board, x, y, mover):
    """Yes/no form: stops at the first direction that flips."""
    for i in range(8):
        cx, cy = x, y
        count = 0
        while True:
            cx += DX[i]
            cy += DY[i]
            if cx < 0 or cx > 7 or cy < 0 or cy > 7:
                break
            cell = board[cy][cx]
            if cell == 0:
                break
            if cell == mover:
                if count > 0:
                    return True
                break
            count += 1
    return False


def count_moves(board, side):
    n = 0
    for y in range(8):
        for x in range(8):
            if board[y][x] == 0 and is_legal(board, x, y, side):
                n += 1
    return n


def legal_moves(board, player):
    """[(x, y, flips), ...] in row-major order."""
    moves = []
    for y in range(8):
        for x in range(8):
            if board[y][x] != 0:
                continue
            flips = find_flips(board, x, y, player)
            if flips:
                moves.append((x, y, flips))
    return moves


def apply_move(board, x, y, flips, mover):
    board[y][x] = mover
    for fx, fy in flips:
        board[fy][fx] = mover


def undo_move(board, x, y, flips, mover):
    board[y][x] = 0
    other = opponent(mover)
    for fx, fy in flips:
        board[fy][fx] = other


def phase_weights(discs):
    """(square, disc, mobility) weights for a board holding `discs` discs."""
    t = (float(discs) - 4.0) / 60.0
    if t < 0.0:
        return 10.0, -2.0, 15.0
    u = 1.0 if t > 1.0 else t
    wpos = 10.0 - (9.0 * u)
    wdisc = ((17.0 * u) * u) - 2.0
    wmob = 15.0 - (13.0 * u)
    return wpos, wdisc, wmob


def evaluate(board, player):
    b = w = sb = sw = 0
    for y in range(8):
        for x in range(8):
            cell = board[y][x]
            if cell == 1:
                b += 1
                sb += SCORES[y][x]
            elif cell == 2:
                w += 1
                sw += SCORES[y][x]

    mb = count_moves(board, 1)
    mw = count_moves(board, 2)

    # A side named in the call that cannot move is scored as a finished game.
    if player != 0 and (mb if player == 1 else mw) == 0:
        d = float(b - w)
        if b > w:
            return d + 100000.0
        if b < w:
            return d - 100000.0
        return 0.0

    wpos, wdisc, wmob = phase_weights(b + w)
    return ((float(sb - sw) * wpos + float(b - w) * wdisc)
            + float(mb - mw) * wmob)


def position(board, player):
    """Exact table key: every cell, then the side to move."""
    return tuple(cell for row in board for cell in row) + (player,)


class Entry:
    __slots__ = ("val", "flag", "depth", "moves")

    def __init__(self, val, flag, depth, moves):
        self.val = val
        self.flag = flag
        self.depth = depth
        self.moves = moves


class Reference:
    """The search with its process-wide table; one instance per module
    process it shadows.  Feed it the same calls, in the same order, as the
    module since the last init() of both."""

    def __init__(self):
        self.tt = {}

    def init(self):
        self.tt.clear()

    def minimax_moves(self, board, player, depth, alpha, beta):
        own = [[int(board[r][k]) for k in range(8)] for r in range(8)]
        val, moves = self.minimax(own, player, depth, float(alpha),
                                  float(beta))
        return {"moves": [(x, y) for x, y in moves], "val": float(val)}

    def minimax(self, board, player, depth, alpha, beta):
        if depth == 0:
            return evaluate(board, player), []

        key = position(board, player)
        call_alpha, call_beta = alpha, beta

        entry = self.tt.get(key)
        if entry is not None and entry.depth >= depth:
            if entry.flag == "E":
                return entry.val, list(entry.moves)
            if entry.flag == "L":
                if entry.val > alpha:
                    alpha = entry.val
            elif entry.flag == "U":
                if entry.val < beta:
                    beta = entry.val
            if alpha >= beta:
                return entry.val, list(entry.moves)

        other = opponent(player)
        candidates = []
        for x, y, flips in legal_moves(board, player):
            apply_move(board, x, y, flips, player)
            score = evaluate(board, other)
            undo_move(board, x, y, flips, player)
            candidates.append((score, x, y, flips))

        if not candidates:
            return evaluate(board, player), []

        # sorted() is stable, so equal scores keep row-major order.
        if player == 1:
            candidates = sorted(candidates, key=lambda c: c[0], reverse=True)
        else:
            candidates = sorted(candidates, key=lambda c: c[0])

        best = -math.inf if player == 1 else math.inf
        best_moves = []
        for _score, x, y, flips in candidates:
            apply_move(board, x, y, flips, player)
            v, _ = self.minimax(board, other, depth - 1, alpha, beta)
            undo_move(board, x, y, flips, player)
            if player == 1:
                if v > best:
                    best = v
                    best_moves = [(x, y)]
                elif v == best:
                    best_moves.append((x, y))
                if v > alpha:
                    alpha = v
            else:
                if v < best:
                    best = v
                    best_moves = [(x, y)]
                elif v == best:
                    best_moves.append((x, y))
                if v < beta:
                    beta = v
            if alpha >= beta:
                break

        # The window the node was called with picks the flag, not the
        # narrowed one.
        if call_alpha >= best:
            flag = "U"
        elif best >= call_beta:
            flag = "L"
        else:
            flag = "E"
        self.tt[key] = Entry(best, flag, depth, list(best_moves))
        return best, best_moves
