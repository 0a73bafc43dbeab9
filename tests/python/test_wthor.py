"""WTHOR databases written byte by byte by the published layout and read back; bad records reported in place."""

import io
import random
import struct

import pytest

from flipstone.move import Move
from flipstone.position import Position
from flipstone.wthor import BadRecord, read_games, read_header, read_players, read_tournaments

# A short real game: black f5, white d6, black c3, white d3, black c4.
OPENING = ["f5", "d6", "c3", "d3", "c4"]


def header(games=0, names=0, year=2024, size=8, depth=22):
    # century, year in century, month, day; counts; year of games; size, type, depth, reserved
    return bytes([20, 25, 12, 18]) + struct.pack("<IHH", games, names, year) + bytes([size, 0, depth, 0])


def move_bytes(names):
    codes = [10 * (int(n[1])) + ("abcdefgh".index(n[0]) + 1) for n in names]
    return bytes(codes + [0] * (60 - len(codes)))


def game_record(tournament, black, white, discs, theoretical, names):
    return struct.pack("<HHHBB", tournament, black, white, discs, theoretical) + move_bytes(names)


def database(*records, count=None):
    return header(games=len(records) if count is None else count) + b"".join(records)


def names_file(names, size):
    return header(names=len(names)) + b"".join(n.encode("latin-1").ljust(size, b"\0") for n in names)


def test_games_round_trip_every_field(tmp_path):
    full = ["f5", "d6", "c3", "d3", "c4", "f4", "f6", "f3", "e6", "e7"]
    path = tmp_path / "WTH_2024.wtb"
    path.write_bytes(database(game_record(7, 301, 12, 40, 38, OPENING), game_record(65535, 0, 1, 0, 64, full)))

    first, second = read_games(path)

    assert (first.number, first.tournament, first.black_player, first.white_player) == (1, 7, 301, 12)
    assert (first.black_discs, first.theoretical_score, first.year) == (40, 38, 2024)
    assert first.moves == tuple(Move.parse(n) for n in OPENING)
    assert first.moves[0] == (5, 4)  # f5 is byte 56: row 5, column 6
    assert first.transcript() == "f5d6c3d3c4"
    assert (second.number, second.tournament, second.black_discs, second.theoretical_score) == (2, 65535, 0, 64)
    assert second.transcript() == "".join(full)


def test_sources_and_header():
    data = database(game_record(1, 2, 3, 33, 33, OPENING))
    assert [g.transcript() for g in read_games(io.BytesIO(data))] == ["f5d6c3d3c4"]
    assert list(read_games(data))[0].moves == list(read_games(memoryview(data).tobytes()))[0].moves
    h = read_header(data)
    assert (h.created, h.games, h.year, h.board_size, h.depth) == ((2025, 12, 18), 1, 2024, 8, 22)


def test_board_size_zero_means_eight_and_an_empty_database_has_no_games():
    data = header(games=1, size=0) + game_record(0, 0, 0, 32, 32, ["f5"])
    assert next(read_games(data)).moves == (Move(5, 4),)
    assert list(read_games(header(games=0))) == []


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (header(games=2) + game_record(0, 0, 0, 32, 32, OPENING) + b"\0" * 30, "game record 2 of 2 is truncated: 30 of 68"),
        (header(games=3) + game_record(0, 0, 0, 32, 32, OPENING), "game record 2 of 3 is truncated: 0 of 68"),
        (database(game_record(0, 0, 0, 32, 32, OPENING)) + b"\0" * 5, "5 bytes after its last game record 1"),
        (header()[:9], "header is truncated: 9 of 16"),
        (header(games=1) + struct.pack("<HHHBB", 0, 0, 0, 0, 0) + bytes([56, 0, 43] + [0] * 57), "record 1 is corrupt: move 3 comes after the game ended at move 2"),
        (header(games=1) + struct.pack("<HHHBB", 0, 0, 0, 0, 0) + bytes([56, 90] + [0] * 58), "record 1 is corrupt: move 2 is byte 90"),
        (header(games=1) + struct.pack("<HHHBB", 0, 0, 0, 0, 0) + bytes([56, 49] + [0] * 58), "move 2 is byte 49"),
        (header(games=1) + struct.pack("<HHHBB", 0, 0, 0, 0, 0) + bytes([56, 56] + [0] * 58), "move 2 (f5) is on an occupied cell"),
        (header(games=1) + struct.pack("<HHHBB", 0, 0, 0, 0, 0) + bytes([44] + [0] * 59), "move 1 (d4) is on an occupied cell"),
        (header(games=1, size=10), "10x10 board"),
    ],
)
def test_bad_files_name_the_record(data, message):
    with pytest.raises(ValueError, match="WTHOR") as error:
        list(read_games(data))
    assert message in str(error.value)


