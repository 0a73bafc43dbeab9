"""The learned evaluation's weights file and its values from Python."""

import hashlib
import os
import struct

import pytest

from flipstone import Position, _core
from flipstone.evaluation import (
    FORMAT_VERSION, WEIGHT_COUNT, default_weights_path, load_weights, read_weights, resolve_evaluation, weights_bytes,
)


def test_shipped_weights_load_once_and_say_how_they_were_made():
    weights = load_weights()
    assert load_weights() is weights
    assert "flipstone.training" in str(weights.metadata["command"])
    assert isinstance(weights.metadata["seed"], int)
    # Black is to move at the start and the game is even: a learned value near 0.
    assert abs(weights.value(Position())) < 8
    assert read_weights(default_weights_path().read_bytes()).metadata == weights.metadata


def _file(values: bytes = b"\x01\x00" * WEIGHT_COUNT) -> bytes:
    return weights_bytes(values, {"command": "test", "seed": 0})


def _redigest(body: bytes) -> bytes:
    return body + hashlib.sha256(body).digest()


def _with_metadata(text: bytes) -> bytes:
    """A file whose metadata is `text`, with the right sizes and digest."""
    return _redigest(struct.pack("<8sII", b"FSPATTRN", FORMAT_VERSION, len(text)) + text + b"\0\0" * WEIGHT_COUNT)


@pytest.mark.parametrize(
    ("make", "message"),
    [
        (lambda tmp: "/dev/zero", "/dev/zero: not a flipstone weights file"),
        (lambda tmp: _sparse(tmp / "huge.bin", _file(), 2**34), "huge.bin: longer than the \\d+ bytes its head gives"),
        (lambda tmp: _sparse(tmp / "cut.bin", _file()[:20], 20), "cut.bin: 20 bytes is too short"),
    ],
    ids=["endless device", "huge file", "cut file"],
)
def test_no_more_is_read_than_a_weights_file_has(tmp_path, make, message):
    with pytest.raises(ValueError, match=message):
        load_weights(make(tmp_path))


def _sparse(path, head, size):
    with open(path, "wb") as stream:
        stream.write(head)
        stream.truncate(size)
    return path


@pytest.mark.parametrize(
    ("damage", "message"),
    [
        (lambda d: d[:10], "too short"),
        (lambda d: b"XXPATTRN" + d[8:], "not a flipstone weights file"),
        (lambda d: _redigest(d[:8] + struct.pack("<I", FORMAT_VERSION + 1) + d[12:-32]), "format version 2"),
        (lambda d: d[:-40], "bytes, expected"),
        (lambda d: d[:-33] + bytes([d[-33] ^ 1]) + d[-32:], "digest does not match"),
        (
            lambda d: _redigest(d[:-32].replace(b'"phases": 12', b'"phases": 13')),
            "another pattern layout",
        ),
        (lambda d: _with_metadata(b"[" * 4000 + b"]" * 4000), "another pattern layout"),
        (lambda d: _with_metadata(b"[" * 100000 + b"]" * 100000), "200000 bytes of metadata, more than the 8192"),
        (lambda d: _with_metadata(b'{"layout": "\xff"}'), "metadata is not JSON"),
    ],
    ids=["short", "magic", "version", "size", "digest", "layout", "nested", "long metadata", "not UTF-8"],
)
def test_a_bad_file_is_refused_in_one_line_naming_it(damage, message):
    with pytest.raises(ValueError, match=message) as caught:
        read_weights(damage(_file()), "w.bin")
    assert str(caught.value).startswith("w.bin: ") and "\n" not in str(caught.value)


def test_a_file_round_trips_and_its_values_are_the_sum_of_its_weights():
    np = pytest.importorskip("numpy")
    rng = np.random.default_rng(5)
    values = rng.integers(-200, 200, WEIGHT_COUNT, dtype=np.int16)
    weights = read_weights(weights_bytes(values.astype("<i2").tobytes(), {"seed": 3}))
    assert weights.metadata["seed"] == 3

    position = Position.from_transcript("f5d6c3d3c4f4f6f3e6e7")
    black = np.array([position.black], dtype=np.uint64)
    white = np.array([position.white], dtype=np.uint64)
    indexes, mobility = _core.pattern_features(black, white)
    assert indexes.shape == (1, _core.PATTERN_INSTANCES)
    other = Position.from_masks(position.black, position.white, 3 - position.turn)
    assert mobility[0] == (len(position.legal_moves()) - len(other.legal_moves())) * (1 if position.turn == 1 else -1)
    empties = 64 - position.black_count - position.white_count
    phase = values[(empties // _core.PATTERN_PHASE_EMPTIES) * _core.PATTERN_PHASE_SIZE :][: _core.PATTERN_PHASE_SIZE]
    mob, bias = phase[_core.PATTERN_TABLE_SIZE :]
    expected = (int(phase[indexes[0]].astype(np.int64).sum()) + int(mob) * int(mobility[0]) + int(bias)) / 64
    assert weights.value(position) == expected
    assert weights.table.values(black, white)[0] == expected


def test_arrays_of_two_lengths_are_refused():
    np = pytest.importorskip("numpy")
    with pytest.raises(ValueError, match="one length"):
        _core.pattern_features(np.zeros(2, np.uint64), np.zeros(3, np.uint64))


def test_an_evaluation_is_a_name_a_weights_file_or_weights(tmp_path):
    np = pytest.importorskip("numpy")
    shipped = load_weights()
    values = np.arange(WEIGHT_COUNT, dtype="<i2") % 7
    path = tmp_path / "w.bin"
    path.write_bytes(weights_bytes(values.tobytes(), {"seed": 9}))
    own = resolve_evaluation(path)
    assert resolve_evaluation("pattern") is shipped and resolve_evaluation("classic") is None
    assert resolve_evaluation(shipped) is shipped
    assert own.metadata["seed"] == 9 and resolve_evaluation(str(path)) is own  # read once while unchanged
    assert own.value(Position()) != shipped.value(Position())
    path.write_bytes(weights_bytes((values + 1).tobytes(), {"seed": 10}))
    os.utime(path, ns=(0, path.stat().st_mtime_ns + 10**9))  # changed even where clocks are coarse
    assert resolve_evaluation(path).metadata["seed"] == 10


@pytest.mark.parametrize(
    ("evaluation", "message"),
    [
        ("patern", "evaluation must be 'pattern' or 'classic', a weights file's path or Weights; no file 'patern'"),
        (3, "evaluation must be .*; got int"),
        (None, "evaluation must be .*; got NoneType"),
        ("{tmp}/cut.bin", "cut.bin: 3 bytes is too short"),
    ],
)
def test_an_evaluation_that_is_none_of_those_is_refused(tmp_path, evaluation, message):
    (tmp_path / "cut.bin").write_bytes(b"FSP")
    if isinstance(evaluation, str):
        evaluation = evaluation.replace("{tmp}", str(tmp_path))
    with pytest.raises(ValueError, match=message):
        resolve_evaluation(evaluation)
