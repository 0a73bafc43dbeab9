"""Position: the rules against the literal reference rule, transcripts, and value semantics.

FLIPSTONE_GAMES_SCALE=N multiplies the random games.
"""

import copy
import os
import pickle
import random
import sys
import types

import pytest

import flipstone
from flipstone import BLACK, START, WHITE, Move, Position
from games import random_game
from reference import legal_moves as reference_moves

SCALE = int(os.environ.get("FLIPSTONE_GAMES_SCALE", "1"))

# Black has no move on this board, white has one (d1): the side to move must pass.
BLACK_STUCK = Position.from_rows([[1, 2, 1, 0, 0, 0, 0, 0]] + [[0] * 8] * 7, BLACK)
# Full board, 40 black and 24 white: the game is over.
FULL = Position.from_rows([[1] * 8] * 5 + [[2] * 8] * 3, WHITE)


def test_random_games_follow_the_literal_rule():
    rng = random.Random(12)
    passes = 0
    for _ in range(150 * SCALE):
        game = random_game(rng)
        for position, after in zip(game, game[1:]):
            board = [list(row) for row in position.rows()]
            expected = reference_moves(board, position.turn)
            moves = position.legal_moves()
            assert moves == tuple((x, y) for x, y, _ in expected)
            for (x, y, flips), move in zip(expected, moves):
                assert set(position.flips(move)) == set(flips)
            if not moves:
                assert position.must_pass() and reference_moves(board, 3 - position.turn)
                assert after == position.pass_turn()
                passes += 1
            else:
                assert after.plies[-1] in moves
        board = [list(row) for row in game[-1].rows()]
        assert game[-1].is_over() and not reference_moves(board, BLACK) and not reference_moves(board, WHITE)
    assert passes  # the games include forced passes


def test_random_games_replay_from_their_transcripts():
    rng = random.Random(7)
    for _ in range(2000 * SCALE):
        game = random_game(rng)
        final = game[-1]
        replayed = Position.from_transcript(final.transcript())
        assert replayed == final and replayed.plies == final.plies
        assert final.root() == Position() and len(final.moves) == len(game) - 1 - final.plies.count(None)
        assert final.black_count + final.white_count == 4 + len(final.moves)


def test_a_transcript_reads_in_either_case_with_spaces_and_inferred_passes():
    rng = random.Random(3)
    final = next(g[-1] for g in iter(lambda: random_game(rng), None) if None in g[-1].plies)
    text = final.transcript()
    spaced = " ".join(text[i : i + 2].upper() for i in range(0, len(text), 2))
    assert Position.from_transcript(spaced) == final
    assert Position.from_transcript(spaced).plies == final.plies
    assert Position.from_transcript("f5D6 c3") == Position().play("f5").play("d6").play("c3")
    middle = Position.from_transcript(text[:20])
    assert Position.from_transcript(text[20:], start=middle) == final


@pytest.mark.parametrize(
    "text, start, fault",
    [
        ("f5d", None, "odd number of characters"),
        ("f5z9", None, "move 2, 'z9', is not a cell name"),
        ("f5d6c3a1", None, "move 4, a1, is legal for neither side"),
        # d3 is a move for black after f5, but white is to move and has moves.
        ("f5d3", None, "move 2, d3, is not legal for white, who has legal moves"),
        ("b1", BLACK_STUCK, "move 1, b1, is legal for neither side"),
        ("a1", FULL, "move 1, a1, comes after the end of the game"),
    ],
)
def test_transcript_faults_name_the_move(text, start, fault):
    with pytest.raises(ValueError) as raised:
        Position.from_transcript(text, start)
    assert fault in str(raised.value) and "\n" not in str(raised.value)


def numpy_boards():
    """numpy forms of the start position; none where numpy is not installed (the debug interpreter's venv)."""
    try:
        import numpy as np
    except ImportError:
        return []
    return [
        pytest.param(np.array(START, dtype=np.int8), id="numpy-int8"),
        pytest.param(list(np.array(START, dtype=np.int64)), id="numpy-rows"),
    ]


