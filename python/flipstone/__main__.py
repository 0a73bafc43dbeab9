"""Command line: `flipstone [analyse] [BOARD ...]`, `flipstone play`, `flipstone review TRANSCRIPT`."""

import argparse
import importlib
import sys
from collections.abc import Sequence
from types import ModuleType
from typing import Final

from flipstone import __version__

from .cli_args import one_line

# Each command is a module of this package with register(commands), which adds
# its parser, and run(args) -> int, which carries it out.
COMMANDS: Final = {
    "analyse": "cli_analyse",
    "play": "cli_play",
    "review": "cli_review",
    "batch": "cli_batch",
}
DEFAULT_COMMAND: Final = "analyse"


def _modules() -> dict[str, ModuleType]:
    return {name: importlib.import_module(f".{module}", __package__) for name, module in COMMANDS.items()}


def _parser(modules: dict[str, ModuleType]) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="flipstone",
        description="Reversi from the command line. Without a command, the arguments "
        f"are those of '{DEFAULT_COMMAND}': 'flipstone [BOARD ...] [options]'.",
        epilog="'flipstone COMMAND --help' shows a command's options.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", title="commands")
    for module in modules.values():
        module.register(commands)
    return parser


def _with_command(argv: Sequence[str], names: Sequence[str]) -> list[str]:
    # Bare 'flipstone [BOARD ...] [options]' is the default command; the top
    # level keeps only its own help and version.
    words = list(argv)
    if words[:1] and (words[0] in names or words[0] in ("-h", "--help", "--version")):
        return words
    return [DEFAULT_COMMAND, *words]


def main(argv: Sequence[str] | None = None) -> int:
    modules = _modules()
    parser = _parser(modules)
    args = parser.parse_args(_with_command(sys.argv[1:] if argv is None else argv, list(modules)))
    try:
        status: int = modules[args.command].run(args)
    except ValueError as error:
        parser.exit(2, f"{parser.prog}: error: {one_line(error)}\n")
    except MemoryError:
        parser.exit(1, f"{parser.prog}: error: out of memory\n")
    except KeyboardInterrupt:
        return 130
    return status


if __name__ == "__main__":
    sys.exit(main())
