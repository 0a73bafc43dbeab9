"""Property tests of the data and weights readers with hypothesis: a file cut anywhere or with bits flipped
anywhere is read, or refused with a one-line ValueError, never anything else.

Runs are deterministic. FLIPSTONE_FUZZ_EXAMPLES=N runs N examples per test
instead of the defaults.
"""

import io

import pytest
from hypothesis import given
from hypothesis import strategies as st

from fuzzing import fuzz_settings

np = pytest.importorskip("numpy")

from flipstone.data import TrainingData, label, load, save, self_play  # noqa: E402
from flipstone.evaluation import default_weights_path, read_weights  # noqa: E402


def data_file():
    buffer = io.BytesIO()
    save(buffer, label(self_play(1, seed=3), depth=1))
    return buffer.getvalue()


DATA = data_file()
WEIGHTS = default_weights_path().read_bytes()


def damages(size):
    """A cut at a byte, or one to three bit flips (in the first 4 KiB more often: the heads)."""
    where = st.one_of(st.integers(0, min(4095, size - 1)), st.integers(0, size - 1))
    return st.one_of(
        st.tuples(st.just("cut"), st.integers(0, size - 1)),
        st.tuples(st.just("flip"), st.lists(st.tuples(where, st.integers(0, 7)), min_size=1, max_size=3, unique=True)),
    )


def damaged(good, damage):
    kind, how = damage
    if kind == "cut":
        return good[:how]
    data = bytearray(good)
    for at, bit in how:
        data[at] ^= 1 << bit
    return bytes(data)


def refused_in_one_line(read):
    try:
        return read()
    except ValueError as error:
        message = str(error)
        assert message and "\n" not in message, message
        return None


@fuzz_settings(300)
@given(damages(len(DATA)))
def test_a_damaged_data_file_is_read_or_refused_in_one_line(damage):
    data = damaged(DATA, damage)
    found = refused_in_one_line(lambda: load(io.BytesIO(data)))
    # A flip the zip's checksums do not cover (a name's or a date's byte) may still read.
    assert found is None or isinstance(found, TrainingData)


@fuzz_settings(300)
@given(damages(len(WEIGHTS)))
def test_a_damaged_weights_file_is_refused_in_one_line(damage):
    data = damaged(WEIGHTS, damage)
    with pytest.raises(ValueError) as refused:
        read_weights(data, "w.bin")
    assert str(refused.value).startswith("w.bin: ") and "\n" not in str(refused.value)
