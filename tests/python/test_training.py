"""The training pipeline end to end at a tiny scale: self-play, labels, fit, errors, the weights file."""

import hashlib
import os
import pickle
import re
import signal
import subprocess
import sys
from dataclasses import astuple, replace

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("scipy")

from flipstone import Position, search  # noqa: E402
from flipstone.evaluation import WEIGHT_COUNT, load_weights, read_weights  # noqa: E402
from flipstone.training import train  # noqa: E402
from flipstone.training.run import fitted_rows, run_games  # noqa: E402
from flipstone.training.__main__ import main  # noqa: E402
from flipstone.training.fit import dataset, distinct, joined, merged, symmetric  # noqa: E402
from flipstone.training.folder import default_folder, run_file  # noqa: E402
from flipstone.training.games_file import read_games, run_source  # noqa: E402
from flipstone.training.selfplay import GameRecord  # noqa: E402
from flipstone.training.selfplay import SelfPlay, margin, play_game  # noqa: E402

TINY = SelfPlay(depth=1, exact_empties=8, opening_plies=20, noise=0.2)


@pytest.mark.parametrize("follow_line", [True, False])
def test_a_game_is_its_seeds_and_its_ending_is_solved_exactly(follow_line):
    rules = replace(TINY, exact_empties=12, follow_line=follow_line)
    game = play_game(4, 0, rules)
    assert game == play_game(4, 0, rules)
    assert game != play_game(4, 1, rules)
    data = dataset([game])
    solved = data.empties <= rules.exact_empties
    assert solved.any() and np.isnan(data.exact[~solved]).all()
    # Followed along a solve's line or solved again, every score is the solver's own.
    for black, white, turn, score in zip(game.black, game.white, game.turn, game.exact, strict=True):
        if 64 - (black | white).bit_count() <= rules.exact_empties:
            assert score == margin(search(Position.from_masks(black, white, turn), evaluation="classic").value)
    # Each position points at the first one of its game a phase of empties later.
    for i, j in enumerate(data.later):
        stop = j if j >= 0 else len(data.empties)
        assert (data.empties[i + 1 : stop] > data.empties[i] - 5).all()
        assert j < 0 or data.empties[j] <= data.empties[i] - 5


@pytest.mark.parametrize(("value", "discs"), [(100012.0, 12.0), (-100030.0, -30.0), (0.0, 0.0)])
def test_margin_of_a_final_value(value, discs):
    assert margin(value) == discs


def test_a_run_is_reproducible_from_its_seed_and_reports_every_phase(tmp_path, capsys):
    out = tmp_path / "w.bin"
    argv = ["--seed", "2", "--games", "10", "--out", str(out), "--depth", "1", "--exact-empties", "8"]
    argv += ["--opening-plies", "20", "--symmetries", "2", "--workers", "2", "--quiet", "--data", str(tmp_path / "a")]
    assert main(argv) == 0
    report = capsys.readouterr().out
    assert "pattern MAE" in report and "classic MAE" in report and f"wrote {out}" in report
    weights = read_weights(out.read_bytes(), str(out))
    command = str(weights.metadata["command"])
    assert weights.metadata["seed"] == 2 and "--games 10" in command and "--exact-empties 8" in command
    # Defaults not given are recorded too, so the command still makes the same file once they change.
    assert "--noise 0.1" in command and "--damp 10.0" in command
    # One process or two, the same games and the same weights, bit for bit.
    again = train(2, 10, rules=SelfPlay(1, 8, 20, 0.1), symmetries=2, workers=1, progress=False,
                  command=str(weights.metadata["command"]), report=lambda _: None, folder=tmp_path / "b")
    assert again.weights == out.read_bytes()
    assert {e.phase for e in again.errors} >= {0, 1}
    assert all(e.pattern >= 0 and e.classic >= 0 for e in again.errors)
    assert train(3, 10, rules=SelfPlay(1, 8, 20, 0.1), symmetries=2, workers=1, progress=False,
                 report=lambda _: None).weights != again.weights


