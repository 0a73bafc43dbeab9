"""Position: the discs and the side to move, as an immutable value.

    >>> p = Position().play("f5")
    >>> p.legal_moves()
    (Move(column=5, row=3), Move(column=3, row=5), Move(column=5, row=5))
    >>> p.turn == WHITE, p.transcript()
    (True, 'f5')

A forced pass is played explicitly with `pass_turn()`: `play()` refuses while
the side to move has no legal move, and `pass_turn()` refuses while it has one.
"""

from collections.abc import Iterable
from typing import Final, Protocol

from . import _core, score
from .move import Move
from .notation import (
    BLACK, EMPTY, MOVES, SIDE_NAMES, WHITE, WrongTypeError, as_move, as_side, board_codes, format_board, parse_board,
    parse_transcript, whole, without_bom,
)

_START_BLACK: Final = (1 << 28) | (1 << 35)  # e4, d5
_START_WHITE: Final = (1 << 27) | (1 << 36)  # d4, e5
_FULL: Final = (1 << 64) - 1

_new = object.__new__


class PositionMasks(Protocol):
    """What the searches and pictures read of a position: disc masks (bit row * 8 + column) and the side to move."""

    @property
    def black(self) -> int: ...

    @property
    def white(self) -> int: ...

    @property
    def turn(self) -> int: ...


