"""Boards held as numpy arrays. An exact ndarray of shape (8, 8) with a native
integer dtype is read through the buffer protocol; every other array item by
item, like any sequence. The two ways must accept, refuse and answer alike:
an ndarray subclass always goes item by item, so every array is compared with
its subclass view, and with the same board as lists."""

import math

import pytest

import _flipstone
from reference import parse_board as parse

np = pytest.importorskip("numpy")

INF = math.inf
INCOMPATIBLE = "incompatible function arguments"

START = parse("........ ........ ........ ...OX... ...XO... ........ ........ ........")
MID22 = parse(".X...X.. .X.O.XO. .XOO.OO. ..OXOXX. ..OOOX.. .....OX. ........ ........")

INT_DTYPES = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64,
              np.longlong, np.ulonglong]


class ItemByItem(np.ndarray):
    """A subclass, which the module reads as a sequence of rows of scalars."""


def outcome(board, player=2, depth=3):
    """The result, or the refusal: a ValueError with its message, or the
    TypeError (its message shows the board's repr, which differs)."""
    _flipstone.init()
    try:
        return _flipstone.minimax_moves(board, player, depth, -INF, INF)
    except ValueError as e:
        return ValueError, str(e)
    except TypeError as e:
        assert INCOMPATIBLE in str(e)
        return TypeError


def check_alike(array, expected):
    assert outcome(array) == expected
    assert outcome(array.view(ItemByItem)) == expected


def strided(board, dtype):
    """The board as a view that skips every other row and two columns in three."""
    big = np.zeros((16, 24), dtype=dtype)
    big[::2, ::3] = board
    return big[::2, ::3]


def flipped(board, dtype):
    """The board as a view with negative strides on both axes."""
    return np.array(board, dtype=dtype)[::-1, ::-1].copy()[::-1, ::-1]


LAYOUTS = {
    "C": lambda b, dt: np.array(b, dtype=dt),
    "Fortran": lambda b, dt: np.asfortranarray(np.array(b, dtype=dt)),
    "strided": strided,
    "negative strides": flipped,
    "transposed": lambda b, dt: np.array(b, dtype=dt).T.copy().T,
    "read-only": lambda b, dt: np.frombuffer(np.array(b, dtype=dt).tobytes(), dtype=dt).reshape(8, 8),
    "byte-swapped": lambda b, dt: np.array(b, dtype=np.dtype(dt).newbyteorder()),
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", INT_DTYPES, ids=lambda d: np.dtype(d).name)
def test_integer_arrays_answer_as_lists(dtype, layout):
    array = LAYOUTS[layout](MID22, dtype)
    assert array.shape == (8, 8) and array.tolist() == MID22
    check_alike(array, outcome(MID22))


def test_a_broadcast_row_answers_as_lists():
    array = np.broadcast_to(np.array([0, 1, 2, 0, 0, 2, 1, 0], dtype=np.int16), (8, 8))
    check_alike(array, outcome(array.tolist()))


@pytest.mark.parametrize("value, dtype", [
    (2**31, np.int64), (-2**31 - 1, np.int64), (2**31, np.uint32), (2**63, np.uint64), (2**64 - 1, np.uint64),
])
def test_cells_outside_32_bits_are_refused(value, dtype):
    array = np.array(START, dtype=dtype)
    array[5, 6] = value
    check_alike(array, TypeError)


@pytest.mark.parametrize("value, dtype", [(3, np.int8), (-1, np.int32), (255, np.uint8), (2**31 - 1, np.int64)])
def test_bad_cells_get_the_message_of_lists(value, dtype):
    array = np.array(START, dtype=dtype)
    array[5, 6] = value
    board = [list(r) for r in START]
    board[5][6] = value
    check_alike(array, outcome(board))


@pytest.mark.parametrize("shape", [(7, 8), (9, 8), (8, 7), (8, 9), (64,), (8, 8, 1), (1, 8, 8), (0, 8), ()])
def test_other_shapes_are_read_item_by_item(shape):
    array = np.ones(shape, dtype=np.int32)
    expected = outcome(array.view(ItemByItem))
    assert expected != outcome(np.ones((8, 8), dtype=np.int32))
    check_alike(array, expected)


@pytest.mark.parametrize("array", [
    np.array(START, dtype=np.float32),
    np.where(np.array(START) == 1, np.float32(1.9), np.array(START, dtype=np.float32)),
    np.array(START, dtype=np.float64),
    np.array(START, dtype=np.float16),
    np.array(START, dtype=np.complex64),
    np.array(START, dtype=bool),
    np.array(START, dtype=object).astype(float).astype(object),
], ids=["float32", "float32-1.9", "float64", "float16", "complex64", "bool", "object-floats"])
def test_arrays_of_non_integers_are_refused(array):
    _flipstone.init()
    deep = _flipstone.minimax_moves(START, 1, 4, -INF, INF)
    for board in (array, array.view(ItemByItem)):
        with pytest.raises(TypeError, match=INCOMPATIBLE):
            _flipstone.minimax_moves(board, 1, 5, -INF, INF)
    # The refusals left the deep entry where it was, under unchanged keys.
    assert _flipstone.minimax_moves(START, 1, 2, -INF, INF) == deep


def test_an_object_array_of_ints_answers_as_lists():
    check_alike(np.array(MID22, dtype=object), outcome(MID22))


@pytest.mark.parametrize("player, depth", [(np.int8(2), np.uint64(3)), (np.intp(2), np.int32(3))])
def test_numpy_integers_as_player_and_depth(player, depth):
    assert outcome(MID22, player, depth) == outcome(MID22)


@pytest.mark.parametrize("player, depth", [(np.float32(1.9), 3), (2, np.float64(3.0)), (np.True_, 3)])
def test_numpy_non_integers_as_player_or_depth_are_refused(player, depth):
    assert outcome(MID22, player, depth) is TypeError
