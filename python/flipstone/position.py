"""Position: the discs and the side to move, as an immutable value.

    >>> p = Position().play("f5")
    >>> p.legal_moves()
    (Move.parse('f4'), Move.parse('d6'), Move.parse('f6'))
    >>> p.turn == WHITE, p.transcript()
    (True, 'f5')
    >>> Position().is_legal("d3"), Position().is_legal((0, 0))
    (True, False)

A forced pass is played explicitly with `pass_turn()`: `play()` refuses while
the side to move has no legal move, and `pass_turn()` refuses while it has one.
"""

from collections.abc import Iterable
from typing import Final, Protocol, cast

from . import _core, score
from .move import Move
from .notation import (
    BLACK, MOVES, SIDE_NAMES, WHITE, WrongTypeError, as_move, as_side, board_codes, format_board, parse_board,
    parse_transcript, whole, without_bom,
)

_FULL: Final = (1 << 64) - 1


class PositionMasks(Protocol):
    """What the searches and pictures read of a position: disc masks (bit row * 8 + column) and the side to move."""

    @property
    def black(self) -> int: ...

    @property
    def white(self) -> int: ...

    @property
    def turn(self) -> int: ...


class Position(_core.PositionCore):
    """The discs of both sides and the side to move; equal and hashed by those three.

    `black` and `white` are the disc masks (bit row * 8 + column), `turn` the
    side to move (BLACK or WHITE); none can be assigned. A position also remembers the
    position its game started from (`root()`) and what was played since
    (`plies`, `moves`), but that history takes no part in equality.
    """

    # The discs, the rule and the history live in the compiled PositionCore,
    # so a move in a game loop costs one call; this class adds the readers,
    # the views and the messages of refused moves. Position() is the start
    # position, black to move; it takes no arguments. No slots of its own: a
    # Position has no attribute to assign.
    __slots__ = ()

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
            if not position.is_legal(move):
                raise ValueError(f"transcript move {n}, {move}, {_transcript_fault(position, move, passed)}")
            position = position.play(move)
        return position

    # --- the rules ----------------------------------------------------------
    # legal_moves, is_legal, play, must_pass, pass_turn, is_over, winner and
    # the counts are PositionCore's.

    def flips(self, move: Move | tuple[int, int] | str) -> tuple[Move, ...]:
        """The discs `move` would turn over, in row-major order; () when it is not a legal move."""
        cell = as_move(move).cell
        if (self.black | self.white) >> cell & 1:
            return ()
        own, opp = (self.black, self.white) if self.turn == BLACK else (self.white, self.black)
        mask = _core.flip_mask(own, opp, cell)
        return tuple(MOVES[c] for c in range(64) if mask >> c & 1)

    def margin(self) -> int:
        """Black's discs less white's; once the game is over, its result, the empty squares counted for the winner."""
        black, white = self.black_count, self.white_count
        return score.final_margin(black, white) if self.is_over() else black - white

    # --- history ------------------------------------------------------------
    # root() and plies are PositionCore's.

    @property
    def moves(self) -> tuple[Move, ...]:
        """The moves played since root(), without passes, as a transcript writes them."""
        return tuple(m for m in self.plies if m is not None)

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

        plies = self.plies
        last = plies[-1] if plies else None
        return board(self, lastmove=last)

    # --- value semantics ----------------------------------------------------
    # Equality and the hash are PositionCore's, by the discs and the turn.

    def __reduce__(self) -> tuple[object, ...]:
        root = self.root()
        return (_make, (self.black, self.white, self.turn, None if root is self else root, self.plies))

    # --- what PositionCore hands back: other move forms and refusals --------

    def _play_other(self, move: object) -> "Position":
        """play() of a move given other than as a legal (column, row) tuple of ints: read it, or refuse it."""
        if move is None:
            raise WrongTypeError("no move given; a forced pass is played with pass_turn()")
        legal = as_move(move)
        if not self.is_legal(legal):
            raise ValueError(self._refusal(legal))
        return self.play(legal)

    def _is_legal_other(self, move: object) -> bool:
        return self.is_legal(as_move(move))

    def _refuse_pass(self) -> "Position":
        side = SIDE_NAMES[self.turn]
        if self.is_over():
            raise ValueError(f"{side} cannot pass: the game is over")
        raise ValueError(f"{side} cannot pass: {side} has legal moves ({_names(self.legal_moves())})")

    def _refusal(self, move: Move) -> str:
        side = SIDE_NAMES[self.turn]
        if self.is_over():
            return f"{move} cannot be played: the game is over"
        if self.must_pass():
            return f"{move} cannot be played: {side} has no legal move and must pass (pass_turn())"
        if (self.black | self.white) >> move.cell & 1:
            return f"{move} is not a legal move for {side}: the cell is taken"
        return f"{move} is not a legal move for {side}: it turns no disc over"


_core.bind_position(Position, MOVES)


def _make(black: int, white: int, turn: int, root: Position | None, plies: tuple[Move | None, ...]) -> Position:
    """The position with these masks and no history, or the one `plies` lead to from `root` (as pickles hold it)."""
    if root is None:
        return cast(Position, _core.position_at(black, white, turn))  # made as the bound class
    position = root
    for ply in plies:
        position = position.pass_turn() if ply is None else position.play(ply)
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
