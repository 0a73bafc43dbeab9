"""The weights file's place: checked before a run spends its hours, written whole or not at all."""

import os
import stat
from pathlib import Path

__all__ = ["folder_fault", "writable_fault", "write_atomically"]


def writable_fault(path: Path) -> str | None:
    """Why a file cannot be written at `path`, or None when it can be as far as can be known without writing it."""
    if path.is_dir():
        return "is a directory"
    folder = path.parent
    if not folder.is_dir():
        return f"no directory {folder}"
    if path.exists() and not stat.S_ISREG(path.stat().st_mode):
        # A device or a pipe takes no weights file back: /dev/full fails at the write, /dev/null keeps nothing.
        return "is not a regular file"
    if not os.access(path if path.exists() else folder, os.W_OK):
        return "cannot be written: permission denied"
    return None


def folder_fault(path: Path) -> str | None:
    """Why `path` cannot be a data folder, made if it is missing, or None when it can."""
    if path.exists() and not path.is_dir():
        return "is not a directory"
    try:
        path.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        return f"cannot be made ({e.strerror})"
    return None if os.access(path, os.W_OK) else "cannot be written: permission denied"


def write_atomically(path: Path, data: bytes) -> None:
    """Writes `data` to `path` through a file beside it, so a failed write leaves whatever `path` held."""
    partial = path.with_name(path.name + ".partial")
    try:
        partial.write_bytes(data)
        os.replace(partial, path)
    finally:
        partial.unlink(missing_ok=True)
