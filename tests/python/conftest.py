import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# A run started in the background by a shell without job control ignores
# Ctrl-C, and so would every child the tests start and then interrupt: the
# children hear it as a person's Ctrl-C at a terminal would be heard.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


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
