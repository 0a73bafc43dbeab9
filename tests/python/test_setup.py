"""Set-up with stubs of apt-get, apt, dpkg, dpkg-query and sudo first on the
path, which fail and leave a mark if anything calls them: pointed at a CPython
3.14 the user already has (FLIPSTONE_PYTHON) it never runs apt; with
everything in place it prints nothing; and a failing apt ends it with its
output and one line naming the step."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
STUBBED = ["apt-get", "apt", "dpkg", "dpkg-query", "sudo"]


def run_setup(tmp_path, python=None, stubs_for=STUBBED):
    """Runs set-up with failing stubs for `stubs_for`; the real dpkg-query
    answers unless it is stubbed, so set-up sees the machine as it is."""
    stubs = tmp_path / "bin"
    stubs.mkdir()
    for name in stubs_for:
        stub = stubs / name
        stub.write_text(f'#!/bin/sh\necho "{name} $*" >> "{tmp_path}/called"\necho "{name}: no network" >&2\nexit 1\n')
        stub.chmod(0o755)
    env = dict(os.environ, PATH=f"{stubs}{os.pathsep}{os.environ['PATH']}")
    env.pop("FLIPSTONE_PYTHON", None)
    env.pop("FLIPSTONE_DEBUG_PYTHON", None)
    if python is not None:
        env["FLIPSTONE_PYTHON"] = python
    out = subprocess.run(["bash", str(ROOT / "scripts" / "setup.sh")], env=env, capture_output=True, text=True,
                         timeout=300)
    called = (tmp_path / "called").read_text() if (tmp_path / "called").exists() else ""
    return out, called


def venv_base():
    cfg = (ROOT / ".venv" / "pyvenv.cfg").read_text()
    return next(line.split(" = ", 1)[1] for line in cfg.splitlines() if line.startswith("executable = "))


def test_an_existing_python_is_used_without_apt(tmp_path):
    out, called = run_setup(tmp_path, venv_base())
    assert (out.returncode, called) == (0, ""), out.stderr


@pytest.mark.parametrize("python", ["/nonexistent/python3.14", "/bin/true", "/bin/sh"])
def test_an_interpreter_that_will_not_do_is_refused_without_apt(tmp_path, python):
    out, called = run_setup(tmp_path, python)
    assert (out.returncode, called) == (1, "")
    assert out.stderr.strip() == f"setup: FLIPSTONE_PYTHON={python} is not a CPython 3.14 with its headers and venv"


def test_a_machine_with_everything_in_place_hears_nothing(tmp_path):
    out, called = run_setup(tmp_path, stubs_for=[n for n in STUBBED if n != "dpkg-query"])
    assert (out.returncode, out.stdout, out.stderr, called) == (0, "", "", "")


def test_a_failing_apt_shows_its_output_and_one_line_naming_the_step(tmp_path):
    # dpkg-query stubbed too: every package the tests use looks missing.
    out, called = run_setup(tmp_path)
    lines = out.stderr.strip().splitlines()
    assert out.returncode == 1
    assert lines[0].startswith("setup: installing libgtest-dev valgrind")
    assert "apt-get: no network" in lines[1:-1]
    assert lines[-1] == "setup: apt-get update failed; check the network and apt's sources"
    assert called.splitlines()[-1] == "apt-get -o Acquire::Check-Valid-Until=false update -q"
