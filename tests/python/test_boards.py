"""flipstone.Boards against the Position path: the same moves, flips, passes
and results, ply by ply; symmetries that keep the rules; refusals that name
the first bad row."""

import os
import random
import select
import signal
import subprocess
import sys
import time

import pytest

from flipstone import Move, Position, search
from flipstone import _core
from games import random_game

np = pytest.importorskip("numpy")

import flipstone.boards  # noqa: E402
from flipstone.boards import (  # noqa: E402
    NO_MOVE, PASS, SYMMETRY_INVERSE, Boards, symmetry_cells, transform_masks, transform_moves,
)

GAMES = 1000


@pytest.fixture(scope="module")
def games():
    rng = random.Random(2025)
    return [random_game(rng) for _ in range(GAMES)]


@pytest.fixture(scope="module")
def middles(games):
    """One position from each of 200 games, at a ply of its own (forced passes and ends among them)."""
    rng = random.Random(7)
    return [g[rng.randrange(len(g))] for g in games[:200]]


def expected(positions):
    legal = np.zeros((len(positions), 64), bool)
    for i, p in enumerate(positions):
        legal[i, [m.cell for m in p.legal_moves()]] = True
    return {
        "black": np.array([p.black for p in positions], np.uint64),
        "white": np.array([p.white for p in positions], np.uint64),
        "turn": np.array([p.turn for p in positions], np.uint8),
        "legal": legal,
        "must_pass": np.array([p.must_pass() for p in positions]),
        "over": np.array([p.is_over() for p in positions]),
    }


def test_a_batch_plays_every_game_as_positions_do_ply_by_ply(games):
    boards = Boards.start(len(games))
    live = np.arange(len(games))
    ply = 0
    while len(live):
        now = expected([games[g][ply] for g in live])
        assert (boards.black == now["black"]).all() and (boards.white == now["white"]).all(), ply
        assert (boards.turn == now["turn"]).all(), ply
        assert (boards.legal_moves() == now["legal"]).all(), ply
        assert (boards.must_pass() == now["must_pass"]).all(), ply
        assert (boards.is_over() == now["over"]).all(), ply
        finished = now["over"]
        ended = [games[g][ply] for g in live[finished]]
        winners = boards.winners()
        assert winners[finished].tolist() == [p.winner() for p in ended]
        assert (winners[~finished] == -1).all()
        assert boards.counts()[finished].tolist() == [[p.black_count, p.white_count] for p in ended]
        going = ~finished
        moves = [games[g][ply + 1].plies[-1] for g in live[going]]
        boards = boards[going].play([PASS if m is None else m.cell for m in moves])
        live = live[going]
        ply += 1
    assert ply == max(len(g) for g in games)


def test_codes_positions_and_indexing_round_trip(middles):
    boards = Boards.from_positions(middles)
    assert boards.positions() == middles
    codes = boards.codes()
    assert codes.shape == (len(middles), 8, 8)
    assert [tuple(map(tuple, c.tolist())) for c in codes] == [p.rows() for p in middles]
    again = Boards.from_codes(codes.astype(np.int64), boards.turn)
    assert (again.black == boards.black).all() and (again.white == boards.white).all()
    assert boards[5].positions() == [middles[5]] and boards[-1].positions() == [middles[-1]]
    assert boards[3:7].positions() == middles[3:7]
    assert boards[np.array([9, 2])].positions() == [middles[9], middles[2]]
    with pytest.raises(IndexError):
        boards[len(middles)]


def test_arrays_in_the_right_layout_are_read_without_a_copy_and_shown_read_only():
    black = np.full(6, Position().black, np.uint64)
    white = np.full(6, Position().white, np.uint64)
    turn = np.ones(6, np.uint8)
    boards = Boards(black, white, turn)
    assert np.shares_memory(boards.black, black) and np.shares_memory(boards.turn, turn)
    assert not boards.black.flags.writeable
    # Every other mask of a longer array: strided, so copied into a batch of its own.
    strided = Boards(np.repeat(black, 2)[::2], np.repeat(white, 2)[::2], np.full(6, 2, np.int64))
    assert strided.black.flags.c_contiguous and strided.turn.dtype == np.uint8


