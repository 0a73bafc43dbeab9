"""Records that cannot be read, and the three ways a reader deals with them: raise, skip, or yield in place.

A record file of a million games should not end at its first bad one; a
reader that takes `errors` gives every good game and reports each bad record
where it stood.
"""

from collections.abc import Iterator
from dataclasses import dataclass
from typing import Final, Literal

type Errors = Literal["raise", "skip", "yield"]
ERRORS: Final = ("raise", "skip", "yield")


@dataclass(frozen=True, slots=True)
class BadRecord:
    """A record that could not be read, in the place of its game: its number from 1 and the fault."""

    number: int
    fault: str

    def __str__(self) -> str:
        return self.fault


def check_errors(errors: object) -> None:
    if errors not in ERRORS:
        raise ValueError(f"errors must be one of {', '.join(map(repr, ERRORS))}, not {errors!r}")


class Reported[T]:
    """The games of `items`, each BadRecord raised as a ValueError in its place or skipped.

    A raise does not end the iteration: next() goes on with the next record.
    """

    def __init__(self, items: Iterator[T | BadRecord], skip: bool) -> None:
        self._items = items
        self._skip = skip

    def __iter__(self) -> "Reported[T]":
        return self

    def __next__(self) -> T:
        for item in self._items:
            if not isinstance(item, BadRecord):
                return item
            if not self._skip:
                raise ValueError(item.fault)
        raise StopIteration