def test_good_records_come_before_the_fault():
    data = header(games=2) + game_record(5, 1, 2, 40, 40, OPENING) + b"\0" * 10
    games = read_games(data)
    assert next(games).tournament == 5
    with pytest.raises(ValueError, match="record 2 of 2"):
        next(games)


def test_names_files():
    players = names_file(["Anna Lindqvist", "Jörg Müller", ""], 20)
    assert read_players(players) == ("Anna Lindqvist", "Jörg Müller", "")
    assert read_tournaments(io.BytesIO(names_file(["Open de Paris 2024 xxxxxx"], 26))) == ("Open de Paris 2024 xxxxxx",)
    with pytest.raises(ValueError, match="player record 2 of 2 is truncated"):
        read_players(header(names=2) + b"A".ljust(20, b"\0") + b"B")


def test_refuses_a_text_stream_and_other_types():
    with pytest.raises(ValueError, match="binary mode"):
        list(read_games(io.StringIO("x")))
    with pytest.raises(ValueError, match="not int"):
        list(read_games(3))


def game_with_a_forced_pass(seed=3):
    """Names of a complete game by seeded random play in which some side must pass."""
    rng = random.Random(seed)
    while True:
        position, names, passed = Position(), [], False
        while not position.is_over():
            if position.must_pass():
                position, passed = position.pass_turn(), True
                continue
            move = rng.choice(position.legal_moves())
            names.append(str(move))
            position = position.play(move)
        if passed:
            return names


def test_positions_follow_the_moves_through_a_forced_pass():
    names = game_with_a_forced_pass()
    game = next(read_games(database(game_record(0, 0, 0, 32, 32, names))))
    positions = list(game.positions())
    assert len(positions) == len(names) + 1
    assert positions[0] == Position()
    for ply, position in enumerate(positions):
        expected = Position.from_transcript("".join(names[:ply]))
        if expected.must_pass():
            expected = expected.pass_turn()
        assert position == expected
    assert positions[-1].is_over()


def test_an_illegal_move_names_the_record_and_the_move():
    game = next(read_games(database(game_record(0, 0, 0, 32, 32, ["f5", "a1"]))))
    positions = game.positions()
    assert [next(positions), next(positions)] == [Position(), Position().play("f5")]
    with pytest.raises(ValueError, match=r"WTHOR game record 1: move 2 \(a1\) is illegal"):
        next(positions)


GOOD_1, GOOD_3 = game_record(1, 0, 0, 32, 32, OPENING), game_record(3, 0, 0, 32, 32, ["e6", "f4"])
BAD_MOVE = game_record(2, 0, 0, 32, 32, ["f5", "d6"])[:9] + bytes([99]) + bytes(58)  # move 2 is byte 99