def test_random_moves_are_legal_moves_passes_where_forced_and_none_at_the_end(middles):
    boards = Boards.from_positions(middles)
    moves = boards.random_moves(seed=3)
    legal = boards.legal_moves()
    playing = legal.any(axis=1)
    assert legal[playing, moves[playing]].all()
    assert (moves[boards.must_pass()] == PASS).all() and (moves[boards.is_over()] == NO_MOVE).all()
    assert (boards.random_moves(seed=3) == moves).all()
    assert boards[playing].play(moves[playing].astype(np.int64)) is not None


def test_playouts_are_games_positions_replay_and_do_not_depend_on_threads(middles):
    boards = Boards.from_positions(middles * 2)
    ended, plies = boards.playout_plies(seed=11, threads=3)
    assert ended.is_over().all()
    for i, position in enumerate(boards.positions()):
        for code in plies[i]:
            if code == NO_MOVE:
                break
            position = position.pass_turn() if code == PASS else position.play(Move.from_cell(int(code)))
        assert position.is_over() and position == ended.positions()[i]
        assert (plies[i][len(position.plies):] == NO_MOVE).all()
    alone = boards.playout(seed=11, threads=1)
    assert (alone.black == ended.black).all() and (alone.white == ended.white).all()
    # A row's game depends on the seed and the row only: the second half
    # played alone is the first half's games, not its own.
    n = len(middles)
    second = boards[n:].playout(seed=11)
    assert (second.black == ended.black[:n]).all() and (ended.black[:n] != ended.black[n:]).any()
    assert (boards.playout(seed=12).black != ended.black).any()


def test_planes_hold_own_and_other_discs_legal_moves_and_the_side(middles):
    boards = Boards.from_positions(middles)
    planes = boards.planes()
    assert planes.shape == (len(middles), 4, 8, 8) and planes.dtype == np.float32
    for i, p in enumerate(middles):
        own, other = (p.black, p.white) if p.turn == 1 else (p.white, p.black)
        legal = sum(1 << m.cell for m in p.legal_moves())
        for plane, mask in enumerate((own, other, legal)):
            cells = [c for c in range(64) if planes[i, plane].flat[c]]
            assert cells == [c for c in range(64) if mask >> c & 1], (i, plane)
        assert (planes[i, 3] == (p.turn == 1)).all()
    small = np.zeros((len(middles), 4, 8, 8), np.uint8)
    assert boards.planes(out=small) is small and (small == planes).all()
    assert (boards.planes(np.uint8) == planes).all()


def test_symmetries_carry_legal_moves_flips_and_perft_counts(middles):
    boards = Boards.from_positions(middles)
    legal = boards.legal_masks()
    for k in range(8):
        image = boards.transform(k)
        assert (image.legal_masks() == transform_masks(legal, k)).all(), k
        back = image.transform(SYMMETRY_INVERSE[k])
        assert (back.black == boards.black).all() and (back.white == boards.white).all(), k
        # A move played and then turned is the turned move played.
        playing = boards.legal_moves().any(axis=1)
        moves = boards[playing].random_moves(seed=k).astype(np.int64)
        after = boards[playing].play(moves).transform(k)
        turned = image[playing].play(transform_moves(moves, k))
        assert (after.black == turned.black).all() and (after.white == turned.white).all(), k
    for p in middles[:12]:
        one = Boards.from_positions([p])
        counts = {_core.perft(*own_other(one.transform(k)), 3) for k in range(8)}
        assert counts == {_core.perft(*own_other(one), 3)}


def own_other(boards):
    b, w, t = int(boards.black[0]), int(boards.white[0]), int(boards.turn[0])
    return (b, w) if t == 1 else (w, b)


