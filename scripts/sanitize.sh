#!/usr/bin/env bash
# The C++ tests and the Python tests against a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/asan (or $FLIPSTONE_ASAN_BUILD_DIR).
# Fails on any sanitizer report, also one from a child process whose exit
# status a test does not look at: every report goes to a log file, and any
# log file fails the run. The type checks are left to the normal run: they
# read source only. Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FLIPSTONE_ASAN_BUILD_DIR:-$root/build/asan}
py="$root/.venv/bin/python"
cd "$root"

FLIPSTONE_BUILD_DIR="$build" bash "$root/scripts/build.sh" \
  -DFLIPSTONE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

logs="$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
common="log_path=$logs/report:log_exe_name=1"
# Leak detection stays on for the C++ tests: every allocation there is ours.
ASAN_OPTIONS="$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?

# The interpreter is not instrumented, so the ASan runtime must be loaded
# before it, and libstdc++ with it: the interpreter does not link libstdc++,
# and ASan's interceptor of C++ throws needs it at start-up (else the first
# exception aborts). The module pulls in libubsan itself. PYTHONMALLOC=malloc puts
# every Python object on ASan's heap, so an overrun of one is caught too.
# Leak detection is off: the interpreter keeps much of its memory to exit.
# Left out, with the reason:
# - tests marked address_limit lower RLIMIT_AS, and ASan reserves terabytes
#   of address space at start, so their children cannot even start;
# - the wheel test builds and installs an unsanitized wheel: slow, and it
#   tests packaging, not memory safety (FLIPSTONE_SKIP_WHEEL).
# The differential scenarios run at their default scale.
if [ "${status:-0}" -eq 0 ]; then
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libstdc++.so)" \
  PYTHONMALLOC=malloc \
  ASAN_OPTIONS="$common:detect_leaks=0:strict_string_checks=1" \
  UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1" \
  FLIPSTONE_SKIP_WHEEL=1 \
  PYTHONPATH="$build:$root/python" \
    "$py" -m pytest tests/python -q -p no:cacheprovider \
      -m "not address_limit" --deselect tests/python/test_typing.py \
      "$@" || status=$?
fi

if compgen -G "$logs/report*" >/dev/null; then
  echo "sanitizer reports:" >&2
  for f in "$logs"/report*; do
    echo "--- $f" >&2
    cat "$f" >&2
  done
  exit 1
fi
exit "${status:-0}"
