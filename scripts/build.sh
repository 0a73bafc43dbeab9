#!/usr/bin/env bash
# Set-up, then an incremental build of the engine, the module and the C++
# tests into build/dev (or $FLIPSTONE_BUILD_DIR). Extra arguments go to cmake's
# configure step, e.g. -DFLIPSTONE_SANITIZE=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${FLIPSTONE_BUILD_DIR:-$root/build/dev}
py="$root/.venv/bin/python"
if [ ! -f "$build/build.ninja" ] || [ "$#" -gt 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DFLIPSTONE_TESTS=ON \
    -DPython_EXECUTABLE="$py" -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" "$@" >/dev/null
fi
cmake --build "$build"

# The venv sees the development build and the package sources, so that
# .venv/bin/python can import flipstone without PYTHONPATH.
if [ "$build" = "$root/build/dev" ]; then
  site=$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
  printf '%s\n%s\n' "$build" "$root/python" > "$site/flipstone-dev.pth"
fi
