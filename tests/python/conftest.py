import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


import pytest  # noqa: E402

from terminal import Terminal  # noqa: E402


@pytest.fixture
def terminal():
    """Starts `flipstone ARGS...` on a pseudo-terminal of its own: terminal(*args) -> Terminal."""
    opened = []

    def start(*args):
        opened.append(Terminal(*args))
        return opened[-1]

    yield start
    for t in opened:  # a command a test left running ends with it
        if t.process.poll() is None:
            t.process.kill()
        t.process.wait()