def quiet_train(seed, games, folder=None, rules=TINY):
    return train(seed, games, rules=rules, symmetries=1, workers=1, progress=False, report=lambda _: None,
                 folder=folder)


def games_of(seed, games, games_file, rules=TINY):
    return run_games(seed, games, rules, workers=1, progress=False, games_file=games_file)


def same_games(found, expected):
    np.testing.assert_equal([astuple(r) for r in found], [astuple(r) for r in expected])  # NaN equals NaN
    return True


def test_kept_games_are_fitted_again_added_to_and_refused_for_another_run(tmp_path):
    folder = tmp_path / "data"
    first = quiet_train(1, 4, folder)
    assert quiet_train(1, 4, folder).weights == first.weights
    # A file of fewer games is gone on from; of more, its first games serve.
    kept = run_file(folder, 1, TINY)
    fresh = [play_game(1, i, TINY) for i in range(6)]
    assert same_games(games_of(1, 6, kept), fresh) and same_games(read_games(kept, run_source(1, TINY)), fresh)
    assert same_games(games_of(1, 4, kept), fresh[:4])
    for seed, rules in ((2, TINY), (1, SelfPlay(depth=2, exact_empties=8, opening_plies=20, noise=0.2))):
        with pytest.raises(ValueError, match="games of another run"):
            games_of(seed, 4, kept, rules)


def test_a_later_run_adds_its_games_to_the_folder_and_fits_on_all(tmp_path):
    folder = tmp_path / "data"
    other = SelfPlay(depth=2, exact_empties=6, opening_plies=20, noise=0.2)
    folder.mkdir()
    games_of(1, 3, run_file(folder, 1, TINY))
    both = quiet_train(2, 4, folder, rules=other)
    metadata = read_weights(both.weights, "w.bin").metadata
    assert both.games == 7 and [r["games"] for r in metadata["runs"]] == [3, 4]
    assert sorted(p.name for p in folder.iterdir()) == sorted(
        [run_file(folder, 1, TINY).name, run_file(folder, 2, other).name]
    )
    assert both.positions == sum(len(play_game(1, i, TINY).black) for i in range(3)) + sum(
        len(play_game(2, i, other).black) for i in range(4)
    )


def test_a_fit_is_pulled_towards_its_prior(tmp_path):
    folder = tmp_path / "data"
    folder.mkdir()
    games_of(1, 3, run_file(folder, 1, TINY))
    shipped = load_weights()
    pulled = train(1, 0, rules=TINY, symmetries=1, workers=1, progress=False, report=lambda _: None, folder=folder,
                   damp=1e6, prior=shipped)
    found = read_weights(pulled.weights, "w.bin")
    # Far more damping than data leaves the prior's weights, phase by phase.
    assert found.data[-32 - 2 * WEIGHT_COUNT : -32] == shipped.data[-32 - 2 * WEIGHT_COUNT : -32]
    assert found.metadata["prior"]["weights"] == hashlib.sha256(shipped.data).hexdigest()


def test_the_data_folder_is_the_users_not_the_current_directory(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path))
    assert default_folder() == tmp_path / "flipstone" / "training"
    monkeypatch.delenv("XDG_DATA_HOME")
    assert default_folder().is_relative_to(os.path.expanduser("~"))


def mirrored(record, symmetry):
    def image(masks):
        return [int(x) for x in symmetric(np.array(masks, np.uint64), 8)[symmetry]]

    return GameRecord(image(record.black), image(record.white), record.turn, record.exact, record.final_margin)