@pytest.mark.parametrize(
    "rows",
    [pytest.param([list(r) for r in START], id="lists"), pytest.param(START, id="tuples"), *numpy_boards()],
)
def test_from_rows_takes_what_minimax_moves_takes(rows):
    assert Position.from_rows(rows) == Position()
    assert Position.from_rows(rows).rows() == START


@pytest.mark.parametrize(
    "rows, turn, fault",
    [
        (START[:7], BLACK, "board must be 8 rows; got 7"),
        ([*START[:7], (0,) * 9], BLACK, "board row 8 must be 8 cells; got 9"),
        ([*START[:7], (0,) * 7 + (3,)], BLACK, "cell h8 is 3"),
        ([*START[:7], (0,) * 7 + (1.0,)], BLACK, "cell h8 is 1.0"),
        ("." * 64, BLACK, "board must be 8 rows, not str"),
        (START, 3, "turn must be 1 (black) or 2 (white); got 3"),
        (START, "black", "turn must be 1 (black) or 2 (white), not str 'black'"),
    ],
)
def test_from_rows_faults(rows, turn, fault):
    with pytest.raises(ValueError) as raised:
        Position.from_rows(rows, turn)
    assert fault in str(raised.value)


@pytest.mark.parametrize(
    "black, white, fault",
    [
        (-1, 0, "not a 64-bit mask"),
        (1 << 64, 0, "not a 64-bit mask"),
        (1.0, 0, "float, not an int"),
        (6, 3, "share cell b1"),
    ],
)
def test_from_masks_faults(black, white, fault):
    with pytest.raises(ValueError, match=fault):
        Position.from_masks(black, white)


def test_the_constructor_is_the_start_and_points_elsewhere_for_others():
    assert Position() == Position.from_rows(START) and Position().turn == BLACK
    with pytest.raises(ValueError, match="use Position.from_rows, from_text, from_masks or from_transcript"):
        Position(START)


def test_text_forms_round_trip():
    position = Position.from_transcript("f5d6c3d3c4")
    assert Position.from_text(str(position), position.turn) == position
    assert eval(repr(position), {"Position": Position}) == position
    assert Position.from_text(str(position).lower(), position.turn) == position
    assert str(Position()) == flipstone.format_board(START)


@pytest.mark.parametrize(
    "position, move, fault",
    [
        (Position(), "z9", "move 'z9' is not a cell name a1 to h8"),
        (Position(), (3,), "move (3,) is not a (column, row) pair"),
        (Position(), (9, 9), "move (9, 9) is off the board"),
        (Position(), Move(8, 0), "move (8, 0) is off the board"),
        (Position(), 3.5, "move 3.5 is not a (column, row) pair"),
        (Position(), None, "a forced pass is played with pass_turn()"),
        (Position(), "d4", "d4 is not a legal move for black: the cell is taken"),
        (Position(), "a1", "a1 is not a legal move for black: it turns no disc over"),
        (BLACK_STUCK, "d1", "black has no legal move and must pass (pass_turn())"),
        (FULL, "a1", "a1 cannot be played: the game is over"),
    ],
)
def test_play_faults(position, move, fault):
    with pytest.raises(ValueError) as raised:
        position.play(move)
    assert fault in str(raised.value) and "\n" not in str(raised.value)


def test_a_move_is_a_name_a_pair_or_a_move():
    assert Position().play("D3") == Position().play((3, 2)) == Position().play(Move(3, 2))


def test_a_move_may_be_a_numpy_pair():
    np = pytest.importorskip("numpy")
    assert Position().play(np.array([3, 2])) == Position().play("d3")


def test_a_pass_is_played_only_where_forced():
    assert BLACK_STUCK.must_pass() and not BLACK_STUCK.is_over() and BLACK_STUCK.legal_moves() == ()
    passed = BLACK_STUCK.pass_turn()
    assert passed.turn == WHITE and passed.legal_moves() == (Move(3, 0),) and passed.plies == (None,)
    assert passed.play("d1").plies == (None, Move(3, 0))
    with pytest.raises(ValueError, match=r"black cannot pass: black has legal moves \(d3, c4, f5, e6\)"):
        Position().pass_turn()
    with pytest.raises(ValueError, match="white cannot pass: the game is over"):
        FULL.pass_turn()


