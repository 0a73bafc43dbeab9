#!/usr/bin/env bash
# Set-up, build, then every test: the C++ tests with ctest and the Python
# tests with pytest against the freshly built module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FLIPSTONE_BUILD_DIR:-$root/build/dev}
bash "$root/scripts/build.sh"

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
PYTHONPATH="$build:$root/python${PYTHONPATH:+:$PYTHONPATH}" \
  "$root/.venv/bin/python" -m pytest "$root/tests/python" -q "$@"
