"""The optional parts' third-party modules: a missing one names the extra that installs it."""

import importlib.util


def need(module: str, extra: str, part: str) -> None:
    """Raises ModuleNotFoundError naming `extra` when `module` is not installed."""
    if importlib.util.find_spec(module) is None:
        raise ModuleNotFoundError(f"{part} needs {module}: pip install 'flipstone[{extra}]'", name=module)
