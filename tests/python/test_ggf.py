"""GGF game records: written and read back with their notes, a literal record with its own start and passes, streaming, and faults."""

import copy
import io
import pickle
import random

import pytest

from flipstone import WHITE, Game, Move, Position, read_game, read_games, write_game
from flipstone.bad_records import BadRecord
from flipstone.ggf import Note, iter_games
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
        ({"pb": "ann"}, "tag name 'pb' must be capital letters"),
        ({"BO": "8"}, "tag BO is written from the position"),
        ({"B": "d3"}, "tag B is written from the position"),
        ({"RE": 2}, "tag RE must be text, not int"),
    ],
)
def test_a_game_refuses_tags_it_could_not_write(tags, fault):
    with pytest.raises(ValueError, match=fault):
        Game(Position(), tags)


# Text a value must keep: brackets, backslashes, what looks like a game's end or start, and a second board.
AWKWARD = ["a ] b", "back\\slash", "end\\", ";)", "(;GM[Othello];)", "ann]BO[8 " + "-" * 64 + " *]B[d3", "[x]", ""]


def annotated_games(count=40, seed=21):
    """Seeded random games with tags, evaluations, times and comments that need escapes; our own records."""
    rng = random.Random(seed)
    games = []
    for n in range(count):
        positions = random_game(rng)
        end = positions[-1] if n % 3 else rng.choice(positions)
        notes = []
        for _ in end.plies:
            evaluation = rng.choice([None, round(rng.uniform(-64, 64), 2), float(rng.randint(-64, 64))])
            time = rng.choice([None, round(rng.uniform(0, 30), 3), 0.0])
            comment = rng.choice(["", "", rng.choice(AWKWARD)])
            notes.append(Note(evaluation, time, comment))
        tags = {"PB": rng.choice(AWKWARD) or "ann", "PW": f"bob {n}", "C": rng.choice(AWKWARD)}
        if n % 4 == 0:
            tags["RE"] = "+2.000:r"
        games.append(Game(end, tags, tuple(notes)))
    return games


def test_notes_tags_and_escapes_are_written_back_byte_for_byte():
    games = annotated_games()
    assert sum(note.comment != "" for g in games for note in g.notes) > 100
    text = "\n".join(map(write_game, games))
    assert len(text.splitlines()) == 40
    back = read_games(text)
    assert "\n".join(map(write_game, back)) == text
    for game, read in zip(games, back, strict=True):
        assert read.position == game.position and read.position.plies == game.position.plies
        assert read.notes == game.notes
        assert {k: v for k, v in read.tags.items() if k not in ("GM", "TY", "RE")} == {
            k: v for k, v in game.tags.items() if k != "RE"
        }
        # a finished game gets its result; one that goes on, or has its own, keeps what it had
        expected = game.tags.get("RE") or (
            f"{game.position.margin():+.3f}" if game.position.is_over() else None
        )
        assert read.tags.get("RE") == expected
    assert pickle.loads(pickle.dumps(back)) == back and copy.deepcopy(back) == back  # for process pools
    assert any("RE" not in g.tags and g.position.is_over() for g in games)
    assert any(not g.position.is_over() for g in games)


# A record as this module writes it: escapes in tags and comments, notes with and without each part, a pass.
LITERAL = (
    r"(;GM[Othello]PB[a \] b]PW[c:\\d]TY[8]BO[8 " + "-------- " * 3 + "---O*--- ---*O--- " + "-------- " * 3
    + r"*]B[f5/1.23/4.5]C[a \] b \\ c]W[d6//0.5]B[c3/-12]W[d3]C[;)];)"
)


def test_a_literal_record_with_escapes_and_notes_reads_and_writes_back():
    game = read_game(LITERAL)
    assert game.tags == {"GM": "Othello", "PB": "a ] b", "PW": "c:\\d", "TY": "8"}
    assert game.notes == (Note(1.23, 4.5, "a ] b \\ c"), Note(None, 0.5), Note(-12.0), Note(comment=";)"))
    assert write_game(game) == LITERAL
    # what the format lets a writer vary: case, spaces, numbers' form, a trailing '/'
    loose = LITERAL.replace("B[f5/1.23/4.5]", "b [F5/ 1.230 /4.50]").replace("W[d3]", "W[D3/]")
    assert write_game(read_game(loose)) == LITERAL