class Position:
    """The discs of both sides and the side to move; equal and hashed by those three.

    `black` and `white` are the disc masks (bit row * 8 + column), `turn` the
    side to move (BLACK or WHITE); none can be assigned. A position also remembers the
    position its game started from (`root()`) and what was played since
    (`plies`, `moves`), but that history takes no part in equality.
    """

    # Private slots behind read-only properties: a Position has no public
    # attribute to assign, and building one costs a few plain slot stores.
    __slots__ = ("_black", "_white", "_turn", "_root", "_plies")

    _black: int
    _white: int
    _turn: int
    _root: "Position | None"
    _plies: tuple[Move | None, ...]

    def __init__(self, *given: object, **named: object) -> None:
        """The start position, black to move; other positions come from the from_* constructors."""
        if given or named:
            raise ValueError(
                "Position() takes no arguments and is the start position; "
                "use Position.from_rows, from_text, from_masks or from_transcript for others"
            )
        self._black, self._white, self._turn, self._root, self._plies = _START_BLACK, _START_WHITE, BLACK, None, ()

    @property
    def black(self) -> int:
        """Black's discs: bit row * 8 + column."""
        return self._black

    @property
    def white(self) -> int:
        """White's discs: bit row * 8 + column."""
        return self._white

    @property
    def turn(self) -> int:
        """The side to move, BLACK (1) or WHITE (2)."""
        return self._turn

    # --- building -----------------------------------------------------------

    @classmethod
    def from_masks(cls, black: int, white: int, turn: int = BLACK) -> "Position":
        """The position with these disc masks (bit row * 8 + column) and side to move."""
        masks = []
        for name, mask in (("black", black), ("white", white)):
            value = whole(mask)
            if value is None:
                raise WrongTypeError(f"{name} disc mask is {type(mask).__name__}, not an int")
            if not 0 <= value <= _FULL:
                raise ValueError(f"{name} disc mask {value} is not a 64-bit mask (0 to 2**64 - 1)")
            masks.append(value)
        if masks[0] & masks[1]:
            cell = Move.from_cell((masks[0] & masks[1]).bit_length() - 1)
            raise ValueError(f"black and white disc masks share cell {cell}")
        return _make(masks[0], masks[1], as_side(turn), None, ())

    @classmethod
    def from_rows(cls, rows: Iterable[Iterable[int]], turn: int = BLACK) -> "Position":
        """The position from 8 rows of 8 cell codes (0 empty, 1 black, 2 white), row 1 first.

        Rows may be lists, tuples, numpy arrays or iterators, read no further
        than a ninth row or cell; sets are refused, as minimax_moves refuses them.
        """
        black = white = 0
        for r, row in enumerate(board_codes(rows)):
            for c, code in enumerate(row):
                if code == BLACK:
                    black |= 1 << (r * 8 + c)
                elif code == WHITE:
                    white |= 1 << (r * 8 + c)
        return cls.from_masks(black, white, turn)

    @classmethod
    def from_text(cls, text: str | Iterable[str], turn: int = BLACK) -> "Position":
        """The position from board text as parse_board reads it, or as str(position) shows it.

        Rows labelled 1 to 8 as str(position) writes them must come in that
        order: rows out of order would be a mirrored or scrambled board.
        """
        if isinstance(text, str):
            text = _without_coordinates(without_bom(text))
        return cls.from_rows(parse_board(text), turn)

    @classmethod
    def from_transcript(cls, text: str, start: "Position | None" = None) -> "Position":
        """The position after the moves of a transcript like "f5d6c3d3c4", from `start` (the start position).

        Names in either case, spaces allowed. Passes are not written: when the
        side to move has no legal move the turn passes to the other side. A move
        that is not legal is a ValueError naming its number and the move.
        """
        position = Position() if start is None else start
        if not isinstance(position, Position):
            raise WrongTypeError(f"start must be a Position, not {type(position).__name__}")
        for n, move in enumerate(parse_transcript(text), start=1):
            passed = position.must_pass()
            if passed:
                position = position.pass_turn()
            after = _core.play(position._black, position._white, position._turn, move.cell)
            if after is None:
                raise ValueError(f"transcript move {n}, {move}, {_transcript_fault(position, move, passed)}")
            position = position._child(after, move)
        return position

    # --- the rules ----------------------------------------------------------

    def legal_moves(self) -> tuple[Move, ...]:
        """The moves of the side to move, in row-major order (a1, b1, ..., h8); () when it has none."""
        if self._turn == BLACK:
            return _core.legal_moves(self._black, self._white, MOVES)
        return _core.legal_moves(self._white, self._black, MOVES)

    def is_legal(self, move: Move | tuple[int, int] | str) -> bool:
        """Whether the side to move may play `move` (a Move, (column, row) or a name like "d3").

        >>> Position().is_legal("d3"), Position().is_legal((0, 0))
        (True, False)
        """
        own, opp = self._sides()
        return bool(_core.legal_mask(own, opp) >> as_move(move).cell & 1)

    def flips(self, move: Move | tuple[int, int] | str) -> tuple[Move, ...]:
        """The discs `move` would turn over, in row-major order; () when it is not a legal move."""
        cell = as_move(move).cell
        if (self.black | self.white) >> cell & 1:
            return ()
        mask = _core.flip_mask(*self._sides(), cell)
        return tuple(MOVES[c] for c in range(64) if mask >> c & 1)

    def play(self, move: Move | tuple[int, int] | str) -> "Position":
        """The position after the side to move plays `move`: a Move, (column, row) or a name like "d3".

        ValueError when the move is malformed or not legal, including when the
        side to move has no legal move (then use pass_turn()).
        """
        c, r = move if type(move) is Move else (None, None)
        if type(c) is int and type(r) is int and 0 <= c < 8 and 0 <= r < 8:
            cell = r * 8 + c
        elif move is None:
            raise WrongTypeError("no move given; a forced pass is played with pass_turn()")
        else:
            cell = as_move(move).cell
        after = _core.play(self._black, self._white, self._turn, cell)
        if after is None:
            raise ValueError(self._refusal(MOVES[cell]))
        return self._child(after, MOVES[cell])

    def must_pass(self) -> bool:
        """True when the side to move has no legal move but the other side has one."""
        own, opp = self._sides()
        return not _core.legal_mask(own, opp) and bool(_core.legal_mask(opp, own))

    def pass_turn(self) -> "Position":
        """The position after a forced pass: the same discs, the other side to move.

        ValueError unless the side to move must pass (see must_pass()).
        """
        if not self.must_pass():
            side = SIDE_NAMES[self.turn]
            if self.is_over():
                raise ValueError(f"{side} cannot pass: the game is over")
            raise ValueError(f"{side} cannot pass: {side} has legal moves ({_names(self.legal_moves())})")
        return _make(self._black, self._white, 3 - self._turn, self.root(), self._plies + (None,))

    def is_over(self) -> bool:
        """True when neither side has a legal move."""
        return not _core.legal_mask(self._black, self._white) and not _core.legal_mask(self._white, self._black)

    @property
    def black_count(self) -> int:
        """Black's discs on the board."""
        return self.black.bit_count()

    @property
    def white_count(self) -> int:
        """White's discs on the board."""
        return self.white.bit_count()

    def margin(self) -> int:
        """Black's discs less white's; once the game is over, its result, the empty squares counted for the winner."""
        black, white = self.black_count, self.white_count
        return score.final_margin(black, white) if self.is_over() else black - white

    def winner(self) -> int | None:
        """Once the game is over, BLACK or WHITE for the side with more discs, or 0 (EMPTY) for a draw.

        None while the game goes on.
        """
        if not self.is_over():
            return None
        lead = self.margin()
        return BLACK if lead > 0 else WHITE if lead < 0 else EMPTY

    # --- history ------------------------------------------------------------

    def root(self) -> "Position":
        """The position this position's history starts from (itself when it has none)."""
        return self if self._root is None else self._root

    @property
    def plies(self) -> tuple[Move | None, ...]:
        """Everything played since root(): each move, and None for each forced pass."""
        return self._plies

    @property
    def moves(self) -> tuple[Move, ...]:
        """The moves played since root(), without passes, as a transcript writes them."""
        return tuple(m for m in self._plies if m is not None)

    def transcript(self) -> str:
        """The moves since root() as a transcript, e.g. "f5d6c3"; from_transcript(t, root()) replays it.

        A transcript writes no passes, so one that ends the history is not
        replayed: the replay stops at the position before it.
        """
        return "".join(map(str, self.moves))

    # --- views --------------------------------------------------------------

    def rows(self) -> tuple[tuple[int, ...], ...]:
        """8 tuples of 8 cell codes (0 empty, 1 black, 2 white), row 1 first, as minimax_moves takes them."""
        return _core.rows(self.black, self.white)

    def __str__(self) -> str:
        return format_board(self.rows())

    def __repr__(self) -> str:
        text = " ".join("".join(".XO"[code] for code in row) for row in self.rows())
        return f"Position.from_text({text!r}, turn={self.turn})"

    def _repr_svg_(self) -> str:
        # Drawing is loaded only when a notebook shows a position.
        from .svg import board

        return board(self)

    # --- value semantics ----------------------------------------------------

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Position):
            return NotImplemented
        return self._black == other._black and self._white == other._white and self._turn == other._turn

    def __hash__(self) -> int:
        return hash((self._black, self._white, self._turn))

    def __reduce__(self) -> tuple[object, ...]:
        return (_make, (self._black, self._white, self._turn, self._root, self._plies))

    # --- helpers ------------------------------------------------------------

    def _sides(self) -> tuple[int, int]:
        """(discs of the side to move, discs of the other side)."""
        return (self._black, self._white) if self._turn == BLACK else (self._white, self._black)

    def _child(self, after: tuple[int, int], move: Move) -> "Position":
        root = self if self._root is None else self._root
        return _make(after[0], after[1], 3 - self._turn, root, self._plies + (move,))

    def _refusal(self, move: Move) -> str:
        side = SIDE_NAMES[self.turn]
        if self.is_over():
            return f"{move} cannot be played: the game is over"
        if self.must_pass():
            return f"{move} cannot be played: {side} has no legal move and must pass (pass_turn())"
        if (self.black | self.white) >> move.cell & 1:
            return f"{move} is not a legal move for {side}: the cell is taken"
        return f"{move} is not a legal move for {side}: it turns no disc over"