def test_the_eight_symmetries_are_the_square_s_and_distinct():
    table = symmetry_cells()
    a1, h1, a8, b1 = 0, 7, 56, 1
    assert table[:, a1].tolist() == [a1, h1, a8, 63, a1, a8, h1, 63]
    assert table[4, b1] == 8  # the transpose swaps b1 and a2
    # The quarter turns: four of one are the identity, and 5 then 6 is too.
    quarter = table[5]
    assert (quarter[quarter[quarter[quarter]]] == np.arange(64)).all()
    assert (quarter[table[6]] == np.arange(64)).all() and not (quarter[quarter] == np.arange(64)).all()
    assert len({tuple(row) for row in table}) == 8
    moves = np.arange(64)
    singles = np.uint64(1) << moves.astype(np.uint64)
    for k in range(8):
        assert (transform_masks(singles, k) == np.uint64(1) << table[k].astype(np.uint64)).all()
        assert (table[SYMMETRY_INVERSE[k]][table[k]] == moves).all()
    assert transform_moves([PASS, 3], np.array([5, 0])).tolist() == [PASS, 3]


def test_batch_search_gives_the_game_search_of_each_board(middles):
    picked = middles[:12] + [p for p in middles if p.must_pass()][:2] + [p for p in middles if p.is_over()][:2]
    boards = Boards.from_positions(picked)
    for evaluation in ("pattern", "classic"):
        one = boards.search(3, evaluation=evaluation)
        many = boards.search(3, threads=4, evaluation=evaluation)
        for field in ("value", "best", "moves", "depth", "nodes", "exact"):
            assert (getattr(one, field) == getattr(many, field)).all(), field
        for i, p in enumerate(picked):
            r = search(p, 3, evaluation=evaluation)
            assert one.value[i] == r.value and one.depth[i] == r.depth and one.nodes[i] == r.nodes
            assert one.best[i] == (NO_MOVE if r.game_over else PASS if r.passes else r.moves[0].cell)
            assert one.moves[i] == sum(1 << m.cell for m in r.moves) and one.exact[i] == r.exact
    # Both default to the learned evaluation.
    limited = boards.search(nodes=200)
    assert all(search(p, nodes=200).value == limited.value[i] for i, p in enumerate(picked))


START = Position()
U64, U8 = np.uint64, np.uint8


def arrays(n=4):
    return np.full(n, START.black, U64), np.full(n, START.white, U64), np.ones(n, U8)


def overlapping():
    b, w, t = arrays()
    b[2] |= 1 << 27
    return b, w, t


