"""Property tests of batch input with hypothesis: every line gives its record, in order, and nothing else.

Files are drawn from the line formats' own tokens, loose characters,
undecodable bytes, a byte order mark, line breaks of every kind and lines
past the length bound; the items of analyse_many from positions, their
texts and rows, and things that are none of these. Runs are deterministic.
FLIPSTONE_FUZZ_EXAMPLES=N runs N examples per test instead of the defaults.
"""

import argparse
import io
import json

from hypothesis import given
from hypothesis import strategies as st

from fuzzing import fuzz_settings

from flipstone.batch import MAX_TEXT, Refused, analyse_many, as_position
from flipstone.cli import batch as cli_batch
from flipstone.position import Position
from flipstone.searches import SearchResult, search

START_CELLS = "." * 27 + "OX" + "." * 6 + "XO" + "." * 27


TOKENS = [
    "f5", "d6", "c3", "D3", "c4", "e6", "a1", "h8", "z9", "zz", "f5d6c3d3c4", " ", ",", ";", "\t", "#",
    START_CELLS, START_CELLS[:40], "X", "O", "x", "o", "b", "w", ".", "1", "2", "black", "white", "red",
    "\x00", "\u2028", "\ufeff", "é", "\r",
]
# Lines about the length bound: one past it, one at it, one a character over it.
LONG = ["f5" * (cli_batch.MAX_LINE // 2 + 1), "f5" * (cli_batch.MAX_LINE // 2), "f5" * (cli_batch.MAX_LINE // 2) + "d"]


@st.composite
def batch_files(draw):
    lines = draw(st.lists(
        st.one_of(
            st.lists(st.sampled_from(TOKENS), max_size=8).map("".join),
            st.text(max_size=12),
            st.sampled_from(LONG),
        ),
        max_size=12,
    ))
    breaks = draw(st.lists(st.sampled_from(["\n", "\r\n", "\r"]), min_size=len(lines), max_size=len(lines)))
    data = "".join(line + end for line, end in zip(lines, breaks)).encode("utf-8", "surrogatepass")
    if draw(st.booleans()):
        data = b"\xef\xbb\xbf" + data
    if data and draw(st.booleans()):
        spot = draw(st.integers(0, len(data) - 1))
        data = data[:spot] + draw(st.sampled_from([b"\xff", b"\xe9", b"\xc3"])) + data[spot:]
    if data and draw(st.booleans()):
        data = data[: draw(st.integers(0, len(data)))]  # no line end at the end
    return data


def expected_lines(data):
    """The numbered lines the command must answer, read as a text file reads them."""
    text = io.TextIOWrapper(io.BytesIO(data), encoding="utf-8-sig", errors="replace", newline=None)
    return [
        (number, line) for number, line in enumerate(text, start=1)
        if len(line.rstrip("\n")) > cli_batch.MAX_LINE or (line.strip() and not line.lstrip().startswith("#"))
    ]


def run_batch(path):
    parser = argparse.ArgumentParser()
    cli_batch.add_arguments(parser)
    out = io.StringIO()
    status = cli_batch.run(parser.parse_args([str(path), "--depth", "1", "--jobs", "1"]), stdout=out)
    return status, out.getvalue()


@fuzz_settings(150)
@given(data=batch_files())
def test_every_line_gives_one_record_in_order(tmp_path_factory, data):
    path = tmp_path_factory.mktemp("fuzz") / "positions.txt"
    path.write_bytes(data)
    status, output = run_batch(path)
    assert output == "" or output.endswith("\n")
    records = [json.loads(line) for line in output.splitlines()]
    expected = expected_lines(data)
    assert [r["line"] for r in records] == [number for number, _ in expected]
    refused = 0
    for record, (_, line) in zip(records, expected):
        if len(line.rstrip("\n")) > cli_batch.MAX_LINE:
            assert "longer than" in record["error"]
            refused += 1
            continue
        try:
            position = cli_batch.parse_line(line)
        except ValueError:
            assert "\n" not in record["error"] and len(record["error"]) <= 200
            refused += 1
            continue
        assert "error" not in record
        assert cli_batch.parse_line(record["position"]) == position
    assert status == (cli_batch.REFUSED if refused else cli_batch.OK)


ITEMS = st.one_of(
    st.sampled_from(["f5", "f5d6c3", "f5f5", "zz", "", " f5 d6 ", "d3" * (MAX_TEXT // 2 + 1)]),
    st.text(max_size=10),
    st.just(Position()),
    st.just(Position().rows()),
    st.lists(st.lists(st.integers(-1, 3), max_size=9), max_size=9),
    st.integers(),
    st.none(),
    st.binary(max_size=4),
)


@fuzz_settings(150)
@given(items=st.lists(ITEMS, max_size=12), chunksize=st.integers(1, 5))
def test_analyse_many_answers_every_item_in_its_place(items, chunksize):
    results = list(analyse_many(items, 1, jobs=1, chunksize=chunksize, errors="yield"))
    assert len(results) == len(items)
    for index, (item, result) in enumerate(zip(items, results)):
        try:
            position = as_position(item, index)
        except ValueError as error:
            assert result == Refused(index, str(error)) and len(result.error) <= 200
        else:
            assert isinstance(result, SearchResult)
            alone = search(position, 1)
            assert (result.moves, result.value) == (alone.moves, alone.value)
