"""Property tests of the protocol engines over raw bytes, as GUIs, scripts and careless users send them.

Streams of lines mix real commands (with good and bad arguments) with
random bytes, bytes that are not UTF-8, control characters, CR line ends and
lines longer than the reader takes (a small limit here, so that long lines
are cheap; the real limit has its own test). Whatever comes, nothing escapes
the session, GTP answers every command line exactly once with a well-formed
answer, and NBoard writes only whole lines.
"""

import io

from hypothesis import given
from hypothesis import strategies as st

from flipstone import gtp, nboard
from flipstone.gtp import GTPEngine
from flipstone.nboard import NBoardEngine
from flipstone.players import EnginePlayer
from flipstone.protocol_lines import LineFault, line_text, read_line
from fuzzing import fuzz_settings

LIMIT = 64
GTP_WORDS = [
    "protocol_version", "name", "version", "known_command play", "list_commands", "boardsize 8", "boardsize 9",
    "clear_board", "komi 0", "play b d3", "play w c3", "play black PASS", "play b z9", "genmove b", "genmove w",
    "genmove", "undo", "time_settings 10 0 0", "time_settings 0 1 0", "time_settings inf 0 0", "time_left b 5 0",
    "time_left w -1 0", "final_score", "showboard", "list_games", "set_game Othello", "7", "# a comment", "quit",
]
NBOARD_WORDS = [
    "nboard 2", "set depth 1", "set depth 2", "set depth 99", "set depth x", "set contempt 3", "ping 4", "go", "hint 2",
    "hint x", "move F5", "move PA", "move Z9", "learn", "set game (;GM[Othello]B[F5];)", "set game (;GM[Go];)",
    "set game (;", "quit",
]
CONTROL = st.sampled_from([b"\x00", b"\x01", b"\x07", b"\x08", b"\x1b", b"\x7f", b"\r", b"\t", b"\x0b", b"\x0c"])
NOT_UTF8 = st.sampled_from([b"\xff", b"\xc3", b"\xe9", b"\xed\xa0\x80", b"\xf8\x88\x80\x80\x80", b"\xc0\xaf"])


def lines(words):
    """One line's bytes: a command, random bytes, or either with control characters and bad bytes put in."""
    command = st.sampled_from(words).map(str.encode)
    noise = st.one_of(st.binary(max_size=2 * LIMIT), st.text(max_size=LIMIT).map(str.encode))
    pieces = st.lists(st.one_of(command, noise, CONTROL, NOT_UTF8, st.just(b" ")), min_size=1, max_size=6)
    spoilt = pieces.map(b"".join).map(lambda raw: raw.replace(b"\n", b" "))
    ends = st.sampled_from([b"\n", b"\r\n", b"\n\x00"])
    return st.tuples(st.one_of(command, command, spoilt), ends).map(b"".join)


def streams(words):
    # The last line may lack its end, as at the end of a file.
    return st.tuples(st.lists(lines(words), max_size=12), st.binary(max_size=8)).map(lambda parts: b"".join(parts[0]) + parts[1])


def command_lines(stream):
    """How many lines a GTP engine must answer before its input ends or it quits."""
    count = 0
    for raw in io.BytesIO(stream).readlines():
        try:
            words = line_text(raw).split("#", 1)[0].split() if len(raw) <= LIMIT else None
        except LineFault:
            words = None
        if words is None or words:
            count += 1
        if words and words[1 if words[0].isascii() and words[0].isdigit() else 0 :][:1] == ["quit"]:
            break
    return count


@fuzz_settings(300)
@given(streams(GTP_WORDS))
def test_gtp_answers_every_command_line_once_whatever_the_bytes(stream):
    answers = []
    source = io.BytesIO(stream)
    gtp.serve(GTPEngine(EnginePlayer(depth=1)), lambda: read_line(source, LIMIT), answers.append)
    assert all(a[0] in "=?" and a.endswith("\n\n") and "\n\n" not in a[:-2] for a in answers), answers
    assert len(answers) == command_lines(stream)


@fuzz_settings(300)
@given(streams(NBOARD_WORDS))
def test_nboard_writes_whole_lines_whatever_the_bytes(stream):
    written = []
    source = io.BytesIO(stream)
    nboard.serve(NBoardEngine(depth=1), lambda: read_line(source, LIMIT), written.append)
    assert all(isinstance(line, str) and "\n" not in line and line for line in written), written
