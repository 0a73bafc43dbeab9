"""How the package refuses a value.

A bad value (a move off the board, seven rows) is a ValueError. A value of
the wrong type (a float coordinate, a set where order matters) is a
`WrongTypeError`: a TypeError, as Python's own functions raise, that is also
a ValueError, so that ``except ValueError`` catches every refusal.

>>> issubclass(WrongTypeError, TypeError) and issubclass(WrongTypeError, ValueError)
True
"""


class WrongTypeError(TypeError, ValueError):
    """A value of the wrong type: a TypeError, and a ValueError like every other refusal of the package."""
