"""GGF game records: written and read back, a literal record with its own start and passes, and faults."""

import random

import pytest

from flipstone import WHITE, Game, Move, Position, read_game, read_games, write_game
from games import random_game

# White to move on its own starting board; both sides pass once near the end.
RECORD = """(;GM[Othello]PC[test]DT[2026.12.18]PB[ann]PW[bob]RE[+37.000]TI[05:00]TY[8]XX[kept field]
BO[8 --OOOO*- O-OOOO** OOOOO*** OO**OO** O****OO* OO**O*** O-***O** --****** O]
W[b8/-3.5/1.2]B[B1//0.5]W[b2]B[b7]W[PA]B[a8]w[pa]B[a1];)"""
RECORD_START = Position.from_text(
    "..OOOOX. O.OOOOXX OOOOOXXX OOXXOOXX OXXXXOOX OOXXOXXX O.XXXOXX ..XXXXXX", turn=WHITE
)
RECORD_END = Position.from_text(
    "XXXXXXX. XXOOOOXX XOXXOXXX XOXXXOXX XXXXOXOX XXXOOXXX XXXXXOXX XXXXXXXX", turn=WHITE
)
RECORD_PLIES = (*map(Move.parse, ["b8", "b1", "b2", "b7"]), None, Move.parse("a8"), None, Move.parse("a1"))


def test_a_record_with_its_own_start_and_passes_replays():
    game = read_game(RECORD)
    assert game.start == RECORD_START and game.position == RECORD_END and game.position.is_over()
    assert game.position.plies == RECORD_PLIES
    assert game.tags == {
        "GM": "Othello", "PC": "test", "DT": "2026.12.18", "PB": "ann", "PW": "bob",
        "RE": "+37.000", "TI": "05:00", "TY": "8", "XX": "kept field",
    }


def test_passes_a_record_leaves_out_are_inferred():
    game = read_game(RECORD.replace("W[PA]", "").replace("w[pa]", ""))
    assert game.position == RECORD_END and game.position.plies == RECORD_PLIES


def test_records_written_and_read_back_give_the_same_games():
    rng = random.Random(8)
    games = []
    for n in range(40):
        start = Position()
        if n % 2:  # a start of its own, with either side to move
            start = Position.from_rows(rng.choice(random_game(rng)[10:40]).rows(), rng.choice((1, 2)))
        end = random_game(rng, start)
        games.append(Game(rng.choice(end), {"PB": f"black {n}", "PW": "white", "RE": "+2.000"}))
    assert any(None in g.position.plies for g in games)
    text = "\n".join(map(write_game, games))
    for game, back in zip(games, read_games(text), strict=True):
        assert back.position == game.position and back.position.plies == game.position.plies
        assert back.start == game.start
        assert back.tags == {"GM": "Othello", **game.tags, "TY": "8"}
        assert write_game(back) == write_game(game)


@pytest.mark.parametrize(
    "text, fault",
    [
        ("", "the text holds 0 GGF games, not one"),
        (RECORD + RECORD, "the text holds 2 GGF games, not one"),
        ("GM[Othello];)", "GGF game 1: expected '(;' at character 0"),
        (RECORD + " junk", "GGF game 2: expected '(;' at character"),
        ("(;GM[Othello]B[f5]", "GGF game 1 has no end ';)'"),
        ("(;GM[Othello]PB[ann", "GGF game 1: field PB at character 13 has no closing ']'"),
        ("(;GM[Othello] 42 ;)", "GGF game 1: unexpected '42 ;)' at character 14"),
        ("(;GM[Chess];)", "GGF game 1: GM[Chess] is not an Othello game"),
        ("(;BO[10 " + "-" * 100 + " *];)", "is not an 8 by 8 board (its size is '10')"),
        ("(;BO[8 " + "-" * 63 + " *];)", "BO must hold 64 cells and the side to move; got 64 signs"),
        ("(;BO[8 " + "-" * 10 + "#" + "-" * 53 + " *];)", "BO cell c2 is '#'"),
        ("(;BO[8 " + "-" * 64 + " Q];)", "BO side to move is 'Q'"),
        ("(;B[f5]W[z9];)", "GGF game 1: move 2, W[z9]: move 'z9' is not a cell name a1 to h8"),
        ("(;B[f5]W[a1];)", "GGF game 1: move 2, W[a1]: a1 is not a legal move for white"),
        ("(;B[f5]B[d3];)", "GGF game 1: move 2, B[d3]: white is to move"),
        ("(;B[PA];)", "GGF game 1: move 1, B[PA]: black cannot pass: black has legal moves"),
    ],
)
def test_malformed_records_name_the_fault(text, fault):
    with pytest.raises(ValueError) as raised:
        read_game(text)
    assert fault in str(raised.value) and "\n" not in str(raised.value)


@pytest.mark.parametrize(
    "tags, fault",
    [
        ({"PB": "a]b"}, "tag PB must be text without ']'"),
        ({"pb": "ann"}, "tag name 'pb' must be capital letters"),
        ({"BO": "8"}, "tag BO is written from the position"),
        ({"RE": 2}, "tag RE must be text without ']'; got 2"),
    ],
)
def test_a_game_refuses_tags_it_could_not_write(tags, fault):
    with pytest.raises(ValueError, match=fault.replace("(", r"\(").replace("]", r"\]")):
        Game(Position(), tags)
