"""The package as users get it: the stub, and a wheel installed in a fresh venv.

FLIPSTONE_SKIP_WHEEL=1 skips the wheel test (it builds the engine again).
"""

import inspect
import math
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import typing
import zipfile
from pathlib import Path

import pytest

import _flipstone
import flipstone
from child import run_child
from flipstone import START

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "python" / "_flipstone-stubs" / "__init__.pyi"


def load_stub():
    namespace: dict = {}
    exec(compile(STUB.read_text(), str(STUB), "exec"), namespace)
    return namespace


def module_functions():
    return {name: obj for name, obj in vars(_flipstone).items() if callable(obj) and not name.startswith("_")}


def doc_parameters(function):
    # pybind11 puts "name(arg0: type, ...) -> type" on the first line of __doc__.
    first = function.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1 : first.rindex(")")]
    return re.findall(r"\barg\d+(?=:)", inside)


def test_stub_has_the_module_functions_positional_only():
    stub = load_stub()
    functions = module_functions()
    assert set(functions) == {"init", "minimax_moves"}
    for name, function in functions.items():
        parameters = list(inspect.signature(stub[name]).parameters.values())
        assert len(parameters) == len(doc_parameters(function)), name
        assert all(p.kind is inspect.Parameter.POSITIONAL_ONLY for p in parameters), name
        # The docstring after pybind11's signature line is the stub's docstring.
        assert function.__doc__.split("\n\n", 1)[1].strip() == stub[name].__doc__, name
    names = list(inspect.signature(stub["minimax_moves"]).parameters)
    assert names == ["board", "player", "depth", "alpha", "beta"]
    # Positional only for real: the module refuses the stub's names as keywords.
    arguments = dict(zip(names, (START, 1, 1, -math.inf, math.inf)))
    with pytest.raises(TypeError):
        _flipstone.minimax_moves(**arguments)
    _flipstone.minimax_moves(*arguments.values())


def test_stub_result_type_is_what_the_module_returns():
    stub = load_stub()
    assert inspect.signature(stub["init"]).return_annotation is None
    result_type = inspect.signature(stub["minimax_moves"]).return_annotation
    hints = typing.get_type_hints(result_type)
    assert hints == {"moves": list[tuple[int, int]], "val": float}
    result = _flipstone.minimax_moves(START, 1, 2, -math.inf, math.inf)
    assert list(result) == list(hints)
    assert type(result["moves"]) is list and result["moves"]
    assert all(type(m) is tuple and len(m) == 2 and all(type(v) is int for v in m) for m in result["moves"])
    assert type(result["val"]) is float


def test_the_package_re_exports_the_engine_and_its_names_resolve():
    assert flipstone.init is _flipstone.init and flipstone.minimax_moves is _flipstone.minimax_moves
    assert [name for name in flipstone.__all__ if not hasattr(flipstone, name)] == []
    with pytest.raises(TypeError):
        START[0][0] = 1  # the start position is the same for every caller


def readme_example():
    text = (ROOT / "README.md").read_text()
    code = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    # Each print line's comment is what it prints.
    expected = [line.split("  # ", 1)[1] for line in code.splitlines() if line.startswith("print(")]
    return code, expected


# Positions, the game searches (a depth-1 analysis takes leaf values) and the
# batches, then the specified engine by name.
WITHOUT_ENGINE = """
import sys, flipstone
p = flipstone.Position().play("f5")
flipstone.best_moves(p, 3), flipstone.analyse(p, 1, engine="classic"), flipstone.search(p, 4)
flipstone.Boards.start(4).playout(1)
print("_flipstone" in sys.modules, sys._is_gil_enabled())
flipstone.best_moves(p, 2, engine="minimax")
print("_flipstone" in sys.modules)
"""


def test_the_specified_engine_loads_only_when_it_is_used():
    first, second = run_child(WITHOUT_ENGINE).splitlines()
    assert first.split()[0] == "False" and second == "True"


@pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"), reason="needs a free-threaded build")
def test_a_free_threaded_interpreter_keeps_the_lock_off_until_the_engine_loads():
    assert run_child(WITHOUT_ENGINE).splitlines()[0] == "False False"


