"""Finished games with empty squares are scored by the game's rule: the empty squares go to the winner.

Every place that reports a finished game's result is held to the same table;
the minimax alone keeps counting the discs on the board.
"""

import pytest

# The table's rows reach the batches and the environments, whose modules the debug interpreter's venv lacks.
np = pytest.importorskip("numpy")
pytest.importorskip("gymnasium")
pytest.importorskip("pettingzoo")

from flipstone import BLACK, WHITE, Boards, CallablePlayer, Game, Position, analyse, best_moves, search, write_game  # noqa: E402
from flipstone.data import game_positions  # noqa: E402
from flipstone.envs.gym import ReversiEnv  # noqa: E402
from flipstone.envs.pettingzoo import raw_env  # noqa: E402
from flipstone.envs.vector import ReversiVectorEnv  # noqa: E402
from flipstone.gtp import GTPEngine  # noqa: E402
from flipstone.matches import play_game  # noqa: E402
from flipstone.nboard import NBoardEngine  # noqa: E402
from flipstone.score import final_margin  # noqa: E402

# Random games that end with squares empty: (transcript, black's result by the rule).
FINISHED = {
    "black wiped out after ten plies, black to move": ("d3e3f4c3e6g5c4e7f5c5", -64),
    "white ahead 32-31 with one square empty, white to move": (
        "d3e3f5c5f3f2c3f4g1c4g3d2b5g4e1b3e2e6d6f1g2h3h4h5f7c1h2g8d1a6h6h1a3a2f6c6b1g5b6a4g6c2a5a7f8d7d8e8b2g7a1c7a8"
        "e7h7c8b4h8b7",
        -2,
    ),
    "drawn 31-31 with two squares empty, white to move": (
        "e6d6c7f5c4c5c6b5b4d3b3b2a4b8e7a5g4a3f4g3c8g5h4b7b6e3b1h3f2f3a7e8f8c2h5c1d2g8h2d7e2a6f7f1d1g2h1f6g1a8c3h6a2"
        "d8e1a1h7g6",
        0,
    ),
    "drawn 31-31 with two squares empty, black to move": (
        "c4c3e6d6b2f4d7e3f6c7f2g6g5b4a4c5f5e7d8b3b5e8a3a2b6c6g7g3f8b1c8d3d2e2f3g2a1h5h2e1f1a5c1g8h4h3d1b7b8a8c2h1h8"
        "f7h6h7a6g4",
        0,
    ),
    "black ahead 36-26 with two squares empty, black to move": (
        "c4e3f2b4d3c3b3d2e6f5b2a3a2b1f3d7a4f4a1f1g5h6e7f6d1d6c2c5c1d8g3e2g7h2h3b5h4g6a5g8e8g2e1f7h7h5f8h8g1c6b7a6c8"
        "b6c7b8a7g4",
        12,
    ),
    "white wiped out after nine plies, white to move": ("e6f6g6d6c6c5c4e7e8", 64),
}
CASES = [pytest.param(transcript, margin, id=name) for name, (transcript, margin) in FINISHED.items()]


def before_and_last(transcript):
    """The position before the game's last move, with the pass before it played, and that move."""
    before = Position.from_transcript(transcript[:-2])
    return before.pass_turn() if before.must_pass() else before, transcript[-2:]


def outcome(margin):
    return "draw" if margin == 0 else f"B+{margin}" if margin > 0 else f"W+{-margin}"


def test_the_table_covers_each_result_with_each_side_to_move():
    finished = [Position.from_transcript(t) for t, _ in FINISHED.values()]
    assert all(p.is_over() and p.black_count + p.white_count < 64 for p in finished)
    assert {(np.sign(m), p.turn) for p, (_, m) in zip(finished, FINISHED.values())} == {
        (s, t) for s in (-1, 0, 1) for t in (BLACK, WHITE)
    }


@pytest.mark.parametrize("transcript, margin", CASES)
def test_position_boards_and_training_labels(transcript, margin):
    final = Position.from_transcript(transcript)
    assert final.margin() == final_margin(final.black_count, final.white_count) == margin
    assert final.winner() == (BLACK if margin > 0 else WHITE if margin < 0 else 0)
    boards = Boards.from_positions([final, Position()])
    assert boards.margins().tolist() == [margin, 0]
    assert boards.winners()[0] == final.winner()
    assert set(game_positions([final]).outcome.tolist()) == {margin}


@pytest.mark.parametrize("transcript, margin", CASES)
def test_searches_and_the_solver(transcript, margin):
    final = Position.from_transcript(transcript)
    for evaluation in ("pattern", "classic"):
        found = search(final, evaluation=evaluation)
        assert found.game_over and found.exact
        assert (found.margin, found.outcome) == (margin, outcome(margin))
    before, last = before_and_last(transcript)
    # A search of a few plies, and the solver near the end, see the same end after the last move.
    for depth in (3, None) if before.black_count + before.white_count > 50 else (3,):
        values = {str(v.move): v for v in analyse(before, depth)}
        assert values[last].margin == margin
    # The minimax keeps its rule: the discs on the board alone.
    assert best_moves(final, 1, engine="minimax").margin == final.black_count - final.white_count


@pytest.mark.parametrize("transcript, margin", CASES)
def test_records_and_protocols(transcript, margin):
    final = Position.from_transcript(transcript)
    assert f"RE[{margin:+.3f}]" in write_game(Game(final))
    replay = CallablePlayer(lambda position, seconds: final.plies[len(position.plies)])
    record = play_game(replay, replay, Position())
    assert record.margin == margin and record.game.tags["RE"] == f"{margin:+.3f}"

    gtp = GTPEngine()
    side = "b"
    for move in final.plies:
        assert gtp.answer(f"play {side} {move or 'pass'}") == "=\n\n"
        side = "w" if side == "b" else "b"
    assert gtp.answer("final_score") == f"= {'0' if margin == 0 else outcome(margin)}\n\n"

    before, last = before_and_last(transcript)
    nboard = NBoardEngine(depth=2)
    nboard.answer(f"set game {write_game(Game(before))}")
    own = margin if before.turn == BLACK else -margin
    values = {line.split()[1]: float(line.split()[2]) for line in nboard.answer("hint 64") if line.startswith("search")}
    assert values[last.upper()] == own


@pytest.mark.parametrize("transcript, margin", CASES)
def test_environments_reward_the_margin(transcript, margin):
    before, last = before_and_last(transcript)
    side = before.turn
    own = margin if side == BLACK else -margin
    cell = (int(last[1]) - 1) * 8 + ord(last[0]) - ord("a")

    env = ReversiEnv(side=side, reward="margin")
    env.reset(seed=0)
    env.position = before
    _, reward, terminated, _, _ = env.step(cell)
    assert terminated and reward == own

    agents = raw_env(reward="margin")
    agents.reset()
    agents.position = before
    agents.agent_selection = "black" if side == BLACK else "white"
    agents.step(cell)
    assert agents.rewards == {"black": float(margin), "white": float(-margin)}

    vector = ReversiVectorEnv(1, side=side, reward="margin")
    vector.reset(seed=0)
    vector.boards = Boards.from_positions([before])
    _, rewards, terminated, _, _ = vector.step(np.array([cell]))
    assert terminated[0] and rewards[0] == own
