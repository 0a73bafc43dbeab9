"""Game-search values read as a person reads them: margins and outcomes of finished games, other values compactly."""

import math
from fractions import Fraction

import pytest

from flipstone.score import is_final, margin, outcome, pov, value_text, words


@pytest.mark.parametrize(
    "value, exact, lead, result, text",
    [
        (100030, False, 30, "B+30", "+30"),
        (100030.0, False, 30, "B+30", "+30"),
        (-100012.0, False, -12, "W+12", "-12"),
        (100001, False, 1, "B+1", "+1"),
        (100064, False, 64, "B+64", "+64"),
        (-100064, False, -64, "W+64", "-64"),
        (0.0, True, 0, "draw", "0"),
        # A heuristic 0 is not a draw, nor is any value beside the finished games' range.
        (0.0, False, None, None, "0"),
        (100000, False, None, None, "100000"),
        (100065, False, None, None, "100065"),
        (99950.0, False, None, None, "99950"),
        (100030.5, False, None, None, "100030"),
        (100030.5, True, None, None, "100030"),
        (12.75, True, None, None, "12.8"),
        (-5.617777, False, None, None, "-5.6"),
        (-0.04, False, None, None, "0"),
        (99.96, False, None, None, "100"),
        (373.26, False, None, None, "373"),
        (-1283.0, False, None, None, "-1283"),
        (2.5e6, False, None, None, "2.5e+06"),
        (Fraction(201, 2), False, None, None, "100"),
        (math.inf, False, None, None, "inf"),
        (math.nan, False, None, None, "nan"),
    ],
)
def test_values_read_as_margins_outcomes_and_short_text(value, exact, lead, result, text):
    assert (margin(value, exact=exact), outcome(value, exact=exact), value_text(value, exact=exact)) == (lead, result, text)
    assert is_final(value) == (lead not in (None, 0))


def test_a_value_too_large_for_a_float_is_a_value_error():
    with pytest.raises(ValueError, match="too large to write"):
        value_text(10**400)


@pytest.mark.parametrize(
    "value, exact, turn, said, white_lead",
    [
        (100030, False, None, "black wins by 30 discs (B+30)", -30),
        (-100001, False, 1, "white wins by 1 disc (W+1)", 1),
        (0.0, True, 2, "a draw", 0),
        (0.0, False, None, "black is level (an estimate)", 0),
        (2.14, False, None, "black is ahead by about 2.1 discs (an estimate)", -2.14),
        (2.14, False, 2, "white, to move, is behind by about 2.1 discs (an estimate)", -2.14),
        (-1.04, False, 2, "white, to move, is ahead by about 1 disc (an estimate)", 1.04),
    ],
)
def test_a_value_in_words_names_the_side_and_the_discs(value, exact, turn, said, white_lead):
    assert words(value, exact=exact, turn=turn) == said
    assert pov(value, 2, exact=exact) == white_lead and pov(value, 1, exact=exact) == -white_lead