def test_written_tags_cannot_change_the_record():
    tags = {"PB": "ann"}
    game = Game(Position().play("f5"), tags)
    tags["B"] = "d3"  # the caller's dict is not the game's
    assert game.tags == {"PB": "ann"}
    with pytest.raises(TypeError):
        game.tags["B"] = "d3"  # type: ignore[index]
    smuggled = "ann]BO[8 " + "-" * 64 + " *]B[d3"
    back = read_game(write_game(Game(Position().play("f5"), {"PB": smuggled})))
    assert back.tags["PB"] == smuggled and back.position.transcript() == "f5" and back.start == Position()
    # a game forced past its checks is checked again when written
    object.__setattr__(game, "tags", {"B": "d3"})
    with pytest.raises(ValueError, match="tag B is written from the position"):
        write_game(game)


@pytest.mark.parametrize(
    "game, fault",
    [
        (Game(Position(), {"PB": "ann\nB[d3]"}), r"tag PB holds a line break, which a one-line GGF record cannot: ann\\nB\[d3\]"),
        (Game(Position(), {"C": "two\r\nlines"}), "tag C holds a line break"),
        (Game(Position(), {"PC": "a\u2028b"}), "tag PC holds a line break"),
        (Game(Position().play("f5"), notes=(Note(comment="x\ny"),)), "the comment of ply 1 holds a line break"),
    ],
)
def test_a_line_break_is_refused_when_written(game, fault):
    with pytest.raises(ValueError, match=fault):
        write_game(game)


@pytest.mark.parametrize(
    "make, fault",
    [
        (lambda: Game(Position().play("f5"), notes=(Note(), Note())), "one per ply: 1 plies, 2 notes"),
        (lambda: Game(Position(), notes=("x",)), "notes must be a sequence of flipstone.ggf.Note"),
        (lambda: Note(float("nan")), "evaluation must be finite"),
        (lambda: Note(time=-1), "time must be finite and not negative"),
        (lambda: Note("1"), "evaluation must be a number or None, not str"),
        (lambda: Note(True), "evaluation must be a number or None, not bool"),
        (lambda: Note(comment=3), "comment must be str, not int"),
    ],
)
def test_notes_refuse_what_a_record_could_not_hold(make, fault):
    with pytest.raises(ValueError, match=fault):
        make()


@pytest.mark.parametrize(
    "text, fault",
    [
        # one rule for every field given twice, the board included
        ("(;PB[ann]PW[bob]PB[cy];)", "GGF game 1: field PB appears twice"),
        ("(;BO[8 " + "-" * 64 + " *]BO[8 " + "-" * 64 + " O];)", "GGF game 1: the record has two boards BO[...]"),
        ("(;B[f5]C[one]C[two];)", "GGF game 1: move 1 has two comments C[...]"),
        ("(;B[f5/x];)", "move 1, B[f5/x]: the evaluation is not a number"),
        ("(;B[f5/\u0663];)", "the evaluation is not a number"),  # a digit, but not one a record writes
        ("(;B[f5/1/nan];)", "move 1, B[f5/1/nan]: the time is not a number"),
        ("(;B[f5/1/-2];)", "the time is negative"),
        ("(;B[f5/1/2/3];)", "a move is name/evaluation/time, with at most two '/'"),
        # a record's own line breaks are quoted, never copied, into the one-line message
        ("(;GM[Chess\nor go];)", r"GM[Chess\nor go] is not an Othello game"),
        ("(;B[f5]W[\nzz\n];)", r"move 2, W[\nzz\n]: move"),
        ("(;GM[Othello]\n\n42\n;)", r"GGF game 1: unexpected '42\n;)' at character 15"),
        ("(;B[f5];)\n\nnot a game\n", r"GGF game 2: expected '(;' at character 11, not 'not a game\n'"),
        ("(;;)" + "y\n" * 500, "GGF game 2: expected '(;' at character 4, not '" + "y\\n" * 20 + "...'"),
    ],
)
def test_faults_found_by_attack_are_one_line_value_errors(text, fault):
    with pytest.raises(ValueError) as raised:
        read_games(text)
    assert fault in str(raised.value) and "\n" not in str(raised.value)