@pytest.mark.skipif(os.environ.get("FLIPSTONE_SKIP_WHEEL", "") not in ("", "0"), reason="FLIPSTONE_SKIP_WHEEL set")
def test_wheel_installs_into_a_fresh_venv_and_runs(tmp_path):
    def run(*command, **options):
        done = subprocess.run(command, capture_output=True, text=True, **options)
        assert done.returncode == 0, f"{command}\n{done.stdout}\n{done.stderr}"
        return done.stdout

    wheels = tmp_path / "wheels"
    build = [sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-deps", "--no-build-isolation", "-q"]
    run(*build, "-w", str(wheels), timeout=1800)
    (wheel,) = wheels.glob("flipstone-*.whl")
    names = zipfile.ZipFile(wheel).namelist()
    assert {"_flipstone-stubs/__init__.pyi", "flipstone/__init__.py", "flipstone/__main__.py", "flipstone/py.typed"} <= set(names)
    assert [n for n in names if re.fullmatch(r"_flipstone\..*\.so", n)], names
    assert [n for n in names if re.fullmatch(r"flipstone/_core\..*\.so", n)], names
    assert not [n for n in names if "__pycache__" in n or n.startswith(("tests/", "engine/"))], names

    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--without-pip", str(venv))
    python = venv / "bin" / "python"
    run(sys.executable, "-m", "pip", "--python", str(python), "install", "-q", "--no-deps", "--no-index", str(wheel))

    # Nothing from the source tree: another directory, no PYTHONPATH.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    where = {"cwd": tmp_path, "env": env, "timeout": 300}

    where_from = "import _flipstone, flipstone, flipstone._core as r; print(_flipstone.__file__, flipstone.__file__)"
    where_from += "; print(r.__file__)"
    found = run(str(python), "-c", where_from, **where)
    module_file, package_file, rules_file = map(Path, found.split())
    assert venv in module_file.parents and venv in package_file.parents
    assert rules_file.parent == package_file.parent
    game = "import flipstone; print(flipstone.Position.from_transcript('f5d6c3').legal_moves())"
    assert run(str(python), "-c", game, **where).startswith("(Move.parse(")
    assert (module_file.parent / "_flipstone-stubs" / "__init__.pyi").is_file()

    # One version: the package's, the installed metadata's and the wheel's name.
    versions = run(str(python), "-c", "import flipstone, importlib.metadata as m; "
                   "print(flipstone.__version__, m.version('flipstone'))", **where).split()
    assert versions == [wheel.name.split("-")[1]] * 2

    code, expected = readme_example()
    assert expected, "the README example prints nothing to compare"
    assert run(str(python), "-c", code, **where).splitlines() == expected

    out = run(str(venv / "bin" / "flipstone"), "--depth", "1", **where)
    assert "best moves: d3, c4, f5, e6\n" in out

    # Installed without extras, each optional part names the extra that brings what it lacks.
    for code, message in [("import flipstone; flipstone.Boards", "flipstone.Boards needs numpy: pip install 'flipstone[numpy]'"),
                          ("import flipstone.data", "flipstone.data needs numpy: pip install 'flipstone[numpy]'"),
                          ("import flipstone.training", "flipstone.training needs numpy: pip install 'flipstone[training]'"),
                          ("import flipstone.envs.gym", "flipstone.envs needs gymnasium: pip install 'flipstone[gym]'")]:
        done = subprocess.run([str(python), "-c", code], capture_output=True, text=True, **where)
        assert done.stderr.splitlines()[-1] == f"ModuleNotFoundError: {message}", done.stderr


def test_sdist_holds_every_tracked_source(tmp_path):
    # Whatever git tracks is what a build from the sdist may need.
    build_sdist = pytest.importorskip("scikit_build_core.build").build_sdist
    if shutil.which("git") is None:
        pytest.skip("git is not installed (bash scripts/setup.sh installs it)")
    tracked = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True)
    if tracked.returncode != 0:
        pytest.skip("not a git checkout")
    cwd = os.getcwd()
    os.chdir(ROOT)
    try:
        name = build_sdist(str(tmp_path))
    finally:
        os.chdir(cwd)
    with tarfile.open(tmp_path / name) as sdist:
        members = {m.split("/", 1)[1] for m in sdist.getnames() if "/" in m}
    missing = set(tracked.stdout.split()) - members
    assert not missing
