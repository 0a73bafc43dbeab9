"""Training data: self-play games that follow the rules and the search, labels, and the .npz layout."""


import dataclasses
import io
import os

import pytest

from flipstone import Position, search

np = pytest.importorskip("numpy")

import flipstone.data  # noqa: E402
from flipstone.boards import PASS  # noqa: E402
from flipstone.data import FORMAT_VERSION, game_positions, label, load, save, self_play  # noqa: E402


def games_of(found):
    """{game: [Position, ...] in ply order}."""
    out = {}
    for position, game, ply in zip(found.boards.positions(), found.game.tolist(), found.ply.tolist(), strict=True):
        out.setdefault(game, []).append((ply, position))
    return {g: [p for _, p in sorted(line)] for g, line in out.items()}


def test_self_play_games_follow_the_rules_then_the_search():
    found = self_play(6, seed=4, depth=2, random_plies=3)
    lines = games_of(found)
    assert sorted(lines) == list(range(6))
    for game, line in lines.items():
        assert line[0] == Position() and line[-1].is_over()
        for ply, (before, after) in enumerate(zip(line, line[1:])):
            if before.must_pass():
                assert after == before.pass_turn()
            elif ply >= 3:
                assert after == before.play(search(before, 2, evaluation="classic").moves[0]), (game, ply)
            else:
                assert after in {before.play(m) for m in before.legal_moves()}, (game, ply)
        margin = line[-1].margin()
        assert (found.outcome[found.game == game] == margin).all()
    again = self_play(6, seed=4, depth=2, random_plies=3, threads=3)
    assert (again.boards.black == found.boards.black).all() and (again.ply == found.ply).all()
    assert (self_play(6, seed=5).boards.black[:200] != self_play(6, seed=4).boards.black[:200]).any()


def test_game_positions_are_each_game_s_positions_with_its_outcome():
    last = Position.from_transcript("f5d6c3d3c4f4f6f3e6e7")
    found = game_positions([last])
    assert found.boards.positions() == [Position.from_transcript("f5d6c3d3c4f4f6f3e6e7"[: 2 * k]) for k in range(11)]
    assert found.ply.tolist() == list(range(11)) and (found.outcome == last.margin()).all()
    with pytest.raises(ValueError, match="game 1 is str, not a Position"):
        game_positions([last, "f5d6"])


def test_labels_are_the_search_and_a_file_keeps_every_field(tmp_path):
    found = self_play(3, seed=8)
    data = label(found, depth=2, threads=2)
    searched = found.boards.search(2, evaluation="classic")
    assert (data.value == searched.value).all() and (data.best == searched.best).all()
    assert (data.best[found.boards.must_pass()] == PASS).all()
    path = tmp_path / "train.npz"
    save(path, data)
    stored = np.load(path)
    dtypes = {name: str(stored[name].dtype) for name in stored.files if name != "source"}
    assert dtypes == {
        "black": "uint64", "white": "uint64", "turn": "uint8", "value": "float64", "best": "uint8",
        "moves": "uint64", "depth": "int32", "exact": "bool", "game": "int32", "ply": "int16", "outcome": "int8",
        "version": "int64",
    }
    assert stored["source"].dtype.kind == "U"
    back = load(path)
    for name in ("value", "best", "moves", "depth", "exact", "game", "ply", "outcome"):
        assert (getattr(back, name) == getattr(data, name)).all(), name
    assert back.boards.positions() == data.boards.positions()
    loose = label(found.boards[:4], nodes=100)
    assert (loose.game == -1).all() and (loose.ply == -1).all()


def test_files_that_are_not_training_data_are_refused(tmp_path):
    data = label(self_play(1, seed=1), depth=1)
    path = tmp_path / "train.npz"
    save(path, data)
    fields = dict(np.load(path))
    cases = [
        ({k: v for k, v in fields.items() if k != "value"}, "no value"),
        ({**fields, "version": np.array(FORMAT_VERSION + 1)}, "layout 2"),
        ({**fields, "ply": fields["ply"][:-1]}, "field ply has shape"),
        ({**fields, "turn": np.full(len(data), 3, np.uint8)}, "row 0: turn is 3"),
    ]
    for changed, message in cases:
        np.savez(path, **changed)
        with pytest.raises(ValueError, match=message):
            load(path)


@pytest.fixture(scope="module")
def fields():
    data = label(self_play(1, seed=1), depth=1)
    buffer = io.BytesIO()
    save(buffer, data)
    buffer.seek(0)
    return dict(np.load(buffer))


@pytest.mark.parametrize(
    ("field", "change", "message"),
    [
        ("value", lambda a: a.astype(str), "field value is <U\\d+ of shape .*, not 1-dimensional float64"),
        ("exact", lambda a: a.astype(float), "field exact is float64"),
        ("moves", lambda a: a.astype(np.int8), "field moves is int8"),
        ("black", lambda a: a.astype(np.int64), "field black is int64"),
        ("ply", lambda a: a.reshape(1, -1), "field ply is int16 of shape \\(1, \\d+\\)"),
        ("version", lambda a: np.array("1"), "version is <U1 of shape \\(\\), not one integer"),
        ("version", lambda a: np.array(1.9), "version is float64"),
        ("version", lambda a: np.array([1]), "version is int64 of shape \\(1,\\)"),
        ("source", lambda a: np.array([1, 2]), "source is int64"),
        ("best", lambda a: np.full_like(a, 200), "row 0: best is not a cell, 64 or 255"),
        ("outcome", lambda a: np.full_like(a, 65), "row 0: outcome is not -64 to 64"),
        ("value", lambda a: a.astype(object), "value.npy holds Python objects"),
    ],
)
def test_fields_of_another_type_or_range_are_refused(fields, tmp_path, field, change, message):
    path = tmp_path / "train.npz"
    with open(path, "wb") as stream:
        np.savez(stream, **{**fields, field: change(fields[field])}, allow_pickle=True)
    with pytest.raises(ValueError, match=f"^{path}: {message}") as refused:
        load(path)
    assert "\n" not in str(refused.value)


def damaged(good):
    half = good[: len(good) // 2]
    flipped = bytearray(good)
    flipped[len(good) // 3] ^= 0x10
    return {"truncated": half, "flipped bit": bytes(flipped), "empty": b"", "text": b"black,white\n1,2\n"}


@pytest.mark.parametrize("kind", ["truncated", "flipped bit", "empty", "text", "npy"])
def test_a_damaged_file_or_another_kind_is_a_one_line_value_error(fields, tmp_path, kind):
    buffer = io.BytesIO()
    np.savez_compressed(buffer, **fields)
    if kind == "npy":
        np.save(buffer := io.BytesIO(), fields["black"])
    bad = damaged(buffer.getvalue()).get(kind, buffer.getvalue())
    path = tmp_path / "train.npz"
    path.write_bytes(bad)
    with pytest.raises(ValueError, match=f"^{path}: ") as refused:
        load(path)
    assert "\n" not in str(refused.value)


def test_a_file_is_written_where_it_is_named_and_keeps_its_source(tmp_path):
    data = dataclasses.replace(label(self_play(1, seed=2), depth=1), source='{"seed": 2}')
    path = tmp_path / "noext"
    save(path, data)
    assert os.listdir(tmp_path) == ["noext"]
    back = load(path)
    assert back.source == '{"seed": 2}' and (back.value == data.value).all()
    assert load(str(path)).boards.positions() == data.boards.positions()
