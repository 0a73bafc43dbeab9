"""The reference engine against hand-worked numbers, so that the oracle the
differential test trusts is itself pinned down."""

import math
import struct

import pytest

from reference import (
    Reference, apply_move, count_moves, evaluate, find_flips, legal_moves,
    parse_board, phase_weights, start_board, undo_move,
)


def bits(value):
    return struct.pack("<d", value)


def board_with(black=(), white=()):
    board = [[0] * 8 for _ in range(8)]
    for x, y in black:
        board[y][x] = 1
    for x, y in white:
        board[y][x] = 2
    return board


def after_black_3_2():
    board = start_board()
    board[2][3] = 1
    board[3][3] = 1
    return board


FULL_40_24 = [[1] * 8 for _ in range(5)] + [[2] * 8 for _ in range(3)]
FULL_32_32 = [[1 if (x + y) % 2 else 2 for x in range(8)] for y in range(8)]

# 13 black, 11 white, equal square weights and equal mobility: with player 0
# the value is exactly 2 * the 24-disc weight.
DISCS_24 = parse_board("""
    O....X.X
    ..XO.O..
    .X.X..OX
    ...XX...
    .X....X.
    XO.X..OO
    ..O.....
    .XO..OO.
""")

EVALUATE_CASES = [
    ("start", start_board(), 1, 0.0),
    ("start", start_board(), 2, 0.0),
    ("after (3,2)", after_black_3_2(), 2, -35.53583333333333),
    ("three discs", board_with([(3, 3)], [(4, 3), (4, 4)]), 0, 12.0),
    ("three discs", board_with([(3, 3)], [(4, 3), (4, 4)]), 1, 12.0),
    ("three discs", board_with([(3, 3)], [(4, 3), (4, 4)]), 2, 12.0),
    # Black cannot move; white can, but player 1 names black.
    ("black stuck", board_with([(0, 0), (2, 0)], [(1, 0)]), 1, 100001.0),
    ("black stuck", board_with([(0, 0), (2, 0)], [(1, 0)]), 2, 1283.0),
    ("full 40/24", FULL_40_24, 1, 100016.0),
    ("full 40/24", FULL_40_24, 2, 100016.0),
    ("full 32/32", FULL_32_32, 1, 0.0),
    ("full 32/32", FULL_32_32, 2, 0.0),
    ("single disc", board_with([(0, 0)]), 1, 100001.0),
    ("single disc", board_with([(0, 0)]), 2, 100001.0),
    ("single disc", board_with([(0, 0)]), 0, 998.0),
    ("empty", board_with(), 0, 0.0),
    ("empty", board_with(), 1, 0.0),
    ("empty", board_with(), 2, 0.0),
    ("24 discs", DISCS_24, 0, 2.0 * -0.11111111111111138),
]


@pytest.mark.parametrize(
    "board,player,expected",
    [c[1:] for c in EVALUATE_CASES],
    ids=[f"{c[0]}-p{c[2]}" for c in EVALUATE_CASES],
)
def test_evaluate_worked_values(board, player, expected):
    before = [list(row) for row in board]
    assert bits(evaluate(board, player)) == bits(expected)
    assert board == before


def test_every_first_move_of_black_scores_the_same():
    board = start_board()
    for x, y, flips in legal_moves(board, 1):
        apply_move(board, x, y, flips, 1)
        assert bits(evaluate(board, 2)) == bits(-35.53583333333333), (x, y)
        undo_move(board, x, y, flips, 1)
    assert board == start_board()


@pytest.mark.parametrize("discs,expected", [
    (0, (10.0, -2.0, 15.0)),
    (3, (10.0, -2.0, 15.0)),
    (4, (10.0, -2.0, 15.0)),
    (34, (5.5, 2.25, 8.5)),
    (64, (1.0, 15.0, 2.0)),
])
def test_phase_weights(discs, expected):
    assert [bits(v) for v in phase_weights(discs)] == [bits(v) for v in expected]


def test_disc_weight_at_24_discs_keeps_its_grouping():
    # 17 * (u * u) - 2 would give -0.11111111111111116.
    assert bits(phase_weights(24)[1]) == bits(-0.11111111111111138)


def test_disc_weight_changes_sign_after_24_discs():
    assert phase_weights(24)[1] < 0.0 < phase_weights(25)[1]


@pytest.mark.parametrize("player,expected", [
    (1, [(3, 2, [(3, 3)]), (2, 3, [(3, 3)]), (5, 4, [(4, 4)]), (4, 5, [(4, 4)])]),
    (2, [(4, 2, [(4, 3)]), (5, 3, [(4, 3)]), (2, 4, [(3, 4)]), (3, 5, [(3, 4)])]),
])
def test_start_position_moves(player, expected):
    board = start_board()
    assert legal_moves(board, player) == expected
    assert count_moves(board, player) == 4


