"""Trained weights reach every entry point, as a path or loaded, and a bad file is refused the same at each."""

import dataclasses
import json
import struct
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

import pytest

from flipstone import Boards, EnginePlayer, Position, analyse, analyse_many, analysis, best_moves, search
from flipstone import _core
from flipstone.cli import main
from flipstone.evaluation import WEIGHT_COUNT, default_weights_path, load_weights, weights_bytes
from flipstone.nboard import NBoardEngine
from flipstone.players import player

np = pytest.importorskip("numpy")

DEPTH = 3
# A midgame position whose best move the altered weights change.
GAME = "f5d6c3d3c6f4f6b6d7b3"
_SCALE = 4


@pytest.fixture(scope="module")
def own_path(tmp_path_factory):
    """The shipped weights with the first pattern's table scaled, written by the package's own writer."""
    shipped = default_weights_path().read_bytes()
    text = struct.unpack_from("<8sII", shipped)[2]
    values = np.frombuffer(shipped, "<i2", WEIGHT_COUNT, struct.calcsize("<8sII") + text).astype(np.int32)
    table = values.reshape(_core.PATTERN_PHASES, _core.PATTERN_PHASE_SIZE)
    first = slice(_core.PATTERN_OFFSETS[0], _core.PATTERN_OFFSETS[1])
    table[:, first] *= _SCALE
    scaled = np.clip(table, -(2**15), 2**15 - 1).astype("<i2").tobytes()
    path = tmp_path_factory.mktemp("weights") / "own.bin"
    path.write_bytes(weights_bytes(scaled, {"command": "test: the first table scaled", "seed": 0}))
    return path


def _timeless(result):
    """A search result without its time, which alone differs between two equal searches."""
    return dataclasses.replace(result, seconds=0.0)


# Each entry point's answer for one position, comparable; `evaluation` is a name, a path or Weights.
ENTRY_POINTS = {
    "search": lambda p, e: _timeless(search(p, DEPTH, evaluation=e)),
    "analysis": lambda p, e: [_timeless(r) for r in analysis(p, DEPTH, evaluation=e)],
    "best_moves": lambda p, e: best_moves(p, DEPTH, evaluation=e),
    "analyse": lambda p, e: analyse(p, DEPTH, evaluation=e),
    "analyse_many": lambda p, e: [_timeless(r) for r in analyse_many([p], DEPTH, jobs=1, evaluation=e)],
    "Boards.search": lambda p, e: Boards.from_positions([p]).search(DEPTH, evaluation=e).value.tolist(),
    "EnginePlayer": lambda p, e: EnginePlayer(DEPTH, evaluation=e).move(p, None),
    "NBoardEngine": lambda p, e: _nboard(NBoardEngine(DEPTH, evaluation=e), "hint 3"),
}


def _nboard(engine, request):
    engine.answer(_nboard_game())
    return engine.answer(request)


def _nboard_game():
    return f"set game (;GM[Othello]PC[test]PB[a]PW[b]RE[?]TI[0]TY[8]BO[8 {_board()} *]{_moves()};)"


def _board():
    return "-" * 27 + "OX" + "-" * 6 + "XO" + "-" * 27


