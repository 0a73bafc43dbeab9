"""The command line, `flipstone [COMMAND] ...`: one module of this package per command.

A command is a module ``flipstone.cli.<name>`` with ``HELP`` (one line),
``add_arguments(parser)`` and ``run(args) -> int`` (the exit status). Only the
module of the command that runs is imported, so each command starts without
the others' dependencies. Without a command the arguments are those of
``analyse``.

Exit statuses: 0 done; 1 some inputs refused, each with an error record
(``batch``); 2 could not run (a bad argument or input, unreadable input,
output that cannot be written), with one line on standard error saying why;
130 interrupted (Ctrl-C). When the reader of standard output goes away (``|
head -1``) the command stops at once, quietly, with 141 as a process ended by
SIGPIPE has.
"""

import argparse
import importlib
import importlib.util
import os
import sys
from collections.abc import Sequence
from types import ModuleType
from typing import Final

from .._version import __version__
from .args import one_line

DEFAULT_COMMAND: Final = "analyse"
# Every command this package may hold; a name whose module is not installed is left out.
_KNOWN: Final = ("analyse", "play", "review", "batch", "match", "gtp", "nboard")
#: The commands whose modules are installed, in the order the help lists them.
COMMANDS: Final = tuple(name for name in _KNOWN if importlib.util.find_spec(f"{__name__}.{name}") is not None)
_TOP_LEVEL: Final = ("-h", "--help", "--version")
#: The exit status of a command that could not run.
CANNOT_RUN: Final = 2
#: The exit status when standard output's reader has gone: 128 + SIGPIPE, as the shell reports a process it ended.
CLOSED_OUTPUT: Final = 141


def _module(name: str) -> ModuleType:
    return importlib.import_module(f"{__name__}.{name}")


def _with_command(words: list[str]) -> list[str]:
    # Bare 'flipstone [BOARD ...] [options]' is the default command; the top
    # level keeps only its own help and version.
    if words[:1] and (words[0] in COMMANDS or words[0] in _TOP_LEVEL):
        return words
    return [DEFAULT_COMMAND, *words]


def _parser(modules: dict[str, ModuleType]) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="flipstone",
        description="Reversi from the command line. Without a command, the arguments "
        f"are those of '{DEFAULT_COMMAND}': 'flipstone [BOARD ...] [options]'.",
        epilog="'flipstone COMMAND --help' shows a command's options.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", title="commands")
    for name, module in modules.items():
        # A command's add_arguments may give its parser a longer description.
        module.add_arguments(commands.add_parser(name, help=module.HELP, description=module.HELP))
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line with `argv` (default: this process's arguments); the exit status."""
    words = _with_command(list(sys.argv[1:] if argv is None else argv))
    # Every command's module for the top level's help, else only the one that runs.
    names = (words[0],) if words[0] in COMMANDS else COMMANDS
    modules = {name: _module(name) for name in names}
    parser = _parser(modules)
    args = parser.parse_args(words)
    try:
        status: int = modules[args.command].run(args)
        sys.stdout.flush()
    except BrokenPipeError:
        _drop_output()
        return CLOSED_OUTPUT
    except ValueError as error:
        parser.exit(CANNOT_RUN, f"{parser.prog}: error: {one_line(error)}\n")
    except OSError as error:
        # A file that cannot be read names itself; without a name it is the output (a full disk).
        _flush_or_drop()
        where = error.filename if error.filename is not None else "standard output"
        parser.exit(CANNOT_RUN, f"{parser.prog}: error: {where}: {error.strerror or one_line(error)}\n")
    except MemoryError:
        parser.exit(CANNOT_RUN, f"{parser.prog}: error: out of memory\n")
    except KeyboardInterrupt:
        return 130
    return status


def _flush_or_drop() -> None:
    try:
        sys.stdout.flush()
    except OSError:
        _drop_output()


def _drop_output() -> None:
    # What is still buffered for standard output would fail again at exit: let it go nowhere.
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass
