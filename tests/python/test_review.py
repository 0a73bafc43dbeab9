"""`flipstone review` on transcripts and GGF games, and how `review` and `play` end when their output fails."""

import os
import re
import subprocess
import sys

import pytest

import flipstone
from flipstone import Position, score
from flipstone.ggf import Game, write_game

# A whole game of 59 moves with two forced passes, ending with one cell empty.
GAME = (
    "e6d6c4f6f7f8d7c6e7f4b6a6g5d8g7h4b7h7h8g6h6c5e3f5g8c7c8f2e8h5"
    "e2d2d3c2f1b8g2b4g4e1f3h1a3g1a8a4b5a7b3b2a5c3a1b1a2h2g3h3c1"
)
VALUE = r"(?:[BW]\+\d+|draw|-?\d+(?:\.\d)?)"
REVIEW_LINE = re.compile(
    rf"^\s*(\d+)  (black|white) \([XO]\)\s+([a-h][1-8])\s+({VALUE})\s+({VALUE})\s+(-|\d+ discs?|[\d.<]+|the win|a loss)\s+([a-h1-8 ]+)$"
)
# White to move from a board of its own; a GGF record keeps it in BO.
BOARD_GAME = "(;GM[Othello]PB[ann]PW[bob]BO[8 -------- -------- -------- ---O*--- ---*O--- -------- -------- -------- O]W[f4]B[f3];)"


def review(*args, input=""):
    return subprocess.run(
        [sys.executable, "-m", "flipstone", "review", *args], input=input, capture_output=True, text=True, timeout=120
    )


def shown(value):
    return score.outcome(value) or score.value_text(value)


def rows_of(done):
    assert done.returncode == 0, done.stderr
    return [m for line in done.stdout.splitlines() if (m := REVIEW_LINE.match(line))]


@pytest.mark.parametrize("depth, engine", [(1, "game"), (3, "game"), (2, "minimax")])
def test_every_move_against_the_best_with_its_cost_in_one_unit(depth, engine):
    done = review(GAME, "--depth", str(depth), "--engine", engine)
    rows = rows_of(done)
    lines = done.stdout.splitlines()
    end = Position.from_transcript(GAME)
    assert len(rows) == len(end.moves) == 59 and [int(r[1]) for r in rows] == list(range(1, 60))
    assert sum("passes (no legal move)" in line for line in lines) == 2
    assert len(lines) == 2 + 59 + 2 + 1  # the legend and a header, the moves, the passes, the score
    position, shown_rows, units = end.root(), iter(rows), set()
    for ply in end.plies:
        if ply is None:
            position = position.pass_turn()
            continue
        row = next(shown_rows)
        values = flipstone.analyse(position, depth, engine=engine)
        best = values[0].value
        played = next(v.value for v in values if v.move == ply)
        assert (row[2], row[3]) == (flipstone.notation.SIDE_NAMES[position.turn], str(ply))
        assert (row[4], row[5]) == (shown(played), shown(best))
        assert row[7].split() == [str(v.move) for v in values if v.value == best]
        sign = 1 if position.turn == flipstone.BLACK else -1
        leads = score.margin(best), score.margin(played)
        cost = row[6]
        if played == best:
            assert cost == "-"
        elif None not in leads:
            units.add("discs")
            assert cost == f"{sign * (leads[0] - leads[1])} disc{'s' if abs(leads[0] - leads[1]) != 1 else ''}"
        elif leads == (None, None):
            units.add("heuristic")
            assert cost == "<0.1" or abs(float(cost) - sign * (best - played)) <= 0.5 + 0.005 * abs(best - played)
        else:
            units.add("words")
            assert cost == ("the win" if leads[0] is not None else "a loss"), (row[0], best, played)
        position = position.play(ply)
    assert "heuristic" in units
    # One square is left empty: it goes to black, the winner.
    assert lines[-1] == "final score: black (X) 53, white (O) 10: black wins by 44"


# Random games' last moves: one throws away a win the search proves at depth 2, one walks into a loss.
GAVE_A_WIN_AWAY = (
    "f5f6f7f4f3g7h7g4d3e6e7d8d7f2h4c5g6d2c4c6d6h6e3c3h5g3c2f8e1f1b4h8c7e2e8g5c8b7b5b1a7d1g2a6g1h3h1b3b2b8b6c1g8a1a5a4a2",
    "a3",
)
WALKED_INTO_A_LOSS = (
    "e6f4d3d6f6g6g7c6c5g8g4b4h6c3d7g5b6h4b3b7a5a7b5c7f8d8h8b2g3h2e7d2c4e3g2f7c1d1e2h7c2f1f2h3a4e1c8f5b8a2e8h5a3a1h1a6g1",
    "b1",
)