def _moves():
    return "".join(f"{'BW'[i % 2]}[{GAME[2 * i : 2 * i + 2].upper()}]" for i in range(len(GAME) // 2))


@pytest.mark.parametrize("entry", ENTRY_POINTS)
def test_weights_change_each_entry_point_alike_as_a_path_or_loaded(own_path, entry):
    position = Position.from_transcript(GAME)
    answer = ENTRY_POINTS[entry]
    own = answer(position, str(own_path))
    assert own != answer(position, "pattern")
    assert answer(position, own_path) == own == answer(position, load_weights(own_path))


def test_weights_change_the_value_and_the_move_searched(own_path):
    position = Position.from_transcript(GAME)
    own, shipped = search(position, DEPTH, evaluation=own_path), search(position, DEPTH)
    assert own.value != shipped.value and own.moves[0] != shipped.moves[0]


@pytest.mark.parametrize("given", ["path", "loaded"])
def test_weights_reach_worker_processes(own_path, given):
    positions = [Position.from_transcript(GAME[: 2 * n]) for n in (4, 7, 10)]
    evaluation = own_path if given == "path" else load_weights(own_path)
    with ProcessPoolExecutor(2) as pool:
        found = list(analyse_many(positions, DEPTH, executor=pool, evaluation=evaluation))
    assert list(map(_timeless, found)) == [_timeless(search(p, DEPTH, evaluation=own_path)) for p in positions]


def test_player_strings_take_a_weights_file(own_path):
    position = Position.from_transcript(GAME)
    engine = player(f"engine:depth={DEPTH},weights={own_path}")
    assert engine.name == f"flipstone (depth {DEPTH}, weights own.bin)"
    assert engine.move(position, None) == search(position, DEPTH, evaluation=own_path).moves[0]


def test_the_command_line_takes_weights(own_path, capsys):
    def analysed(*extra):
        assert main(["analyse", "--json", "--depth", str(DEPTH), *extra, GAME]) == 0
        return json.loads(capsys.readouterr().out)

    own = search(Position.from_transcript(GAME), DEPTH, evaluation=own_path)
    assert analysed("--weights", str(own_path))["value"] == own.value != analysed()["value"]
    assert main(["review", "--depth", "2", "--weights", str(own_path), GAME]) == 0
    reviewed = capsys.readouterr().out
    assert main(["review", "--depth", "2", GAME]) == 0
    assert reviewed != capsys.readouterr().out
    batch = ["batch", "-", "--depth", str(DEPTH), "--jobs", "1", "--weights", str(own_path)]
    done = subprocess.run(
        [sys.executable, "-m", "flipstone", *batch], input=GAME + "\n", capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["value"] == own.value
    served = subprocess.run(
        [sys.executable, "-m", "flipstone", "nboard", "--weights", str(own_path)],
        input=f"nboard 2\nset depth {DEPTH}\n{_nboard_game()}\nhint 3\nquit\n",
        capture_output=True, text=True, timeout=60,
    )
    assert served.stdout.splitlines()[1:] == _nboard(NBoardEngine(DEPTH, evaluation=own_path), "hint 3")


def _status(argv):
    """The exit status of the command line run here, whether it returns or exits."""
    try:
        return main(argv)
    except SystemExit as exited:
        return exited.code


def _damaged(tmp_path):
    data = bytearray(default_weights_path().read_bytes())
    data[-40] ^= 1
    (tmp_path / "damaged.bin").write_bytes(data)
    return tmp_path / "damaged.bin"


BAD_FILES = {
    "missing": (lambda tmp: tmp / "none.bin", "no (weights )?file '.*none.bin'"),
    "damaged": (_damaged, "damaged.bin: digest does not match: the file is damaged"),
    "a folder": (lambda tmp: tmp, "cannot read it"),
}

# Every entry point refuses at the call: a generator before its first result.
REFUSING = {
    **{
        name: ENTRY_POINTS[name]
        for name in ("search", "best_moves", "analyse", "Boards.search", "EnginePlayer", "NBoardEngine")
    },
    "analysis": lambda p, e: analysis(p, DEPTH, evaluation=e),
    "analyse_many": lambda p, e: analyse_many([p], DEPTH, evaluation=e),
    "player string": lambda p, e: player(f"engine:weights={e}"),
}


@pytest.mark.parametrize("bad", BAD_FILES)
def test_a_bad_weights_file_is_refused_in_one_line_everywhere(tmp_path, bad):
    make, message = BAD_FILES[bad]
    path = make(tmp_path)
    position = Position.from_transcript(GAME)
    for name, call in REFUSING.items():
        with pytest.raises(ValueError, match=message) as refused:
            call(position, str(path))
        assert "\n" not in str(refused.value), name
    for command in (["analyse"], ["review", GAME], ["batch", "-"], ["gtp"], ["nboard"], ["play"]):
        assert _status([*command, "--weights", str(path)]) == 2


def test_weights_go_with_the_game_search_only(own_path, capsys):
    for command in (["analyse"], ["review", GAME], ["batch", "-"]):
        assert _status([*command, "--engine", "minimax", "--weights", str(own_path)]) == 2
        assert "--weights is the game search's evaluation: leave out --engine minimax" in capsys.readouterr().err
    with pytest.raises(ValueError, match="evaluation goes with engine 'game'"):
        best_moves(Position(), 2, engine="minimax", evaluation=own_path)
    with pytest.raises(ValueError, match="give evaluation= or weights=, not both"):
        player(f"engine:evaluation=classic,weights={own_path}")
