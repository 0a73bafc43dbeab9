"""Set-up with stubs of apt-get, apt, dpkg, dpkg-query and sudo first on the
path, which fail and leave a mark if anything calls them: pointed at a CPython
3.14 the user already has (FLIPSTONE_PYTHON) it never runs apt; with
everything in place it prints nothing; and a failing step (apt, pip) ends
it with that step's output alone and one line naming the step."""

import os
import re
import tomllib
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
STUBBED = ["apt-get", "apt", "dpkg", "dpkg-query", "sudo"]


def stub(path, body):
    path.write_text(f"#!/bin/sh\n{body}\n")
    path.chmod(0o755)


def run_setup(tmp_path, python=None, stubs_for=STUBBED, root=ROOT, need=None):
    """Runs `root`'s set-up with failing stubs for `stubs_for`; the real
    dpkg-query answers unless it is stubbed, so set-up sees the machine as it is."""
    stubs = tmp_path / "bin"
    stubs.mkdir(exist_ok=True)
    for name in stubs_for:
        if not (stubs / name).exists():
            stub(stubs / name, f'echo "{name} $*" >> "{tmp_path}/called"\necho "{name}: no network" >&2\nexit 1')
    env = dict(os.environ, PATH=f"{stubs}{os.pathsep}{os.environ['PATH']}")
    env.pop("FLIPSTONE_PYTHON", None)
    env.pop("FLIPSTONE_DEBUG_PYTHON", None)
    if python is not None:
        env["FLIPSTONE_PYTHON"] = python
    out = subprocess.run(["bash", str(root / "scripts" / "setup.sh"), *([need] if need else [])], env=env,
                         capture_output=True, text=True, timeout=300)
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


def test_the_main_command_needs_none_of_the_tests_programs(tmp_path):
    # dpkg-query stubbed: the tests' packages look missing, and set-up for the main command does not ask.
    out, called = run_setup(tmp_path, need="run")
    assert (out.returncode, out.stderr, called) == (0, "", "")


def test_a_failing_apt_shows_its_output_and_one_line_naming_the_step(tmp_path):
    # dpkg-query stubbed too: every package the tests use looks missing.
    out, called = run_setup(tmp_path)
    lines = out.stderr.strip().splitlines()
    assert out.returncode == 1
    assert lines[0] == "setup: installing librsvg2-bin grhino"
    assert "apt-get: no network" in lines[1:-1]
    assert lines[-1] == "setup: apt-get update failed; check the network and apt's sources"
    assert called.splitlines()[-1] == "apt-get -o Acquire::Check-Valid-Until=false update -q"


def test_an_install_that_stops_half_way_is_finished_without_a_word_of_apt(tmp_path):
    # The first install fails as dpkg does when it stops half way; apt -f install mends it.
    (tmp_path / "bin").mkdir()
    stub(tmp_path / "bin" / "apt-get", f"""echo "apt-get $*" >> "{tmp_path}/called"
case "$*" in *"install -y"*) if [ ! -e "{tmp_path}/stopped" ]; then touch "{tmp_path}/stopped"
  echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2; exit 1; fi;; esac""")
    stub(tmp_path / "bin" / "sudo", 'exec "$@"')
    out, called = run_setup(tmp_path)
    assert (out.returncode, out.stdout) == (0, "")
    assert out.stderr == "setup: installing librsvg2-bin grhino\n"
    apt = [c.split(" -y")[0] for c in called.splitlines() if c.startswith("apt-get")]
    assert apt[1:] == ["apt-get install", "apt-get -f install", "apt-get install"]


def test_a_failing_step_shows_its_own_output_not_the_steps_before(tmp_path):
    # apt succeeds, loudly; then the venv's pip fails. A copy of the tree
    # whose .venv python is a failing stub keeps the real .venv out of it.
    root = tmp_path / "tree"
    (root / "scripts").mkdir(parents=True)
    (root / "scripts" / "setup.sh").write_text((ROOT / "scripts" / "setup.sh").read_text())
    for name in ["pyproject.toml", "dev.lock"]:
        (root / name).write_text((ROOT / name).read_text())
    (root / ".venv" / "bin").mkdir(parents=True)
    (root / ".venv" / "pyvenv.cfg").write_text("executable = /usr/bin/python3.14\n")
    stub(root / ".venv" / "bin" / "python", 'echo "pip: no network" >&2\nexit 1')
    (tmp_path / "bin").mkdir()
    for name in ["apt-get", "apt", "dpkg"]:
        stub(tmp_path / "bin" / name, f'echo "{name}: unpacking"')
    stub(tmp_path / "bin" / "sudo", 'exec "$@"')
    out, _ = run_setup(tmp_path, root=root)
    lines = out.stderr.strip().splitlines()
    assert out.returncode == 1
    assert lines[-2:] == ["pip: no network",
                          "setup: preparing .venv failed; check the network, the dependency groups of pyproject.toml and dev.lock"]
    assert "unpacking" not in out.stderr


def test_the_lock_pins_every_development_tool():
    # A tool added to a group without refreshing the lock would install at whatever is newest.
    groups = tomllib.loads((ROOT / "pyproject.toml").read_text())["dependency-groups"]
    wanted = {re.split(r"[\[<>=!~; ]", r, maxsplit=1)[0] for g in groups.values() for r in g if isinstance(r, str)}
    locked = dict(line.split("==") for line in (ROOT / "dev.lock").read_text().splitlines() if "==" in line)
    normal = {re.sub(r"[-_.]+", "-", name).lower() for name in locked}
    assert {re.sub(r"[-_.]+", "-", name).lower() for name in wanted} - normal == set()
    assert "pip" in locked
