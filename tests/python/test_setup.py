"""Set-up pointed at a CPython 3.14 the user already has (FLIPSTONE_PYTHON)
never runs apt: stubs of apt-get, apt, dpkg and sudo first on the path fail
and leave a mark if anything calls them."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
STUBBED = ["apt-get", "apt", "dpkg", "sudo"]


def run_setup(tmp_path, python):
    stubs = tmp_path / "bin"
    stubs.mkdir()
    for name in STUBBED:
        stub = stubs / name
        stub.write_text(f'#!/bin/sh\necho "{name} $*" >> "{tmp_path}/called"\nexit 1\n')
        stub.chmod(0o755)
    env = dict(os.environ, PATH=f"{stubs}{os.pathsep}{os.environ['PATH']}", FLIPSTONE_PYTHON=python)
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
