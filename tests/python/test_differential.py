"""The module and the reference engine, run in lockstep on random scenarios.

Every result must be identical: the same moves in the same order and the
same value bit for bit (NaN equal to NaN).  The module's table outlives each
call, so both sides always see the same sequence of calls since their last
init().

FLIPSTONE_DIFF_SCALE (default 1) multiplies the number of scenarios.  A
failure names the scenario's seed and the call that differed, with the calls
made since the last init(), which is all it takes to replay it.
"""

import math
import os
import random

import pytest

import _flipstone
from fixtures import reference_position, same_value, static_scores
from games import random_game
from reference import Reference, copy_board, legal_moves, opponent, start_board

SCALE = int(os.environ.get("FLIPSTONE_DIFF_SCALE", "1"))


def seeds(group, count):
    return [group * 100000 + i for i in range(count * SCALE)]


def fmt_bound(v):
    if isinstance(v, float):
        if math.isnan(v):
            return "math.nan"
        if math.isinf(v):
            return "math.inf" if v > 0 else "-math.inf"
    return repr(v)


def fmt_call(board, player, depth, alpha, beta):
    return (f"minimax_moves({board!r}, {player}, {depth}, "
            f"{fmt_bound(alpha)}, {fmt_bound(beta)})")


class Lockstep:
    """Sends every call to both engines and compares the answers."""

    def __init__(self, seed):
        self.seed = seed
        self.ref = Reference()
        self.history = []
        self.init()

    def init(self):
        _flipstone.init()
        self.ref.init()
        self.history = []

    def call(self, board, player, depth, alpha, beta):
        text = fmt_call(board, player, depth, alpha, beta)
        self.history.append(text)
        given = copy_board(board)
        got = _flipstone.minimax_moves(given, player, depth, alpha, beta)
        want = self.ref.minimax_moves(board, player, depth, alpha, beta)
        assert given == board, self.report("module changed the caller's board")
        if got["moves"] != want["moves"] or not same_value(got["val"], want["val"]):
            raise AssertionError(self.report(
                f"expected {want['moves']!r} val {want['val']!r}\n"
                f"     got {got['moves']!r} val {got['val']!r}"))
        return want

    def report(self, what):
        earlier = self.history[:-1]
        shown = earlier[-12:]
        lines = [f"seed {self.seed}", f"call: {self.history[-1]}", what]
        if earlier:
            lines.append(f"after {len(earlier)} call(s) since init(), "
                         f"the last {len(shown)} of them:")
            lines.extend("  " + c for c in shown)
        else:
            lines.append("first call since init()")
        return "\n".join(lines)


# --- positions ----------------------------------------------------------------

