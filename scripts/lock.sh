#!/usr/bin/env bash
# Resolves the development tools afresh and rewrites dev.lock, the versions
# set-up installs. Run it on purpose, to take newer tools (CONTRIBUTING.md
# says when), then run the tests and commit the lock with what it changed.
# A CPython 3.14 other than /usr/bin/python3.14: FLIPSTONE_PYTHON=/path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
py=${FLIPSTONE_PYTHON:-/usr/bin/python3.14}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$py" -m venv "$work/venv"
# The lock records pip too: set-up installs it first, then the rest with it.
"$work/venv/bin/python" -m pip install -q --upgrade pip
"$work/venv/bin/python" -m pip install -q --group "$root/pyproject.toml:dev"
{
  echo "# The development tools' exact versions, installed by scripts/setup.sh."
  echo "# Written by scripts/lock.sh from pyproject.toml's dependency groups; do not edit."
  "$work/venv/bin/python" -m pip freeze --all | LC_ALL=C sort -f
} >"$root/dev.lock"
echo "lock: wrote $root/dev.lock ($(grep -c '==' "$root/dev.lock") packages)"