@pytest.mark.parametrize(
    ("data", "faults"),
    [
        (database(GOOD_1, BAD_MOVE, GOOD_3), {2: "record 2 is corrupt: move 2 is byte 99"}),
        (database(GOOD_1, BAD_MOVE, GOOD_3, BAD_MOVE), {2: "move 2 is byte 99", 4: "record 4 is corrupt"}),
        (database(GOOD_1, GOOD_3, count=3), {3: "game record 3 of 3 is truncated: 0 of 68"}),
        (database(GOOD_1, BAD_MOVE, GOOD_3) + b"\1\2", {2: "byte 99", 4: "2 bytes after its last game record 3"}),
    ],
)
def test_a_bad_record_is_reported_in_its_place_and_reading_goes_on(data, faults):
    good = [g.tournament for g in read_games(data, errors="skip")]
    assert good == [1, 3]
    placed = list(read_games(data, errors="yield"))
    assert {r.number: r for r in placed if isinstance(r, BadRecord)}.keys() == faults.keys()
    for item in placed:
        if isinstance(item, BadRecord):
            assert faults[item.number] in item.fault and str(item) == item.fault
    assert [g.tournament for g in placed if not isinstance(g, BadRecord)] == good
    # raising: the for loop stops at the first fault; next() goes on from there
    games, seen, raised = read_games(io.BytesIO(data)), [], []
    while True:
        try:
            seen.append(next(games).tournament)
        except ValueError as error:
            raised.append(str(error))
        except StopIteration:
            break
    assert seen == good and len(raised) == len(faults)
    assert all(fault in message for fault, message in zip(faults.values(), raised, strict=True))


def test_a_header_fault_or_an_unknown_mode_is_an_error_whatever_the_mode():
    for errors in ("raise", "skip", "yield"):
        with pytest.raises(ValueError, match="header is truncated"):
            list(read_games(header()[:5], errors=errors))
    with pytest.raises(ValueError, match="errors must be one of 'raise', 'skip', 'yield', not 'ignore'"):
        read_games(header(), errors="ignore")


class Endless:
    """A pipe of a header that promises 2**31 games, then the same record without end, a few bytes a read."""

    def __init__(self):
        self.data = header(games=2**31)

    def read(self, size=-1):
        assert size >= 0, "a stream without end cannot be read to its end"
        while len(self.data) < size:
            self.data += GOOD_1
        size = min(size, 5)  # as a pipe gives what it has
        chunk, self.data = self.data[:size], self.data[size:]
        return chunk


def test_a_stream_is_read_record_by_record():
    games = read_games(Endless())
    assert [next(games).number for _ in range(3)] == [1, 2, 3]
    assert next(games).transcript() == "f5d6c3d3c4"


def test_the_writer_round_trips_every_game_a_match_plays():
    import datetime

    import flipstone
    from flipstone.wthor import WthorGame, write_games, write_names

    played = flipstone.match(flipstone.RandomPlayer(seed=3), flipstone.RandomPlayer(seed=4), games=6, openings=2)
    records = [
        WthorGame.of(r.game.position, number=n, black_player=n % 2, white_player=1 - n % 2)
        for n, r in enumerate(played.games, start=1)
    ]
    data = write_games(records, year=2026, depth=0, created=datetime.date(2027, 1, 1))
    assert len(data) == 16 + 68 * len(records)
    header = read_header(data)
    assert (header.created, header.games, header.year, header.board_size) == ((2027, 1, 1), 6, 2026, 8)
    back = list(read_games(data))
    assert [(g.moves, g.black_discs, g.black_player) for g in back] == [(g.moves, g.black_discs, g.black_player) for g in records]
    assert [list(g.positions())[-1] for g in back] == [r.game.position for r in played.games]
    assert read_players(write_names(["Ann", "Zoé Ürün"])) == ("Ann", "Zoé Ürün")
    # f5 is 10 * row + column from 1: byte 56, the first of the moves.
    assert write_games([WthorGame.of(Position().play("f5"))], year=2026)[16 + 8] == 56


@pytest.mark.parametrize(
    "call, fault",
    [
        (lambda w: w.write_names(["a" * 20]), "at most 19 bytes"),
        (lambda w: w.write_names(["日本"]), "Latin-1 cannot write"),
        (lambda w: w.write_games([w.WthorGame.of(Position(), black_player=70000)], year=2026), "black_player must be 0 to 65535"),
        (lambda w: w.WthorGame.of(Position.from_text("." * 27 + "XO......OX" + "." * 27)), "starts from another board"),
    ],
)
def test_the_writer_refuses_what_the_format_cannot_hold(call, fault):
    import flipstone.wthor

    with pytest.raises(ValueError, match=fault):
        call(flipstone.wthor)
