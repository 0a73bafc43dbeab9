"""Game-search values as a person reads them: a finished game's margin and outcome, other values compactly.

A value is from black's point of view. A finished game is worth black's
margin plus 100000 when black wins, minus 100000 when white wins, and 0 for a
draw; the margin gives the empty squares to the winner (`final_margin`), as
the game's rule does. Every other value is a heuristic estimate, far smaller.

>>> margin(100030), outcome(100030), outcome(-100012), value_text(-100012)
(30, 'B+30', 'W+12', '-12')
>>> margin(12.75), outcome(12.75), value_text(12.75), value_text(373.26)
(None, None, '12.8', '373')
>>> outcome(0.0, exact=True), value_text(0.0, exact=True)
('draw', '0')

In a sentence a value says its unit and who stands better; given the side
to move, an estimate reads from that side:

>>> words(-100012), words(0.0, exact=True), words(2.14), words(2.14, turn=2)
('white wins by 12 discs (W+12)', 'a draw', 'black is ahead by about 2.1 discs (an estimate)', 'white, to move, is behind by about 2.1 discs (an estimate)')
"""

import math
from typing import Final

from .notation import BLACK, SIDE_NAMES

FINAL_OFFSET: Final = 100000
"""What a finished game's value adds to black's margin when black wins (subtracts when white wins)."""

MOST_DISCS: Final = 64

_DECIMALS_BELOW: Final = 100
"""Heuristic values smaller than this keep one decimal; larger ones are rounded to whole numbers."""

_PLAIN_BELOW: Final = 1_000_000
"""Heuristic values from this size on are written in scientific notation, to stay short."""


def final_margin(black: int, white: int) -> int:
    """Black's result in a finished game with these disc counts: the empty squares go to the winner, none in a draw.

    >>> final_margin(40, 20), final_margin(20, 40), final_margin(30, 30)
    (24, -24, 0)
    """
    lead = black - white
    empty = MOST_DISCS - black - white
    return lead + empty if lead > 0 else lead - empty if lead < 0 else 0


def is_final(value: float) -> bool:
    """Whether `value` is a won or lost finished game: 100000 and a whole margin of 1 to 64.

    A draw is worth 0, which a heuristic value may be too: see `margin`'s `exact`.
    """
    lead = abs(value) - FINAL_OFFSET
    return 0 < lead <= MOST_DISCS and float(lead).is_integer()


def margin(value: float, *, exact: bool = False) -> int | None:
    """Black's margin at the end of the game that `value` scores; None for a heuristic value.

    `exact` says that `value` is known to be a game's result (a solved
    search), so that 0 reads as a draw.
    """
    if is_final(value):
        return int(value - FINAL_OFFSET if value > 0 else value + FINAL_OFFSET)
    if exact and value == 0:
        return 0
    return None


def outcome(value: float, *, exact: bool = False) -> str | None:
    """"B+30" (black wins by 30), "W+12" or "draw" for a game's result; None for a heuristic value."""
    lead = margin(value, exact=exact)
    if lead is None:
        return None
    if lead == 0:
        return "draw"
    return f"B+{lead}" if lead > 0 else f"W+{-lead}"


def value_text(value: float, *, exact: bool = False) -> str:
    """`value` written short: a game's result as a signed margin ("+30", "-12", "0"), others compactly.

    Heuristic values keep one decimal below 100 and are rounded from there;
    very large ones, and infinities and NaN, are written as Python does.
    """
    lead = margin(value, exact=exact)
    if lead is not None:
        return f"{lead:+d}" if lead else "0"
    try:
        number = float(value)
    except OverflowError:
        raise ValueError("value is too large to write; values must fit a float") from None
    if not math.isfinite(number) or abs(number) >= _PLAIN_BELOW:
        return f"{number:.2g}"
    if abs(number) < _DECIMALS_BELOW:
        text = f"{number:.1f}".removesuffix(".0")
        return "0" if text == "-0" else text
    return str(round(number))


def discs(value: float, *, exact: bool = False) -> float:
    """Black's lead in discs that `value` says: a result's final margin, or the estimate itself."""
    lead = margin(value, exact=exact)
    return float(value) if lead is None else float(lead)


def pov(value: float, side: int, *, exact: bool = False) -> float:
    """`side`'s lead in discs (1 black, 2 white) that black's `value` says: `discs` from that side."""
    lead = discs(value, exact=exact)
    return lead if side == BLACK else -lead


def words(value: float, *, exact: bool = False, turn: int | None = None, unit: str = "discs") -> str:
    """`value` (black's point of view) as a sentence: who wins or who is ahead, by how much, in `unit`.

    A game's result names the winner; an estimate is said from the side to
    move when `turn` gives it, from black otherwise. `unit` names what an
    estimate counts ("discs" for the learned evaluation, which predicts the
    final margin; the classic one counts "points").
    """
    lead = margin(value, exact=exact)
    if lead is not None:
        if lead == 0:
            return "a draw"
        winner = "black" if lead > 0 else "white"
        return f"{winner} wins by {counted(abs(lead))} ({outcome(value, exact=exact)})"
    side = BLACK if turn is None else turn
    ahead = pov(value, side)
    amount = value_text(abs(ahead))
    subject = SIDE_NAMES[side] if turn is None else f"{SIDE_NAMES[side]}, to move,"
    if amount == "0":
        return f"{subject} is level (an estimate)"
    return f"{subject} is {'ahead' if ahead > 0 else 'behind'} by about {counted(amount, unit)} (an estimate)"


def counted(amount: object, unit: str = "discs") -> str:
    """`amount` and its unit, singular for one: "1 disc", "2.5 discs"."""
    return f"{amount} {unit.removesuffix('s')}" if str(amount) == "1" else f"{amount} {unit}"
