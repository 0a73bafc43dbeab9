"""Property tests of the record readers with hypothesis: any input gives games or a one-line ValueError.

GGF text is drawn from the format's own tokens, loose characters and our
records cut and spliced; WTHOR files from headers, sound and damaged records
and stray bytes. A text read whole and the same text streamed in small
chunks give the same games and the same error; a game read is written and
read back to the same record; every WTHOR mode gives the same good games.
Runs are deterministic. FLIPSTONE_FUZZ_EXAMPLES=N runs N examples per test
instead of the defaults.
"""

import io
import random
import struct

from hypothesis import given
from hypothesis import strategies as st

from flipstone import Game, Position, read_games, write_game
from flipstone import wthor
from flipstone.bad_records import BadRecord
from flipstone.ggf import Note, iter_games
from fuzzing import fuzz_settings
from games import random_game



def our_records(count=6, seed=56):
    rng = random.Random(seed)
    records = []
    for n in range(count):
        positions = random_game(rng)
        end = rng.choice(positions)
        notes = tuple(Note(rng.choice([None, 1.5]), rng.choice([None, 0.25]), rng.choice(["", "a ] b \\ c"])) for _ in end.plies)
        records.append(write_game(Game(end, {"PB": f"p{n}]x", "C": "(;B[d3];)"}, notes)))
    return records


RECORDS = our_records()
BOARD = "8 " + "-" * 27 + "O*------*O" + "-" * 27 + " *"
TOKENS = [
    "(;", ";)", "(", ")", ";", "[", "]", "\\", "\\]", "/", " ", "\n", "\r\n", "\t", "\x00", "\u2028",
    "GM", "Othello", "B", "W", "b", "w", "BO", "C", "PB", "RE", "TY", "PA", "pa",
    "f5", "d6", "c3", "D3", "e6", "a1", "z9", "1.5", "-2", "nan", "1e999", "1/2/3",
    BOARD, BOARD.replace("*", "X", 1), "8", "10",
]


@st.composite
def ggf_texts(draw):
    pieces = draw(st.lists(
        st.one_of(st.sampled_from(TOKENS), st.sampled_from(RECORDS), st.text(max_size=6)), max_size=40
    ))
    text = "".join(pieces)
    if text and draw(st.booleans()):  # one of our records, cut and spliced into the rest
        record = draw(st.sampled_from(RECORDS))
        cut = draw(st.integers(0, len(record)))
        at = draw(st.integers(0, len(text)))
        text = text[:at] + record[:cut] + text[at:]
    return text


def outcome(read):
    try:
        return read(), None
    except ValueError as error:
        message = str(error)
        assert message and "\n" not in message and "\r" not in message, message
        return None, message


@fuzz_settings(500)
@given(ggf_texts(), st.integers(1, 24))
def test_ggf_text_gives_games_or_one_line_value_error_streamed_or_whole(text, chunk_size):
    games, fault = outcome(lambda: read_games(text))
    streamed, streamed_fault = outcome(lambda: list(iter_games(io.StringIO(text), chunk_size=chunk_size)))
    assert (streamed, streamed_fault) == (games, fault)
    placed = read_games(text, errors="yield")
    assert list(iter_games(io.StringIO(text), errors="yield", chunk_size=chunk_size)) == placed
    bad = [item for item in placed if isinstance(item, BadRecord)]
    good = [item for item in placed if not isinstance(item, BadRecord)]
    assert read_games(text, errors="skip") == good
    assert all(item.fault and "\n" not in item.fault and "\r" not in item.fault for item in bad)
    assert fault == (bad[0].fault if bad else None)
    assert games is None or games == good
    for game in good:
        record, _ = outcome(lambda: write_game(game))
        if record is not None:  # not a tag with a line break, which no record can hold
            assert "\n" not in record and write_game(read_games(record)[0]) == record
            back = read_games(record)[0]
            assert back.position == game.position and back.position.plies == game.position.plies
            assert back.notes == game.notes


def header(games, size=8):
    return bytes([20, 25, 12, 18]) + struct.pack("<IHH", games, 0, 2025) + bytes([size, 0, 22, 0])


def sound_record(rng_seed):
    rng = random.Random(rng_seed)
    moves = [p.plies[-1] for p in random_game(rng)[1:] if p.plies[-1] is not None]
    codes = [10 * (m[1] + 1) + m[0] + 1 for m in moves]
    return struct.pack("<HHHBB", 1, 2, 3, 33, 33) + bytes(codes + [0] * (60 - len(codes)))


SOUND = [sound_record(seed) for seed in range(4)]


@st.composite
def wthor_files(draw):
    records = draw(st.lists(st.one_of(
        st.sampled_from(SOUND),
        st.binary(min_size=68, max_size=68),
        st.tuples(st.sampled_from(SOUND), st.integers(8, 67), st.integers(0, 255)).map(
            lambda t: t[0][: t[1]] + bytes([t[2]]) + t[0][t[1] + 1 :]
        ),
    ), max_size=8))
    count = draw(st.one_of(st.just(len(records)), st.integers(0, 12), st.just(2**32 - 1)))
    size = draw(st.sampled_from([0, 8, 8, 10, 255]))
    data = header(count, size) + b"".join(records) + draw(st.binary(max_size=80))
    return data[: draw(st.integers(0, len(data)))] if draw(st.booleans()) else data


@fuzz_settings(500)
@given(wthor_files())
def test_wthor_bytes_give_games_or_one_line_value_errors_in_every_mode(data):
    skipped, fault = outcome(lambda: list(wthor.read_games(data, errors="skip")))
    placed, placed_fault = outcome(lambda: list(wthor.read_games(io.BytesIO(data), errors="yield")))
    assert placed_fault == fault
    if fault is not None:  # a header that cannot be read: every mode says so
        assert outcome(lambda: list(wthor.read_games(data))) == (None, fault)
        return
    bad = [item for item in placed if isinstance(item, BadRecord)]
    assert [item for item in placed if not isinstance(item, BadRecord)] == skipped
    games, given, raised = wthor.read_games(data), [], []
    while True:
        try:
            given.append(next(games))
        except ValueError as error:
            raised.append(str(error))
        except StopIteration:
            break
    assert given == skipped and raised == [item.fault for item in bad]
    assert all("\n" not in item.fault for item in bad)
    for game in skipped:
        outcome(lambda: list(game.positions()))
