"""Ctrl-C typed at a real terminal during a long search: the best result so far, then exit status 130."""

import os
import re

import pytest

# 26 empty cells: a solve of many seconds on one thread, long enough to interrupt.
LONG_SOLVE = "e6d6c4f6f7f8d7c6e7f4b6a6g5d8g7h4b7h7h8g6h6c5e3f5g8c7c8f2e8h5e2d2d3c2"


@pytest.mark.parametrize("json", [False, True], ids=["text", "json"])
def test_ctrl_c_prints_the_best_result_so_far_and_exits_130(terminal, json):
    term = terminal(LONG_SOLVE, "--depth", "solve", "--progress", *(["--json"] if json else []))
    # The iterations before the solve are shown as they finish, then the bounds the solve proves; Ctrl-C once
    # it has proven one each way.
    term.expect(re.compile(r"depth 2: "))
    term.expect(re.compile(r"solving: b1 gives black at least B\+\d+, "))
    term.expect(re.compile(r"solving: black gets at most B\+\d+, "))
    os.write(term.master, b"\x03")
    term.expect(re.compile(r"interrupted: the best result so far, depth \d+"))
    term.expect(re.compile(r"the solve had proven: black gets at least B\+\d+ and at most B\+\d+"))
    if json:
        term.expect(re.compile(r'"interrupted": true\}'))
    else:
        term.expect(re.compile(r"interrupted: the deepest iteration finished\n.*best moves: [a-h][1-8]", re.S))
        term.expect(re.compile(r"value: .* \(an estimate\)"))
    assert term.close() == 130
    assert "Traceback" not in term.seen
