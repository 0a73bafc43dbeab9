"""The training pipeline end to end at a tiny scale: self-play, labels, fit, errors, the weights file."""

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("scipy")

from flipstone.evaluation import read_weights  # noqa: E402
from flipstone.training import train  # noqa: E402
from flipstone.training.__main__ import main  # noqa: E402
from flipstone.training.fit import dataset  # noqa: E402
from flipstone.training.selfplay import SelfPlay, margin, play_game  # noqa: E402

TINY = SelfPlay(depth=1, exact_empties=8, opening_plies=20, noise=0.2)


def test_a_game_is_its_seeds_and_its_ending_is_solved_exactly():
    game = play_game(4, 0, TINY)
    assert game == play_game(4, 0, TINY)
    assert game != play_game(4, 1, TINY)
    data = dataset([game])
    solved = data.empties <= TINY.exact_empties
    assert solved.any() and not np.isnan(data.exact[solved]).any()
    assert np.isnan(data.exact[~solved]).all()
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
    argv += ["--opening-plies", "20", "--symmetries", "2", "--workers", "2", "--quiet"]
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
                  command=str(weights.metadata["command"]), report=lambda _: None)
    assert again.weights == out.read_bytes()
    assert {e.phase for e in again.errors} >= {0, 1}
    assert all(e.pattern >= 0 and e.classic >= 0 for e in again.errors)
    assert train(3, 10, rules=SelfPlay(1, 8, 20, 0.1), symmetries=2, workers=1, progress=False,
                 report=lambda _: None).weights != again.weights


def test_kept_games_are_fitted_again_and_refused_for_another_run(tmp_path):
    kept = tmp_path / "games.pkl"
    first = train(1, 4, rules=TINY, symmetries=1, workers=1, progress=False, report=lambda _: None, games_file=kept)
    assert kept.exists()
    refit = train(1, 4, rules=TINY, symmetries=1, workers=1, progress=False, report=lambda _: None, games_file=kept)
    assert refit.weights == first.weights
    with pytest.raises(ValueError, match="games of another run"):
        train(1, 5, rules=TINY, symmetries=1, workers=1, progress=False, report=lambda _: None, games_file=kept)
