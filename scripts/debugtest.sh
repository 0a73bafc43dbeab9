#!/usr/bin/env bash
# The Python tests under CPython's debug build, python3.14d: its checks of
# reference counts, object memory and the thread state watch every call the
# tests make into the module. The module is built for that interpreter in
# build/dbg (or $FLIPSTONE_DBG_BUILD_DIR) and the tests run from its own venv,
# .venv-dbg. numpy has no wheels for the debug build, so the numpy tests skip
# there. To keep this to a few minutes on two cores, the property tests run
# 100 examples each, and the differential test, the solves checked against
# the pure-Python exhaustive solver and the wheel test are left to the normal
# run: they spend their time in the pure-Python reference engines and in
# packaging, not in the module; so do the type checks, which read source
# only. Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FLIPSTONE_DBG_BUILD_DIR:-$root/build/dbg}
venv="$root/.venv-dbg"
dpy=/usr/bin/python3.14d
cd "$root"

bash "$root/scripts/setup.sh" debug

# The test group of pyproject.toml without numpy, what needs it and the notebook
# tools (their compiled parts would be built from source for the debug interpreter),
# at dev.lock's versions, reinstalled when either file changes.
project="$root/pyproject.toml"
lock="$root/dev.lock"
stamp="$venv/.flipstone-test.sha"
want=$(cat "$project" "$lock" | sha256sum | cut -d' ' -f1)
if [ ! -x "$venv/bin/python" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "debugtest: preparing $venv"
  [ -x "$venv/bin/python" ] || "$dpy" -m venv "$venv"
  mapfile -t deps < <("$dpy" - "$project" <<'PY'
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    group = tomllib.load(f)["dependency-groups"]["test"]
print("\n".join(d for d in group if isinstance(d, str) and not d.startswith(("numpy", "nbconvert", "nbformat", "ipykernel", "gymnasium", "pettingzoo"))))
PY
)
  # The debug build warns of every file that pip leaves open.
  PYTHONWARNINGS=ignore "$venv/bin/python" -m pip install -q "$(grep '^pip==' "$lock")"
  PYTHONWARNINGS=ignore "$venv/bin/python" -m pip install -q -c "$lock" "${deps[@]}"
  echo "$want" > "$stamp"
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$dpy" \
    -Dpybind11_DIR="$("$root/.venv/bin/python" -m pybind11 --cmakedir)" >/dev/null
fi
cmake --build "$build"

FLIPSTONE_SKIP_WHEEL=1 FLIPSTONE_FUZZ_EXAMPLES=${FLIPSTONE_FUZZ_EXAMPLES:-100} PYTHONPATH="$build:$root/python" \
  "$venv/bin/python" -m pytest tests/python -q -p no:cacheprovider \
    --deselect tests/python/test_differential.py --deselect tests/python/test_typing.py \
    --deselect tests/python/test_search.py::test_to_the_end_the_value_is_the_exact_result "$@"