def _make(black: int, white: int, turn: int, root: Position | None, plies: tuple[Move | None, ...]) -> Position:
    position = _new(Position)
    position._black, position._white, position._turn, position._root, position._plies = black, white, turn, root, plies
    return position


def _names(moves: tuple[Move, ...]) -> str:
    return ", ".join(map(str, moves))


def _transcript_fault(position: Position, move: Move, passed: bool) -> str:
    """Why `move` cannot follow in a transcript at `position` (after a forced pass when `passed`)."""
    if position.is_over():
        return "comes after the end of the game"
    if passed:
        return "is legal for neither side"
    side = SIDE_NAMES[position.turn]
    other = _core.play(position.black, position.white, 3 - position.turn, move.cell)
    if other is None:
        return "is legal for neither side"
    return f"is not legal for {side}, who has legal moves and so cannot pass"


def _without_coordinates(text: str) -> str:
    """Board text with the a-h lines and the row numbers that str(position) adds taken out.

    The row numbers are checked, not dropped: labelled rows out of order are refused.
    """
    lines = [line.split() for line in text.splitlines() if line.strip()]
    if not any("".join(tokens).lower() == "abcdefgh" for tokens in lines):
        return text
    kept, labels = [], []
    for tokens in lines:
        if "".join(tokens).lower() == "abcdefgh":
            continue
        if len(tokens) > 2 and tokens[0].isdigit() and tokens[0] == tokens[-1]:
            labels.append(tokens[0])
            tokens = tokens[1:-1]
        kept.append("".join(tokens))
    if labels and labels != [str(n) for n in range(1, len(kept) + 1)]:
        shown = ", ".join(labels[:9]) + (", ..." if len(labels) > 9 else "")
        raise ValueError(f"board rows are labelled {shown}; labelled rows must be 1 to 8, in order from the top")
    return "\n".join(kept)