def test_counts_and_winner():
    assert (FULL.black_count, FULL.white_count, FULL.winner()) == (40, 24, BLACK)
    assert Position().winner() is None and BLACK_STUCK.winner() is None
    white_wins = Position.from_rows([[2] * 8] * 5 + [[1] * 8] * 3)
    assert white_wins.winner() == WHITE
    draw = Position.from_rows([[1] * 8] * 4 + [[2] * 8] * 4)
    assert draw.is_over() and draw.winner() == 0


def test_a_position_is_an_immutable_value():
    played = Position().play("f5").play("d6")
    same_discs = Position.from_rows(played.rows(), played.turn)
    assert played == same_discs and hash(played) == hash(same_discs) and played.moves != same_discs.moves
    assert played != Position.from_rows(played.rows(), WHITE)
    assert len({played, same_discs, Position()}) == 2
    with pytest.raises(AttributeError):
        played.turn = BLACK
    with pytest.raises(AttributeError):
        del played.black
    for clone in (pickle.loads(pickle.dumps(played)), copy.deepcopy(played)):
        assert clone == played and clone.plies == played.plies and clone.root() == Position()


def test_svg_is_drawn_lazily_by_the_svg_module(monkeypatch):
    fake = types.ModuleType("flipstone.svg")
    fake.board = lambda position, lastmove: f"<svg>{position.transcript()} {lastmove}</svg>"
    monkeypatch.setitem(sys.modules, "flipstone.svg", fake)
    monkeypatch.setattr(flipstone, "svg", fake, raising=False)
    assert Position().play("f5")._repr_svg_() == "<svg>f5 f5</svg>"


def shown_rows(position):
    """The lines of str(position): the a-h header, rows 1 to 8 with their labels, the header again."""
    lines = str(position).splitlines()
    return lines[0], lines[1:9], lines[9]


def reordered(position, order):
    header, rows, footer = shown_rows(position)
    return "\n".join([header, *(rows[n] for n in order), footer])


LOPSIDED = Position.from_transcript("f5d6c3d3c4f4f6")


@pytest.mark.parametrize(
    "text, fault",
    [
        (reordered(LOPSIDED, range(7, -1, -1)), "labelled 8, 7, 6, 5, 4, 3, 2, 1"),
        (reordered(LOPSIDED, [1, 0, *range(2, 8)]), "labelled 2, 1, 3"),
        (reordered(LOPSIDED, [0, 1, 2, 3, 4, 5, 7, 6]), "labelled 1, 2, 3, 4, 5, 6, 8, 7"),
        (reordered(LOPSIDED, [0, 1, 2, 3, 4, 5, 6, 6]), "labelled 1, 2, 3, 4, 5, 6, 7, 7"),
        # One row with its labels taken off: the others' labels are checked all the same.
        (reordered(LOPSIDED, range(8)).replace("\n2 ", "\n  ", 1).replace(" 2\n", "  \n", 1), "labelled 1, 3"),
    ],
    ids=["8-to-1", "1-2-swapped", "7-8-swapped", "7-twice", "2-unlabelled"],
)
def test_labelled_rows_out_of_order_are_refused_not_mirrored(text, fault):
    assert LOPSIDED.rows() != LOPSIDED.rows()[::-1]  # a mirror would show
    with pytest.raises(ValueError) as raised:
        Position.from_text(text)
    assert fault in str(raised.value) and "\n" not in str(raised.value)


def test_labelled_rows_in_order_read_back_with_or_without_a_byte_order_mark():
    text = reordered(LOPSIDED, range(8))
    assert Position.from_text(text, LOPSIDED.turn) == LOPSIDED
    assert Position.from_text("\ufeff" + text, LOPSIDED.turn) == LOPSIDED
