"""Whether processes have ended, as /proc shows them; a zombie no one has reaped yet counts as ended."""

import os
import time


def living(pgid):
    """The processes of a process group that have not ended."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] not in "ZX":
            found.append(int(entry))
    return found


def ended(pid, group=False, within=5.0):
    """Whether a process (or its whole group) ends within `within` seconds."""
    stop = time.monotonic() + within
    while time.monotonic() < stop:
        if not (living(pid) if group else _alive(pid)):
            return True
        time.sleep(0.02)
    return False


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in "ZX"
    except FileNotFoundError:
        return False