def bad_turn():
    b, w, t = arrays()
    t[1] = 3
    return b, w, t


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: (np.zeros(4, np.int64), *arrays()[1:]), "black must be a 1-dimensional uint64 array"),
        (lambda: (np.zeros((2, 2), U64), *arrays()[1:]), "black must be a 1-dimensional uint64 array"),
        (lambda: (arrays()[0], arrays(3)[1], arrays()[2]), "white has 3 masks for 4"),
        (lambda: (*arrays()[:2], np.ones(4)), "turn must be a 1-dimensional integer array"),
        (lambda: (*arrays()[:2], np.ones(5, U8)), "turn has 5 items for 4 boards"),
        (lambda: (*arrays()[:2], np.array([1, 2, 258, 1])), "row 2: turn is 258, not 1 (black) or 2 (white)"),
        (overlapping, "row 2: black and white discs overlap on d4"),
        (bad_turn, "row 1: turn is 3, not 1 (black) or 2 (white)"),
    ],
)
def test_bad_arrays_are_refused_naming_the_first_bad_row(make, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        Boards(*make())


def test_bad_codes_are_refused_naming_the_board_and_the_cell():
    codes = np.zeros((3, 8, 8), np.int16)
    codes[1, 2, 3] = 3
    codes[2, 0, 0] = -1
    with pytest.raises(ValueError, match="row 1: cell d3 is 3"):
        Boards.from_codes(codes)
    with pytest.raises(ValueError, match=r"codes must be an \(N, 8, 8\) integer array"):
        Boards.from_codes(np.zeros((3, 8, 8)))


def test_moves_that_cannot_be_played_are_refused_naming_the_first_row():
    mid = Position.from_transcript("f5d6")
    stuck = Position.from_text("X" * 56 + "XXXXXXO.", turn=2)
    assert stuck.must_pass()
    over = Position.from_text("X" * 64)
    boards = Boards.from_positions([mid, mid, stuck, over])
    good = [18, 18, PASS, PASS]  # c3
    cases = [
        (0, 65, "row 0: move 65 is not a cell 0 to 63 or 64"),
        (1, 27, "row 1: d4 is not a legal move for black: the cell is taken"),
        (1, 0, "row 1: a1 is not a legal move for black: it turns no disc over"),
        (1, PASS, "row 1: black cannot pass: black has legal moves"),
        (2, 0, "must pass"),
        (3, 0, "row 3: a1 cannot be played: the game is over"),
    ]
    for row, move, message in cases:
        moves = list(good)
        if row != 3:
            moves[3] = 0  # a later bad row: the first one is named
        moves[row] = move
        with pytest.raises(ValueError, match=message):
            boards.play(moves)
    with pytest.raises(ValueError, match="row 3: the pass cannot be played: the game is over"):
        boards.play(good)
    with pytest.raises(ValueError, match="moves must be 4 integers"):
        boards.play([19.0, 19, 64, 64])


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda b: b.transform(8), "symmetry must be 0 to 7"),
        (lambda b: b.transform(np.array([0, 1, 9, 2])), "row 2: symmetry 9 is not 0 to 7"),
        (lambda b: b.planes(np.float64), "planes are float32 or uint8"),
        (lambda b: b.planes(out=np.zeros((4, 4, 8, 8), np.float64)), "out must be float32 or uint8"),
        (lambda b: b.planes(out=np.zeros((3, 4, 8, 8), np.float32)), r"out must be a writable C-contiguous"),
        (lambda b: b.planes(np.float32, out=np.zeros((4, 4, 8, 8), np.uint8)), "dtype float32 is not out's uint8"),
        (lambda b: b.planes(out=np.zeros((4, 4, 8, 8)).tolist()), "out must be a numpy array, not list"),
        (lambda b: b.planes("nonsense"), "planes are float32 or uint8, not 'nonsense'"),
        (lambda b: b[None], r"boards are indexed by .*; None gives shape \(1, 4\)"),
        (lambda b: b[np.array([[0, 1]])], r"gives shape \(1, 2\)"),
        (lambda b: b[True], r"gives shape \(1, 4\)"),
        (lambda b: b.playout(seed=1.5), "seed must be an int"),
        (lambda b: b.playout(seed=1, threads=0), "threads must be a whole number from 1 to 1024"),
    ],
)
def test_bad_arguments_are_value_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call(Boards(*arrays()))


def test_planes_refuse_out_over_the_boards_own_memory_and_default_to_float32():
    memory = np.zeros(4 * 4 * 64, np.uint8)
    black = memory[: 4 * 8].view(np.uint64)
    black[:] = Boards.start(4).black
    boards = Boards(black, Boards.start(4).white, np.ones(4, np.uint8))
    with pytest.raises(ValueError, match="out shares memory with the boards"):
        boards.planes(out=memory.reshape(4, 4, 8, 8))
    assert (boards.black == Boards.start(4).black).all()
    assert boards.planes(None).dtype == np.float32
    assert (boards.planes(np.uint8, out=np.empty((4, 4, 8, 8), np.uint8)) == boards.planes()).all()


SEARCHING_CHILD = """
from flipstone.boards import Boards
boards = Boards.start(64)
print("ready", flush=True)
try:
    boards.search(30, threads=4)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print(boards[:2].search(2).value.tolist(), flush=True)
"""


def test_ctrl_c_stops_a_batch_search_on_every_thread():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", SEARCHING_CHILD], env=env, stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        ready, _, _ = select.select([child.stdout], [], [], 20)
        assert ready and child.stdout.readline() == "interrupted\n"
        assert child.stdout.readline() == f"{Boards.start(2).search(2).value.tolist()}\n"
        assert child.wait(timeout=20) == 0
    finally:
        child.kill()
        child.stdout.close()