def test_positions_equal_under_a_symmetry_count_once_and_never_across_the_held_out_line():
    games = [play_game(6, i, TINY) for i in range(10)]
    # Game 9 is held out; game 3 is game 9 seen in a mirror, so none of it may be fitted on.
    games[3] = mirrored(games[9], 5)
    data = dataset(games)
    keys = distinct(data)
    assert (keys[data.game == 3] == keys[data.game == 9]).all()
    trained = fitted_rows(data, keys)
    assert not trained[data.game == 3].any() and not trained[data.held_out].any()
    assert trained[(data.game == 0) & (data.empties < 50)].all()
    # Every image of a position is the same one; the side to move makes another.
    eight = joined([dataset([mirrored(games[0], s)]) for s in range(8)])
    shown = distinct(eight)
    assert len(np.unique(shown)) == len(games[0].black)
    turned = dataset([GameRecord(games[0].black, games[0].white, [3 - t for t in games[0].turn], games[0].exact, 0.0)])
    assert len(np.unique(distinct(joined([data, turned])))) == len(np.unique(keys)) + len(games[0].black)
    # Duplicates give one row with the mean of their labels.
    rows, labels = merged(np.arange(len(eight.black)), shown, np.arange(len(eight.black), dtype=np.float64))
    assert len(rows) == len(games[0].black) and (labels == rows + np.mean(np.arange(8) * len(games[0].black))).all()


def test_a_run_stopped_half_way_and_resumed_gives_the_data_of_one_run(tmp_path, monkeypatch):
    import flipstone.training.run as run

    whole, stopped = tmp_path / "whole", tmp_path / "stopped"
    games_of(7, 8, whole)

    def stopped_at_fifth(seed, index, rules):
        if index == 4:
            raise KeyboardInterrupt
        return play_game(seed, index, rules)

    monkeypatch.setattr(run, "play_game", stopped_at_fifth)
    with pytest.raises(KeyboardInterrupt):
        games_of(7, 8, stopped)
    assert len(read_games(stopped, run_source(7, TINY))) == 4
    monkeypatch.setattr(run, "play_game", play_game)
    games_of(7, 8, stopped)
    assert stopped.read_bytes() == whole.read_bytes()


def test_a_stop_keeps_the_games_played_so_far(tmp_path, monkeypatch):
    import flipstone.training.run as run

    def stopped_at_third(seed, index, rules):
        if index == 3:
            raise KeyboardInterrupt
        return play_game(seed, index, rules)

    monkeypatch.setattr(run, "play_game", stopped_at_third)
    kept = tmp_path / "games"
    with pytest.raises(KeyboardInterrupt):
        games_of(5, 10, kept)
    assert same_games(read_games(kept, run_source(5, TINY)), [play_game(5, i, TINY) for i in range(3)])


def test_a_long_run_keeps_its_games_as_it_goes(tmp_path, monkeypatch):
    import flipstone.training.run as run

    kept = tmp_path / "games"
    seen = []

    def looking(seed, index, rules):
        if index == 3:  # what a SIGKILL here would leave
            seen.append(len(read_games(kept, run_source(seed, rules))))
        return play_game(seed, index, rules)

    monkeypatch.setattr(run, "play_game", looking)
    monkeypatch.setattr(run, "KEEP_EVERY_SECONDS", 0.0)
    games_of(5, 5, kept)
    assert seen == [3] and len(read_games(kept, run_source(5, TINY))) == 5


class Planted:
    def __init__(self, marker):
        self.marker = marker

    def __reduce__(self):
        return (open, (str(self.marker), "w"))