def sparse_board(rng, discs):
    board = [[0] * 8 for _ in range(8)]
    for cell in rng.sample(range(64), discs):
        board[cell // 8][cell % 8] = rng.choice((1, 2))
    return board


def full_board(rng):
    return [[rng.choice((1, 2)) for _ in range(8)] for _ in range(8)]


def noise_board(rng, empty_share):
    """Any mix of codes, reachable or not: runs and edges the game rarely
    produces."""
    return [[0 if rng.random() < empty_share else rng.choice((1, 2))
             for _ in range(8)] for _ in range(8)]


def stuck_position(rng):
    """A board where one side has no move but the other has, and that
    side's code; falls back to any late position."""
    for _ in range(50):
        board, side = reference_position(random_game(rng, plies=rng.randint(40, 64))[-1])
        for stuck in (side, opponent(side)):
            if not legal_moves(board, stuck) and legal_moves(board, opponent(stuck)):
                return board, stuck
        board = noise_board(rng, rng.choice((0.1, 0.3)))
        for stuck in (1, 2):
            if not legal_moves(board, stuck) and legal_moves(board, opponent(stuck)):
                return board, stuck
    return board, side


def empties(board):
    return sum(row.count(0) for row in board)


# --- calls --------------------------------------------------------------------

def pick_depth(rng, board):
    n = empties(board)
    if n <= 12:
        return rng.choice((0, 1, 2, 3, 4, 4, 5))
    if n <= 20:
        return rng.choice((0, 1, 2, 2, 3, 3, 4))
    r = rng.random()
    if r < 0.12:
        return 0
    if r < 0.40:
        return 1
    if r < 0.80:
        return 2
    if r < 0.97:
        return 3
    return 4


def budget(depth, board, alpha, beta):
    """A NaN bound turns pruning off everywhere, so keep those searches
    shallow enough for the reference to finish quickly."""
    if math.isnan(alpha) or math.isnan(beta):
        return min(depth, 4 if empties(board) <= 12 else 3)
    return depth


def pick_window(rng, board, player):
    kind = rng.choice((
        "infinite", "infinite", "finite", "narrow", "closed", "scores",
        "scores", "nan_alpha", "nan_beta", "nan_both", "ints", "half",
    ))
    if kind == "infinite":
        return -math.inf, math.inf
    if kind == "finite":
        a, b = sorted(rng.uniform(-80.0, 80.0) for _ in range(2))
        return a, b
    if kind == "narrow":
        a = rng.uniform(-60.0, 60.0)
        step = rng.choice((1e-9, 0.01, 0.5, None))
        return a, (math.nextafter(a, math.inf) if step is None else a + step)
    if kind == "closed":
        a = rng.uniform(-60.0, 60.0)
        return a, rng.choice((a, a - rng.uniform(0.0, 40.0), -math.inf))
    if kind == "scores":
        vals = static_scores(board, player)
        a = rng.choice(vals)
        b = rng.choice(vals + [math.inf, a + 1.0])
        return (a, b) if rng.random() < 0.8 else (b, a)
    if kind == "nan_alpha":
        return math.nan, rng.choice((math.inf, rng.uniform(-40.0, 40.0)))
    if kind == "nan_beta":
        return rng.choice((-math.inf, rng.uniform(-40.0, 40.0))), math.nan
    if kind == "nan_both":
        return math.nan, math.nan
    if kind == "ints":
        a = rng.randint(-60, 40)
        return a, a + rng.randint(-5, 60)
    # One bound infinite, the other finite.
    c = rng.uniform(-60.0, 60.0)
    return (-math.inf, c) if rng.random() < 0.5 else (c, math.inf)


def pick_player(rng, side):
    return side if rng.random() < 0.75 else opponent(side)


def run_sequence(rng, ls, board, player):
    """One of the call patterns that exercise the table across calls."""
    alpha, beta = pick_window(rng, board, player)
    depth = budget(pick_depth(rng, board), board, alpha, beta)
    kind = rng.choice(("single", "repeat", "deeper_shallower", "windows",
                       "init_between", "both_players", "mixed", "mixed"))
    if kind == "single":
        ls.call(board, player, depth, alpha, beta)
    elif kind == "repeat":
        for _ in range(rng.randint(2, 3)):
            ls.call(board, player, depth, alpha, beta)
    elif kind == "deeper_shallower":
        low = rng.randint(0, max(0, depth - 1))
        for d in (low, max(depth, low + 1), rng.randint(0, max(depth, low + 1))):
            ls.call(board, player, d, alpha, beta)
    elif kind == "windows":
        for _ in range(rng.randint(2, 4)):
            alpha, beta = pick_window(rng, board, player)
            ls.call(board, player, budget(depth, board, alpha, beta), alpha, beta)
    elif kind == "init_between":
        ls.call(board, player, depth, alpha, beta)
        ls.init()
        if rng.random() < 0.5:
            alpha, beta = pick_window(rng, board, player)
        ls.call(board, player, budget(depth, board, alpha, beta), alpha, beta)
    elif kind == "both_players":
        ls.call(board, player, depth, alpha, beta)
        ls.call(board, opponent(player), depth, alpha, beta)
    else:
        # Shallower searches overwrite deeper bounds; coming back to an
        # earlier call shows whether they did.
        first = (depth, alpha, beta)
        for _ in range(rng.randint(2, 4)):
            a, b = pick_window(rng, board, player)
            ls.call(board, player, budget(rng.randint(0, depth), board, a, b), a, b)
        ls.call(board, player, *first)


# --- scenario groups -------------------------------------------------------------

@pytest.mark.parametrize("seed", seeds(1, 220))
def test_random_play_positions(seed):
    rng = random.Random(seed)
    ls = Lockstep(seed)
    for _ in range(2):
        board, side = reference_position(random_game(rng, plies=rng.randint(0, 50))[-1])
        run_sequence(rng, ls, board, pick_player(rng, side))


@pytest.mark.parametrize("seed", seeds(2, 40))
def test_one_game_without_init(seed):
    """Every position of one game searched in turn, so later calls meet
    entries that earlier calls left at other depths and windows."""
    rng = random.Random(seed)
    ls = Lockstep(seed)
    game = random_game(rng, plies=rng.randint(8, 60))
    for position in game[:-1]:
        if rng.random() < 0.35:
            board, side = reference_position(position)
            player = pick_player(rng, side)
            alpha, beta = pick_window(rng, board, player)
            depth = budget(pick_depth(rng, board), board, alpha, beta)
            ls.call(board, player, depth, alpha, beta)
    board, side = reference_position(game[-1])
    ls.call(board, side, pick_depth(rng, board), -math.inf, math.inf)


@pytest.mark.parametrize("seed", seeds(3, 60))
def test_endgame_positions_deeper(seed):
    rng = random.Random(seed)
    ls = Lockstep(seed)
    board, side = reference_position(random_game(rng, plies=rng.randint(48, 60))[-1])
    player = pick_player(rng, side)
    for depth in sorted(rng.sample(range(0, 6), 3)):
        alpha, beta = pick_window(rng, board, player)
        ls.call(board, player, budget(depth, board, alpha, beta), alpha, beta)
    run_sequence(rng, ls, board, player)


@pytest.mark.parametrize("seed", seeds(4, 30))
def test_side_without_a_move(seed):
    rng = random.Random(seed)
    ls = Lockstep(seed)
    board, stuck = stuck_position(rng)
    for player in (stuck, opponent(stuck), stuck):
        ls.call(board, player, rng.randint(0, 3), *pick_window(rng, board, player))


@pytest.mark.parametrize("seed", seeds(5, 20))
def test_full_boards(seed):
    rng = random.Random(seed)
    ls = Lockstep(seed)
    board = full_board(rng)
    for player in (1, 2):
        ls.call(board, player, rng.randint(0, 4), *pick_window(rng, board, player))


@pytest.mark.parametrize("seed", seeds(6, 40))
def test_near_empty_boards(seed):
    rng = random.Random(seed)
    ls = Lockstep(seed)
    board = sparse_board(rng, rng.randint(1, 3))
    for _ in range(3):
        player = rng.choice((1, 2))
        ls.call(board, player, rng.randint(0, 4), *pick_window(rng, board, player))


@pytest.mark.parametrize("seed", seeds(7, 60))
def test_unreachable_boards(seed):
    rng = random.Random(seed)
    ls = Lockstep(seed)
    board = noise_board(rng, rng.choice((0.15, 0.3, 0.5, 0.8)))
    run_sequence(rng, ls, board, rng.choice((1, 2)))


def test_start_position_every_depth_and_window_kind():
    ls = Lockstep(0)
    board = start_board()
    windows = [(-math.inf, math.inf), (0.0, 0.0), (-36.0, -35.0),
               (math.nan, math.inf), (-math.inf, math.nan), (math.nan, math.nan),
               (-35.53583333333333, math.inf), (-40, 40), (5.0, -5.0)]
    for player in (1, 2):
        for alpha, beta in windows:
            for depth in (0, 1, 2, 3, 4, 2):
                ls.call(board, player, depth, alpha, beta)
        ls.init()
