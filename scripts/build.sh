#!/usr/bin/env bash
# Set-up, then an incremental build of the engine, the module and the C++
# tests into build/dev (or $FLIPSTONE_BUILD_DIR). Extra arguments go to cmake's
# configure step, e.g. -DFLIPSTONE_SANITIZE=ON. FLIPSTONE_NEED says what
# set-up installs (scripts/setup.sh; the tests' set by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" "${FLIPSTONE_NEED:-test}"

build=${FLIPSTONE_BUILD_DIR:-$root/build/dev}
py="$root/.venv/bin/python"
# One line on standard error when there is work to do, nothing otherwise; the
# compiler's output is kept in $build/build.log and shown whole on failure.
say() { echo "build: $*" >&2; }
failed() {
  cat "$build/build.log" >&2
  say "$1 failed (the output above is in $build/build.log)"
  exit 1
}
# The C++ tests and benchmarks need GoogleTest, which set-up for the main
# command does not install; a tree configured without them is configured
# again once a command needs them.
tests=ON what=" and the C++ tests"
[ "${FLIPSTONE_NEED:-test}" != run ] || tests=OFF what=""
if [ ! -f "$build/build.ninja" ] || [ "$#" -gt 0 ] ||
  { [ "$tests" = ON ] && ! grep -q '^FLIPSTONE_TESTS:BOOL=ON$' "$build/CMakeCache.txt"; }; then
  say "configuring ${build#"$root"/}"
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja -DFLIPSTONE_TESTS="$tests" \
    -DPython_EXECUTABLE="$py" -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" "$@" >"$build/build.log" 2>&1 ||
    failed "configuring ${build#"$root"/}"
fi
# The step line goes out at the first compile or link, so a build with
# nothing to do says nothing (a dry run cannot tell: the globbed test sources
# are always re-checked first).
announce() {
  if grep -q -m1 -e "Building CXX" -e "Linking CXX"; then
    say "building the engine, its extensions${what} in ${build#"$root"/}"
    cat >/dev/null
  fi
}
set +o pipefail
cmake --build "$build" 2>&1 | tee "$build/build.log" | announce
status=${PIPESTATUS[0]}
set -o pipefail
[ "$status" -eq 0 ] || failed "building ${build#"$root"/}"

# The venv sees the development build and the package sources, so that
# .venv/bin/python can import flipstone without PYTHONPATH.
if [ "$build" = "$root/build/dev" ]; then
  site=$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
  printf '%s\n%s\n' "$build" "$root/python" > "$site/flipstone-dev.pth"
fi
