"""The `>>>` examples of every module of the package and of every docs page hold.

Modules are found by walking the package and pages by listing docs/, so a new
one is covered without a line here.
"""

import doctest
import importlib
import pkgutil
import re
from pathlib import Path

import pytest

import flipstone

DOCS = Path(__file__).resolve().parents[2] / "docs"
FLAGS = doctest.ELLIPSIS
OURS = ("flipstone", "_flipstone")
# A fenced block whose first line is an example; its closing fence is not output.
FENCE = re.compile(r"^```[^\n]*\n(>>> .*?)^```", re.S | re.M)


def package_modules() -> list[str]:
    found = pkgutil.walk_packages(flipstone.__path__, "flipstone.")
    return sorted({"flipstone"} | {module.name for module in found})


def skip_if_optional(missing: ModuleNotFoundError) -> None:
    # An optional extra that is not installed (numpy under the debug
    # interpreter, say), never a module of our own.
    if (missing.name or "").partition(".")[0] in OURS:
        raise missing
    pytest.skip(f"needs {missing.name}")


class Runner(doctest.DocTestRunner):
    def report_unexpected_exception(self, out, test, example, exc_info):
        if isinstance(exc_info[1], ModuleNotFoundError):
            skip_if_optional(exc_info[1])
        super().report_unexpected_exception(out, test, example, exc_info)


def run(tests: list[doctest.DocTest]) -> None:
    report: list[str] = []
    runner = Runner(optionflags=FLAGS)
    for test in tests:
        runner.run(test, out=report.append)
    assert runner.summarize(verbose=False).failed == 0, "".join(report)


@pytest.mark.parametrize("name", package_modules())
def test_module_examples(name):
    try:
        module = importlib.import_module(name)
    except ModuleNotFoundError as missing:
        skip_if_optional(missing)
    run(doctest.DocTestFinder().find(module))


@pytest.mark.parametrize("page", sorted(DOCS.glob("**/*.md")), ids=lambda page: str(page.relative_to(DOCS)))
def test_docs_page_examples(page):
    # One namespace a page, as its reader would carry names from block to block.
    text = page.read_text()
    parser = doctest.DocTestParser()
    examples = []
    for block in FENCE.finditer(text):
        offset = text.count("\n", 0, block.start(1))
        for example in parser.get_examples(block.group(1)):
            example.lineno += offset
            examples.append(example)
    run([doctest.DocTest(examples, {}, page.stem, str(page), 0, None)])