def test_flip_list_is_ordered_by_direction_then_distance():
    board = board_with([(5, 2), (4, 4), (2, 4)], [(3, 2), (4, 2), (3, 3), (2, 3)])
    assert find_flips(board, 2, 2, 1) == [(3, 2), (4, 2), (3, 3), (2, 3)]
    assert [m[:2] for m in legal_moves(board, 1)].count((2, 2)) == 1


@pytest.mark.parametrize("end,expected", [
    (1, [(i, i) for i in range(1, 7)]),
    (2, []),  # the run reaches the edge
])
def test_corner_to_corner(end, expected):
    board = board_with(white=[(i, i) for i in range(1, 7)])
    board[7][7] = end
    assert find_flips(board, 0, 0, 1) == expected


@pytest.mark.parametrize("board", [
    board_with(white=[(1, 0), (2, 0)]),                  # run ends on empty
    board_with(black=[(0, 0), (2, 0)], white=[(1, 0)]),  # own disc adjacent
], ids=["open-run", "own-adjacent"])
def test_direction_that_flips_nothing(board):
    assert find_flips(board, 3, 0, 1) == []


def test_occupied_cell_is_never_a_move():
    board = start_board()
    for side in (1, 2):
        cells = {(x, y) for x, y, _ in legal_moves(board, side)}
        assert all(board[y][x] == 0 for x, y in cells)


@pytest.mark.parametrize("board", [board_with(), FULL_32_32], ids=["empty", "full"])
def test_no_moves_on_empty_or_full_board(board):
    assert count_moves(board, 1) == count_moves(board, 2) == 0
    assert legal_moves(board, 1) == legal_moves(board, 2) == []


def perft(board, player, depth):
    if depth == 0:
        return 1
    total = 0
    for x, y, flips in legal_moves(board, player):
        apply_move(board, x, y, flips, player)
        total += perft(board, 3 - player, depth - 1)
        undo_move(board, x, y, flips, player)
    return total


def test_perft_from_start_without_passes():
    board = start_board()
    assert [perft(board, 1, d) for d in range(1, 6)] == [4, 12, 56, 244, 1396]
    assert board == start_board()


def test_count_moves_agrees_with_find_flips_on_random_boards():
    import random
    rng = random.Random(7)
    for _ in range(200):
        board = [[rng.choice((0, 0, 1, 2)) for _ in range(8)] for _ in range(8)]
        for side in (1, 2):
            assert count_moves(board, side) == len(legal_moves(board, side))


# --- search -----------------------------------------------------------------

def test_depth_one_at_start_lists_every_tied_move_in_row_major_order():
    ref = Reference()
    board = start_board()
    result = ref.minimax_moves(board, 1, 1, -math.inf, math.inf)
    assert result["moves"] == [(3, 2), (2, 3), (5, 4), (4, 5)]
    assert bits(result["val"]) == bits(-35.53583333333333)
    assert board == start_board()
    (entry,) = ref.tt.values()
    assert (entry.flag, entry.depth) == ("E", 1)


def test_depth_zero_and_stuck_root_touch_no_table():
    ref = Reference()
    stuck = board_with([(0, 0), (2, 0)], [(1, 0)])
    assert ref.minimax_moves(start_board(), 2, 0, -math.inf, math.inf) == {
        "moves": [], "val": 0.0}
    assert ref.minimax_moves(stuck, 1, 3, -math.inf, math.inf) == {
        "moves": [], "val": 100001.0}
    assert ref.tt == {}


@pytest.mark.parametrize("player,first", [(1, (3, 2)), (2, (4, 2))])
def test_closed_window_searches_the_first_candidate_only(player, first):
    # All first moves score alike, so the first candidate is row-major first.
    ref = Reference()
    board = start_board()
    result = ref.minimax_moves(board, player, 2, 0.0, 0.0)
    assert result["moves"] == [first]
    root = ref.tt[tuple(c for row in board for c in row) + (player,)]
    assert root.flag == ("U" if 0.0 >= result["val"] else "L")


def test_entry_answers_and_is_left_alone():
    ref = Reference()
    board = start_board()
    key = tuple(c for row in board for c in row) + (1,)
    first = ref.minimax_moves(board, 1, 3, -math.inf, math.inf)
    ref.tt[key].moves.append((9, 9))  # marks the entry as the answer's source
    again = ref.minimax_moves(board, 1, 2, -math.inf, math.inf)
    assert again == {"moves": first["moves"] + [(9, 9)], "val": first["val"]}
    assert ref.tt[key].depth == 3
    ref.init()
    assert ref.tt == {}


def test_nan_bounds_never_cut_and_stay_nan():
    ref = Reference()
    nan = ref.minimax_moves(start_board(), 1, 2, math.nan, math.nan)
    full = Reference().minimax_moves(start_board(), 1, 2, -math.inf, math.inf)
    assert bits(nan["val"]) == bits(full["val"])
    # Every comparison with a NaN bound is false: no node cuts, and every
    # node is flagged "E".
    assert {e.flag for e in ref.tt.values()} == {"E"}
