"""A command run on a real pseudo-terminal, as a person runs it: its output as it comes, lines and keys typed into it."""

import fcntl
import os
import pty
import select
import subprocess
import sys
import time
import termios

WAIT = 60.0


class Terminal:
    """The command on a pseudo-terminal: what it prints, read as it comes, and lines typed into it."""

    def __init__(self, *args):
        self.master, slave = pty.openpty()
        # Its own session with the terminal as its controlling terminal, as in a
        # user's terminal window: Ctrl-C typed there reaches it as SIGINT.
        self.process = subprocess.Popen(
            [sys.executable, "-m", "flipstone", *args],
            stdin=slave,
            stdout=slave,
            stderr=slave,
            close_fds=True,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
        )
        os.close(slave)
        self.seen = ""  # everything printed so far
        self.read_to = 0  # what expect() has already matched

    def expect(self, *patterns):
        """The first match of any pattern in output not yet matched, waiting for more output as needed."""
        deadline = time.monotonic() + WAIT
        while True:
            found = [(m.start(), i, m) for i, p in enumerate(patterns) if (m := p.search(self.seen, self.read_to))]
            if found:
                _, index, match = min(found, key=lambda f: (f[0], f[1]))
                self.read_to = match.end()
                return index, match
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if not ready:
                raise AssertionError(f"no {[p.pattern for p in patterns]} in:\n{self.seen[self.read_to:]}")
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the command has ended and closed the terminal
                chunk = b""
            if not chunk:
                raise AssertionError(f"ended without {[p.pattern for p in patterns]}:\n{self.seen[self.read_to:]}")
            self.seen += chunk.decode().replace("\r\n", "\n")

    def type(self, line):
        os.write(self.master, line.encode() + b"\n")

    def close(self):
        status = self.process.wait(timeout=WAIT)
        os.close(self.master)
        return status
