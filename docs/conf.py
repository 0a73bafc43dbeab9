"""Sphinx configuration of the reference site: MyST pages, the API from docstrings."""

import dataclasses
import importlib
import inspect
import sys
import typing

import flipstone

project = "flipstone"
release = flipstone.__version__
version = release
copyright = "the flipstone authors"

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.autosummary"]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build"]
myst_heading_anchors = 3

autodoc_member_order = "bysource"
autodoc_typehints = "signature"
autodoc_typehints_format = "short"
autodoc_preserve_defaults = True

html_theme = "alabaster"
html_static_path = ["_static"]
# Wide code blocks and tables scroll rather than run past the page.
html_css_files = ["wrap.css"]
html_title = f"flipstone {release}"


def _outside_the_project(top: str) -> bool:
    if top in sys.stdlib_module_names:
        return True
    try:
        importlib.import_module(top)
    except ImportError:
        return False
    return True


def _lookup(target: str) -> object:
    # The longest module prefix first: a package may re-export a function
    # under its module's name.
    parts = target.split(".")
    for split in range(len(parts), 0, -1):
        try:
            found: object = importlib.import_module(".".join(parts[:split]))
        except ImportError:
            continue
        for part in parts[split:]:
            found = getattr(found, part)
        return found
    raise ImportError(target)


def _shown_as_text(target: str) -> bool:
    target = target.lstrip("~")
    top = target.split(".", 1)[0]
    if top not in ("flipstone", "_flipstone"):
        return _outside_the_project(top)
    # A private helper type or a type alias in a signature has no entry of its
    # own; any other name of ours that is not documented is an error.
    try:
        found = _lookup(target)
    except (ImportError, AttributeError):
        return False
    if any(part.startswith("_") for part in target.split(".")[1:]):
        return True
    return isinstance(found, typing.TypeAliasType) or not (
        inspect.isclass(found) or inspect.isroutine(found) or inspect.ismodule(found)
    )


def _plain_names(app, env, node, contnode):
    # No inventories of other projects are fetched (the build runs offline), so
    # a name from the standard library or a dependency is shown as text.
    if node.get("refdomain") == "py" and _shown_as_text(node.get("reftarget", "")):
        return contnode
    return None


def _factory_defaults(app, what, name, obj, options, signature, return_annotation):
    # A dataclass field's default factory shows as "<factory>", which is no
    # Python and breaks the parsing of the whole signature: show the call.
    if signature is None or "<factory>" not in signature or not dataclasses.is_dataclass(obj):
        return None
    for field in dataclasses.fields(obj):
        if field.init and field.default_factory is not dataclasses.MISSING:
            call = f"{getattr(field.default_factory, '__qualname__', 'factory')}()"
            signature = signature.replace("<factory>", call, 1)
    return signature, return_annotation


def setup(app):
    app.connect("missing-reference", _plain_names)
    app.connect("autodoc-process-signature", _factory_defaults)
