"""flipstone.engine: the built-in search, `flipstone gtp`, `flipstone nboard` and gtp-rhino behind one interface, as real processes."""

import shutil
import sys

import pytest

import flipstone
from flipstone import Position
from flipstone.engine import Limit, builtin, popen_gtp, popen_nboard

RHINO = shutil.which("gtp-rhino") or shutil.which("/usr/games/gtp-rhino")
needs_rhino = pytest.mark.skipif(RHINO is None, reason="gtp-rhino (Debian package grhino) is not installed")
FLIPSTONE = [sys.executable, "-m", "flipstone"]
OPENING = Position.from_transcript("f5d6c3d3c4")
# 12 empty cells: the engines solve it at once.
LATE = Position.from_transcript("e6d6c4f6f7f8d7c6e7f4b6a6g5d8g7h4b7h7h8g6h6c5e3f5g8c7c8f2e8h5e2d2d3c2f1b8g2b4g4e1f3h1")


@needs_rhino
def test_a_game_against_gtp_rhino_through_the_interface():
    position = Position()
    with builtin() as ours, popen_gtp([RHINO, "-l", "1"]) as theirs:
        engines = {flipstone.BLACK: (ours, Limit(depth=2)), flipstone.WHITE: (theirs, Limit())}
        while not position.is_over():
            if position.must_pass():
                position = position.pass_turn()
                continue
            engine, limit = engines[position.turn]
            played = engine.play(position, limit)
            assert played.move in position.legal_moves() and played.turn == position.turn
            position = position.play(played.move)
        with pytest.raises(ValueError, match="gives no analysis"):
            theirs.analyse(position, Limit())
    assert position.black_count + position.white_count > 50


def test_an_analysis_streamed_from_flipstone_nboard_and_its_moves():
    with popen_nboard([*FLIPSTONE, "nboard"]) as engine:
        hinted = list(engine.analysis(OPENING, Limit(depth=3)))
        best = flipstone.analyse(OPENING, 3)[0]
        assert [(i.move, i.depth, i.exact) for i in hinted] == [(best.move, 3, False)]
        assert hinted[0].value == pytest.approx(best.value, abs=0.005)
        solved = engine.analyse(LATE, Limit(depth=20))
        exact = flipstone.search(LATE)
        assert (solved.move in exact.moves, solved.exact, solved.value) == (True, True, exact.value)
        assert engine.play(OPENING, Limit(depth=3)).move == best.move


def test_flipstone_gtp_plays_the_built_in_searchs_move():
    with popen_gtp([*FLIPSTONE, "gtp", "--depth", "3"]) as engine, builtin() as ours:
        assert engine.play(OPENING, Limit()).move == ours.play(OPENING, Limit(depth=3)).move
        with pytest.raises(ValueError, match="GTP has no depth limit: give .* only seconds"):
            engine.play(OPENING, Limit(depth=3))


def test_a_limit_is_the_package_s_limits():
    assert isinstance(Limit(depth=3), flipstone.Limits)
    with builtin() as engine:
        played = [engine.play(OPENING, given) for given in (flipstone.Limits(depth=3), Limit(depth=3, threads=4))]
    assert len({(p.move, p.value, p.depth, p.nodes) for p in played}) == 1


def test_the_built_in_engine_streams_iterations_and_a_solves_bounds():
    with builtin(threads=None) as engine:
        infos = list(engine.analysis(LATE, Limit()))
        final = engine.analyse(LATE, Limit())
    exact = flipstone.search(LATE, threads=None)
    assert any(i.bound for i in infos)
    assert [(i.move, i.value, i.line) for i in (infos[-1], final)] == [(exact.moves[0], exact.value, exact.line)] * 2
    assert (final.move, final.value, final.line, final.exact) == (exact.moves[0], exact.value, exact.line, True)
    assert final.pov(flipstone.WHITE) == -exact.margin and final.words() == exact.words(LATE.turn)


@pytest.mark.parametrize(
    "limit, fault",
    [
        ({"depth": 0}, "depth must be a whole number from 1 to 60 .*only the minimax takes depth 0"),
        ({"nodes": 2.5}, "nodes must be a whole number of 1 or more"),
        ({"seconds": 0}, "seconds must be a finite number more than 0"),
        ({"seconds": True}, "seconds must be a finite number more than 0"),
    ],
)
def test_a_limit_refuses_what_is_no_limit(limit, fault):
    # An engine's Limit is the package's Limits, checked and worded alike; a Limits with depth 0 is refused at use.
    with pytest.raises(ValueError, match=fault):
        Limit(**limit)
    with builtin() as engine, pytest.raises(ValueError, match=fault):
        engine.play(Position(), flipstone.Limits(**limit))
    with builtin() as engine, pytest.raises(TypeError, match="limit must be a flipstone.engine.Limit"):
        engine.play(Position(), {"depth": 2})