@pytest.mark.parametrize("chunk_size", [1, 2, 3, 7, 64, 1 << 16])
def test_a_file_streams_in_chunks_as_the_whole_text_reads(chunk_size):
    games = annotated_games(12, seed=5)
    long_comment = Game(Position().play("f5"), {"C": "]" * 5000})  # a game longer than many chunks
    text = "\n".join(map(write_game, [*games[:6], long_comment, *games[6:]])) + "\n\n"
    streamed = list(iter_games(io.StringIO(text), chunk_size=chunk_size))
    assert streamed == read_games(text) and len(streamed) == 13
    bad = text + "(;B[f5]W[a1];)(;B[f5];)"
    given = []
    with pytest.raises(ValueError, match="GGF game 14: move 2, W\\[a1\\]"):
        for game in iter_games(io.StringIO(bad), chunk_size=chunk_size):
            given.append(game)
    assert given == streamed
    for cut in ("(;B[f5]", "(;B[f5];", "(;B[f5", "(", "(;B[f5]\\"):
        with pytest.raises(ValueError, match="GGF game 14"):
            list(iter_games(io.StringIO(text + cut), chunk_size=chunk_size))


@pytest.mark.parametrize(
    "source, chunk_size, fault",
    [
        (io.BytesIO(b"(;;)"), 8, "a GGF file must be opened in text mode; its read gave bytes"),
        (b"(;;)", 8, "GGF text must be str or a text file, not bytes"),
        (io.StringIO(""), 0, "chunk_size must be a positive int, not 0"),
    ],
)
def test_streams_refuse_what_they_cannot_read(source, chunk_size, fault):
    with pytest.raises(ValueError, match=fault):
        list(iter_games(source, chunk_size=chunk_size))


GOOD_GAMES = ["(;B[f5];)", "(;B[e6]W[f4];)", "(;B[d3];)"]


@pytest.mark.parametrize(
    "bad, fault",
    [
        ("(;B[f5]W[a1];)", "GGF game 2: move 2, W[a1]"),
        ("(;PB[ann]PB[ann];)", "GGF game 2: field PB appears twice"),
        ("(;GM[Othello] 42 ;)", "GGF game 2: unexpected '42 ;)(;B[e6]"),
        ("junk between games ", "GGF game 2: expected '(;' at character"),
        ("(;PB[no end];", "GGF game 2: unexpected ';(;B[e6]W[f4];)"),
    ],
)
@pytest.mark.parametrize("chunk_size", [1, 5, 1 << 16])
def test_a_bad_game_is_reported_in_its_place_and_reading_goes_on(bad, fault, chunk_size):
    text = GOOD_GAMES[0] + bad + "".join(GOOD_GAMES[1:])
    expected = [read_game(g) for g in GOOD_GAMES]

    def games(errors):
        return iter_games(io.StringIO(text), errors=errors, chunk_size=chunk_size)

    assert list(games("skip")) == expected
    placed = list(games("yield"))
    assert len(placed) == 4 and placed[0] == expected[0] and placed[2:] == expected[1:]
    assert placed[1].number == 2 and fault in placed[1].fault
    given, raised, reading = [], [], games("raise")
    while True:  # the raise does not end the reading
        try:
            given.append(next(reading))
        except ValueError as error:
            raised.append(str(error))
        except StopIteration:
            break
    assert given == expected and raised == [placed[1].fault]
    with pytest.raises(ValueError, match="errors must be one of 'raise', 'skip', 'yield', not 'warn'"):
        read_games(text, errors="warn")