@pytest.mark.parametrize(
    "game, cost", [(GAVE_A_WIN_AWAY, "the win"), (WALKED_INTO_A_LOSS, "a loss")], ids=["win", "loss"]
)
def test_a_result_against_an_estimate_is_said_in_words(game, cost):
    before, move = Position.from_transcript(game[0]), game[1]
    values = {str(v.move): v.value for v in flipstone.analyse(before, 2)}
    best = max(values.values(), key=lambda v: v if before.turn == flipstone.BLACK else -v)
    assert [score.is_final(best), score.is_final(values[move])] == [cost == "the win", cost == "a loss"]
    last = rows_of(review(game[0] + move, "--depth", "2"))[-1]
    assert (last[3], last[4], last[5], last[6]) == (move, shown(values[move]), shown(best), cost)


def test_an_unfinished_game_from_standard_input():
    done = review("-", "--depth", "1", input="F5 d6\nc3\n")
    rows = rows_of(done)
    assert [r[3] for r in rows] == ["f5", "d6", "c3"]
    assert done.stdout.splitlines()[-1] == "score, game not over: black (X) 5, white (O) 2: black leads by 3"


def test_ggf_games_from_their_own_board_as_text_file_or_standard_input(tmp_path):
    other = write_game(Game(Position.from_transcript("f5d6c3"), {"PB": "cy"}))
    path = tmp_path / "games.ggf"
    path.write_text("\ufeff" + BOARD_GAME + "\n" + other + "\n", encoding="utf-8")
    start = Position.from_text(["." * 8] * 3 + ["...OX...", "...XO..."] + ["." * 8] * 3, turn=flipstone.WHITE)
    expected = [flipstone.analyse(start, 2)[0].value]
    for given, input in [(BOARD_GAME, ""), (str(path), ""), ("-", BOARD_GAME)]:
        done = review(given, "--depth", "2", input=input)
        rows = rows_of(done)
        assert done.stdout.splitlines()[0] == "black (X) ann - white (O) bob"
        assert [(r[2], r[3]) for r in rows] == [("white", "f4"), ("black", "f3")]
        assert rows[0][5] == shown(expected[0])
    second = review(str(path), "--game", "2", "--depth", "1")
    assert [r[3] for r in rows_of(second)] == ["f5", "d6", "c3"]
    assert second.stdout.splitlines()[0] == "black (X) cy - white (O) ?"


@pytest.mark.parametrize(
    "args, fault",
    [
        (["f5f5"], "transcript move 2, f5"),
        (["f5d"], "odd number of characters"),
        (["f5z9"], "z9"),
        (["f5", "--depth", "0"], "depth must be a whole number from 1 to 60"),
        (["f5", "--game", "2"], "--game chooses among the games of a GGF or WTHOR file"),
        ([BOARD_GAME, "--game", "3"], "there is no GGF game 3: the text holds 1"),
        (["(;GM[Chess];)"], "GM[Chess] is not an Othello game"),
        (["(;GM[Othello]B[f5]B[f5];)"], "f5"),
        (["missing/game.ggf"], "'missing/game.ggf' is no file"),
        (["f5", "--solve-from", "10", "--engine", "minimax"], "engine 'minimax' cannot solve"),
        (["f5", "--depth", "solve", "--engine", "minimax"], "engine 'minimax' cannot solve"),
    ],
)
def test_a_bad_game_is_refused_in_one_line(args, fault):
    done = review(*args)
    assert done.returncode == 2 and done.stdout == ""
    assert "Traceback" not in done.stderr and fault in done.stderr.splitlines()[-1], done.stderr


# Each command writes more than one line: a game without a person in it plays itself out.
OUTPUT_COMMANDS = [
    ["review", GAME[:20], "--depth", "1"],
    ["play", "--black", "random:1", "--white", "random:2"],
    ["play", "--depth", "1"],  # a person's game: its board and prompt are the output
]


