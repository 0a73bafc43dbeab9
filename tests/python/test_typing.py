"""Type checkers find the engine's types: mypy on a user's program, and on the package itself."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# A cache kept between runs (one for each set of options, which a run of the
# other would invalidate), so that a second run checks only what changed.
CACHE = ROOT / "build" / "mypy-cache"
# On dev.lock's tools the whole package takes under a minute without a cache.
SLOW = 240

# A user's program: every line type-checks, and reveal_type shows what the stub promises.
GOOD = """\
import _flipstone
import flipstone
import flipstone.svg

result = _flipstone.minimax_moves(flipstone.START, flipstone.BLACK, 3, float("-inf"), float("inf"))
same = flipstone.minimax_moves(((0,) * 8,) * 8, 2, 0, -1, 1.5)
_flipstone.init()
reveal_type(result["val"])
reveal_type(result["moves"])
column, row = result["moves"][0]
name: str = flipstone.move_name(result["moves"][0])
board: list[list[int]] = flipstone.parse_board("." * 64)
picture: str = flipstone.svg.board(flipstone.Position(), marks=["d3", (2, 3)], values={flipstone.Move(5, 4): 1.5, flipstone.Move(4, 5): -2})
found = flipstone.search(flipstone.Position())
reveal_type(found.moves)
best: flipstone.BestMoves = flipstone.best_moves(flipstone.Position(), 3, engine="minimax")
values: tuple[flipstone.MoveValue, ...] = flipstone.analyse(flipstone.Position(), 2, engine="game")
results = list(flipstone.analyse_many(["f5d6"], 2, engine="game", jobs=1))
reveal_type(results[0].value)
# The rest of the public names, each called with the package's own values.
p = flipstone.Position.from_transcript("f5 d6, c3")
others = [flipstone.Position.from_rows(flipstone.START, flipstone.WHITE), flipstone.Position.from_text("." * 64),
          flipstone.Position.from_masks(p.black, p.white, p.turn), p.pass_turn() if p.must_pass() else p.play("c4")]
legal: bool = p.is_legal("c4") and flipstone.Move.parse("c4") in p.legal_moves()
text: str = flipstone.format_board(p.rows(), marks=[flipstone.Move(0, 0), "b2", (2, 2)])
timed = flipstone.search(p, 4, seconds=1.0, nodes=10_000, keep_interrupted=True)
told: tuple[int | None, str | None, tuple[flipstone.Move | None, ...]] = (timed.margin, timed.outcome, timed.line)
depths: list[int] = [info.depth for info in flipstone.analysis(p, 3, seconds=0.5)]
mixed: list[flipstone.SearchResult | flipstone.Refused] = list(flipstone.analyse_many([p, "f5", flipstone.START], 2, jobs=1, errors="yield", nodes=100))
game: flipstone.Game = flipstone.read_games(flipstone.write_game(flipstone.Game(p, {"PB": "ann"})))[0]
again: flipstone.Game = flipstone.read_game(flipstone.write_game(game))
drawn: flipstone.svg.SvgImage = flipstone.svg.board(p, lastmove="c3", marks=timed.moves, values={v.move: v.value for v in values})
players: list[flipstone.Player] = [flipstone.RandomPlayer(1), flipstone.EnginePlayer(2), flipstone.GTPPlayer(["engine"]),
                                   flipstone.CallablePlayer(lambda at, seconds: at.legal_moves()[0]), flipstone.NBoardPlayer("engine")]
played: flipstone.MatchResult = flipstone.match(players[0], players[1], games=2)
record: flipstone.GameRecord = played.games[0]
fault: type[Exception] = flipstone.PlayerFault
version: str = flipstone.__version__
"""
GOOD_TYPES = ["float", "list[tuple[int, int]]", "tuple[tuple[int, int, fallback=flipstone.move.Move], ...]", "float"]

# One planted fault a line, with what mypy must say about it.
BAD = [
    ('_flipstone.minimax_moves(flipstone.START, 1, 2.5, 0, 0)', 'Argument 3 to "minimax_moves" has incompatible type "float"'),
    ('_flipstone.minimax_moves("." * 64, 1, 2, 0, 0)', 'Argument 1 to "minimax_moves" has incompatible type "str"'),
    ('_flipstone.minimax_moves(flipstone.START, 1, 2, 0, 0, 0)', 'Too many arguments for "minimax_moves"'),
    ('_flipstone.minimax_moves(flipstone.START, player=1, depth=2, alpha=0, beta=0)', 'Unexpected keyword argument'),
    ('_flipstone.minimax_moves(flipstone.START, 1, 2, 0, 0)["value"]', '"SearchResult" has no key "value"'),
    ('text: str = _flipstone.minimax_moves(flipstone.START, 1, 2, 0, 0)["val"]', 'Incompatible types in assignment'),
    ('_flipstone.init(1)', 'Too many arguments for "init"'),
    ('flipstone.best_moves(flipstone.Position(), 3, engine="exact")', 'Argument "engine" to "best_moves" has incompatible type'),
    ('flipstone.search(flipstone.Position().rows())', 'Argument 1 to "search" has incompatible type'),
]


def mypy(tmp_path, *targets, strict=True):
    # The checker runs in this interpreter's environment, as a user's would in theirs:
    # it finds the stub package on the import path, not through MYPYPATH or a config.
    command = [sys.executable, "-m", "mypy", "--no-color-output", "--cache-dir", str(CACHE / ("strict" if strict else "plain"))]
    if strict:
        command.append("--strict")
    try:
        done = subprocess.run(command + [str(t) for t in targets], capture_output=True, text=True, cwd=tmp_path,
                              timeout=SLOW)
    except subprocess.TimeoutExpired:
        pytest.fail(f"mypy ran past {SLOW} s: are the venv's tools dev.lock's? (bash scripts/setup.sh)", pytrace=False)
    return done.returncode, done.stdout + done.stderr


def test_user_program_type_checks_with_the_promised_types(tmp_path):
    program = tmp_path / "good.py"
    program.write_text(GOOD)
    status, out = mypy(tmp_path, program.name)
    assert status == 0, out
    assert "Cannot find implementation or library stub" not in out
    assert re.findall(r'Revealed type is "(.*)"', out) == GOOD_TYPES


def test_planted_faults_are_each_reported_on_their_line(tmp_path):
    program = tmp_path / "bad.py"
    program.write_text("import _flipstone\nimport flipstone\n\n" + "".join(line + "\n" for line, _ in BAD))
    status, out = mypy(tmp_path, program.name, strict=False)
    assert status == 1, out
    for number, (line, message) in enumerate(BAD, start=4):
        reported = [o for o in out.splitlines() if o.startswith(f"bad.py:{number}: error:")]
        assert any(message in r for r in reported), (line, out)


def test_the_whole_package_is_strictly_typed(tmp_path):
    targets = sorted((ROOT / "python" / "flipstone").rglob("*.py"))
    assert len(targets) >= 30
    status, out = mypy(tmp_path, *targets)
    assert status == 0, out
