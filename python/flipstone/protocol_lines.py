"""Lines of the text protocols (GTP, NBoard) read as bytes: bounded in length, decoded as UTF-8, control characters dropped.

    >>> import io
    >>> stream = io.BytesIO(b"name\\x00\\r\\nplay b \\xff\\nquit\\n")
    >>> read_line(stream)
    'name\\n'
    >>> read_line(stream)
    Traceback (most recent call last):
    ...
    flipstone.protocol_lines.LineFault: the line is not UTF-8 text
    >>> read_line(stream), read_line(stream)
    ('quit\\n', '')

Whatever a line holds costs only that line: a line that is not UTF-8, or
longer than MAX_LINE_BYTES (the rest of it is read and dropped, never held),
is a LineFault, and the next line reads as usual. Control characters other
than tab and line feed are dropped, as GTP asks of engines.
"""

from typing import BinaryIO, Final

__all__ = ["MAX_LINE_BYTES", "LineFault", "line_text", "read_line"]

#: The longest line taken, its end included: far beyond any command or answer (a whole game is a few kilobytes).
MAX_LINE_BYTES: Final = 1 << 20
# How much of a refused line is kept, so that an answer can echo its command's id.
_KEPT: Final = 64
_CONTROLS: Final = {code: None for code in (*range(32), 127) if chr(code) not in "\t\n"}


class LineFault(ValueError):
    """A line that cannot be taken as text; `start` is its first characters, with bad bytes replaced."""

    def __init__(self, reason: str, start: str) -> None:
        super().__init__(reason)
        self.start = start


def line_text(raw: bytes) -> str:
    """A line's bytes as text without control characters; LineFault if they are not UTF-8."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise LineFault("the line is not UTF-8 text", _start(raw)) from None
    return text.translate(_CONTROLS)


def read_line(stream: BinaryIO, limit: int = MAX_LINE_BYTES) -> str:
    """The next line of `stream` as text, its line feed kept ('' at the end); LineFault for a bad line, which is used up."""
    raw = stream.readline(limit + 1)
    if len(raw) > limit:
        rest = raw
        while rest and not rest.endswith(b"\n"):
            rest = stream.readline(limit)
        raise LineFault(f"the line is longer than {limit} bytes", _start(raw))
    return line_text(raw)


def _start(raw: bytes) -> str:
    return raw[:_KEPT].decode("utf-8", errors="replace").translate(_CONTROLS)