@pytest.mark.parametrize("command", OUTPUT_COMMANDS, ids=["review", "play-itself", "play-prompt"])
def test_closed_or_full_output_ends_quietly_or_in_one_line(command):
    reader, writer = os.pipe()
    os.close(reader)  # the reader has gone before the first line, as after `| head -1`
    closed = subprocess.run(
        [sys.executable, "-m", "flipstone", *command], stdout=writer, stderr=subprocess.PIPE,
        stdin=subprocess.DEVNULL, text=True, timeout=120,
    )
    os.close(writer)
    assert (closed.returncode, closed.stderr) == (141, "")
    with open("/dev/full", "w") as full:
        done = subprocess.run(
            [sys.executable, "-m", "flipstone", *command], stdout=full, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL, text=True, timeout=120,
        )
    assert done.returncode == 2
    assert done.stderr == "flipstone: error: standard output: No space left on device\n"


def test_the_end_solved_the_game_written_as_ggf_and_drawn_as_a_graph(tmp_path):
    from PIL import Image

    from flipstone.ggf import read_game

    record, picture = tmp_path / "reviewed.ggf", tmp_path / "values.svg"
    done = review(GAME, "--depth", "1", "--solve-from", "12", "--save", str(record), "--svg", str(picture))
    rows, end = rows_of(done), Position.from_transcript(GAME)
    # Every move played with 12 empty cells or fewer is valued by its result.
    position, solved = end.root(), []
    for ply in end.plies:
        if ply is None:
            position = position.pass_turn()
            continue
        solved.append(64 - position.black_count - position.white_count <= 12)
        position = position.play(ply)
    results = [bool(re.fullmatch(r"[BW]\+\d+|draw", r[4])) for r in rows]
    assert sum(solved) >= 10 and all(results[i] for i, s in enumerate(solved) if s)
    assert not any(results[:40])
    game = read_game(record.read_text())
    assert game.position == end and game.position.plies == end.plies
    reviewed = flipstone.review.review(end, 1, solve_from=12)
    notes = [n for n, ply in zip(game.notes, end.plies) if ply is not None]
    for item, note, row in zip(reviewed, notes, rows):
        assert note.evaluation == round(score.pov(item.value, item.turn), 2)
        assert (note.comment == "") == (row[6] == "-")
        if note.comment:
            assert note.comment.startswith(f"best {' '.join(map(str, item.best_moves))}: ") and " line " in note.comment
    mistakes = [i for i, item in enumerate(reviewed) if item.mistake]
    assert mistakes and not reviewed[-1].mistake
    # The graph as a renderer draws it: a red dot on every mistake and nowhere else.
    png = tmp_path / "values.png"
    subprocess.run(["rsvg-convert", str(picture), "-o", str(png)], check=True, timeout=60)
    with Image.open(png) as image:
        drawn = image.convert("RGB")
    graph = flipstone.svg
    inner_w = graph.GRAPH_WIDTH - graph._GRAPH_LEFT - graph._GRAPH_RIGHT
    for index in range(len(reviewed)):
        x = round(graph._GRAPH_LEFT + inner_w * index / (len(reviewed) - 1))
        column = [drawn.getpixel((x, y)) for y in range(graph._GRAPH_TOP, graph.GRAPH_HEIGHT - graph._GRAPH_BOTTOM)]
        red = any(r > 180 and g < 80 and b < 80 for r, g, b in column)
        assert red == (index in mistakes), index


def test_a_solved_review_and_a_wthor_file_with_latin_1_names(tmp_path):
    from flipstone import wthor

    # The last 10 moves, from a board of their own: every one of them solved.
    late = Position.from_transcript(GAME[: 2 * 49])
    resumed = Position.from_masks(late.black, late.white, late.turn)
    for ply in Position.from_transcript(GAME).plies[len(late.plies):]:
        resumed = resumed.pass_turn() if ply is None else resumed.play(ply)
    rows = rows_of(review(write_game(Game(resumed)), "--depth", "solve"))
    assert len(rows) == 10 and all(re.fullmatch(r"[BW]\+\d+|draw", r[4]) for r in rows)
    assert [r[5] for r in rows] == [score.outcome(m.best) for m in flipstone.review.review(resumed, None)]

    (tmp_path / "WTH_2026.wtb").write_bytes(
        wthor.write_games([wthor.WthorGame.of(Position.from_transcript("f5d6c3"), black_player=1)], year=2026)
    )
    (tmp_path / "WTHOR.JOU").write_bytes(wthor.write_names(["Ann", "Zoé"]))
    done = review(str(tmp_path / "WTH_2026.wtb"), "--depth", "1")
    assert done.stdout.splitlines()[0] == "black (X) Zoé - white (O) Ann"
    assert [r[3] for r in rows_of(done)] == ["f5", "d6", "c3"]