def test_a_games_file_is_data_that_cannot_run_code(tmp_path, capsys):
    folder = tmp_path / "data"
    argv = ["--seed", "1", "--games", "3", "--out", str(tmp_path / "w.bin"), "--data", str(folder), "--quiet"]
    kept = run_file(folder, 1, SelfPlay())
    folder.mkdir()
    games_of(1, 3, kept, SelfPlay(exact_empties=8))
    good = kept.read_bytes()
    marker = tmp_path / "ran"
    for bad, message in ((pickle.dumps(Planted(marker)), "not an .npz file"), (good[: len(good) // 2], "")):
        kept.write_bytes(bad)
        assert main(argv) == 1
        err = capsys.readouterr().err
        assert f"error: {kept}: {message}" in err and err.count("\n") == 1 and not marker.exists(), err


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--depth", "0"], "argument --depth: depth must be a whole number from 1 to 60"),
        (["--opening-plies", "-1"], "--opening-plies must be a whole number 0 to 60; got -1"),
        (["--exact-empties", "61"], "--exact-empties must be a whole number 0 to 60"),
        (["--noise", "nan"], "--noise must be a chance, 0 to 1; got nan"),
        (["--damp", "nan"], "--damp must be a number 0 or more, not infinite; got nan"),
        (["--damp", "inf"], "--damp must be a number 0 or more"),
        (["--damp", "-1"], "--damp must be a number 0 or more"),
        (["--workers", "0"], "--workers must be a whole number at least 1; got 0"),
        (["--games", "-1"], "--games must be a whole number at least 0; got -1"),
        (["--out", "{tmp}/missing/w.bin"], "--out {tmp}/missing/w.bin: no directory {tmp}/missing"),
        (["--out", "{tmp}"], "--out {tmp}: is a directory"),
        (["--out", "/dev/full"], "--out /dev/full: is not a regular file"),
        (["--data", "{tmp}/w.bin"], "--data {tmp}/w.bin: is not a directory"),
        (["--prior", "{tmp}/none.bin"], "--prior {tmp}/none.bin: No such file or directory"),
        (["--prior", "{tmp}/w.bin"], "--prior {tmp}/w.bin: 0 bytes is too short for a weights file"),
        (["--exact-labels", "61"], "--exact-labels must be a whole number 0 to 60; got 61"),
    ],
)
def test_bad_options_are_refused_in_one_line_before_any_game(tmp_path, capsys, monkeypatch, options, message):
    import flipstone.training.run as run

    monkeypatch.setattr(run, "play_game", lambda *_: pytest.fail("a game was played"))
    (tmp_path / "w.bin").write_bytes(b"")
    argv = ["--seed", "1", "--games", "5", "--out", str(tmp_path / "w.bin"), "--data", str(tmp_path), "--quiet"]
    with pytest.raises(SystemExit) as stopped:
        main([*argv, *(o.replace("{tmp}", str(tmp_path)) for o in options)])
    err = capsys.readouterr().err
    last = err.splitlines()[-1]
    assert stopped.value.code == 2 and last.startswith("python -m flipstone.training: error: ")
    assert message.replace("{tmp}", str(tmp_path)) in last


@pytest.mark.parametrize(("stop", "status"), [(signal.SIGINT, 130), (signal.SIGTERM, 143)], ids=["ctrl-c", "sigterm"])
def test_a_stop_by_a_signal_keeps_the_games_and_the_same_command_goes_on(tmp_path, stop, status):
    kept = run_file(tmp_path, 3, SelfPlay(1, 8))
    command = [sys.executable, "-m", "flipstone.training", "--seed", "3", "--games", "100000", "--out",
               str(tmp_path / "w.bin"), "--depth", "1", "--exact-empties", "8", "--workers", "2"]
    command += ["--data", str(tmp_path)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, start_new_session=True)
    seen = b""
    while not any(int(n) >= 10 for n in re.findall(rb"(\d+)/100000", seen)):
        chunk = child.stderr.read1(4096)
        assert chunk, seen
        seen += chunk
    os.killpg(child.pid, stop)  # as a terminal's Ctrl-C does: to every process of the group
    with child.stderr:
        rest = child.stderr.read()
    assert child.wait(timeout=30) == status
    assert b"Traceback" not in rest and rest.strip().endswith(
        f"stopped: the games played are in {kept}; the same command goes on from them".encode()
    ), rest
    games = read_games(kept, run_source(3, SelfPlay(1, 8)))
    assert len(games) >= 10 and same_games(games[:2], [play_game(3, i, SelfPlay(1, 8)) for i in range(2)])
