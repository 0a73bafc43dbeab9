#!/usr/bin/env bash
# Installs everything flipstone needs on a Debian machine and leaves a ready
# python3.14 venv in .venv. Safe to run again: each step is skipped once done.
#
# FLIPSTONE_PYTHON=/path/to/python3.14: use that CPython 3.14 (with its
# headers) and never run apt; missing build tools are then an error.
# FLIPSTONE_DEBUG_PYTHON=1: also install the debug interpreter python3.14d
# (for scripts/debugtest.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
venv="$root/.venv"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The Debian archive this machine already uses, read from its own apt config.
debian_uri() {
  local uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    uri=$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) if ($i !~ /security/) {print $i; exit}}' "$f")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '/^deb / && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian source found in apt's configuration" >&2; exit 1; }
  echo "$uri"
}

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    as_root apt-get -o Acquire::Check-Valid-Until=false update -qq
    apt_updated=1
  fi
}

own_python=${FLIPSTONE_PYTHON:-}
py=${own_python:-/usr/bin/python3.14}  # by default not a version-manager shim of the same name

# Ready means: headers for building, and a pip wheel new enough for ensurepip.
have_python314() {
  [ -x "$py" ] && "$py" - <<'PY' 2>/dev/null
import glob, os, sys, sysconfig
headers = os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
wheels = glob.glob("/usr/share/python-wheels/pip-*.whl")
new_pip = any(int(os.path.basename(w).split("-")[1].split(".")[0]) >= 25 for w in wheels)
sys.exit(0 if headers and (new_pip or not wheels) else 1)
PY
}

# CPython 3.14 comes from Debian unstable, and installing it there moves more
# than the interpreter: say what before doing it.
install_from_unstable() {
  cat <<MSG
setup: installing $* from Debian unstable. This writes
setup:   /etc/apt/sources.list.d/sid.sources (the unstable suite) and
setup:   /etc/apt/preferences.d/sid-pin (pinned low: nothing is upgraded from it unasked),
setup: but these packages need unstable's C library, so apt also upgrades it and
setup: its neighbours (libc6, libstdc++6, dpkg, base-files and what depends on them)
setup: to unstable's versions. To use a CPython 3.14 you already have instead, run
setup: with FLIPSTONE_PYTHON=/path/to/python3.14 (apt is then not used at all).
MSG
  local uri
  uri=$(debian_uri)
  as_root tee /etc/apt/sources.list.d/sid.sources >/dev/null <<SRC
Types: deb
URIs: $uri
Suites: sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  as_root tee /etc/apt/preferences.d/sid-pin >/dev/null <<PIN
Package: *
Pin: release n=sid
Pin-Priority: 100
PIN
  apt_update
  # On an older release dpkg can unpack a renamed library before removing the
  # old one and stop half way; letting apt finish the transaction mends it.
  if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -t sid "$@"; then
    echo "setup: the apt error above is the install stopping half way, as it does on older releases; finishing it with apt-get -f install"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q -t sid
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -t sid "$@"
  fi
}

if [ -n "$own_python" ]; then
  ready=$("$py" - <<'PY' 2>/dev/null || true
import os, sys, sysconfig
import ensurepip, venv
headers = os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
print(sys.implementation.name == "cpython" and sys.version_info[:2] == (3, 14) and headers)
PY
)
  [ "$ready" = True ] || { echo "setup: FLIPSTONE_PYTHON=$py is not a CPython 3.14 with its headers and venv" >&2; exit 1; }
elif ! have_python314; then
  # python3-pip-whl too: an older release's pip wheel cannot bootstrap a 3.14 venv.
  install_from_unstable python3.14 python3.14-dev python3.14-venv python3-pip-whl
fi
if [ -n "${FLIPSTONE_DEBUG_PYTHON:-}" ] && [ ! -x /usr/bin/python3.14d ]; then
  [ -z "$own_python" ] || { echo "setup: FLIPSTONE_DEBUG_PYTHON needs apt, which FLIPSTONE_PYTHON rules out" >&2; exit 1; }
  install_from_unstable python3.14-dbg libpython3.14-dbg
fi

# C++ tools: GoogleTest for the engine tests, valgrind for the leak check,
# rsvg-convert to render the board pictures in tests; cmake and ninja only if missing.
need=()
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
if [ "${#need[@]}" -gt 0 ]; then
  [ -z "$own_python" ] || { echo "setup: missing ${need[*]} (not installed: FLIPSTONE_PYTHON rules out apt)" >&2; exit 1; }
  echo "setup: installing ${need[*]}"
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

# The development tools of pyproject.toml's dependency groups, reinstalled
# only when that file changes or the venv was made from another interpreter.
project="$root/pyproject.toml"
stamp="$venv/.pyproject.sha"
want=$(sha256sum "$project" | cut -d' ' -f1)
base=$(sed -n 's/^executable = //p' "$venv/pyvenv.cfg" 2>/dev/null || true)
if [ -x "$venv/bin/python" ] && [ "$(readlink -f "$base")" != "$(readlink -f "$py")" ]; then
  echo "setup: $venv was made from ${base:-another interpreter}; making it again from $py"
  "$py" -m venv --clear "$venv"
  rm -f "$stamp"
fi
if [ ! -x "$venv/bin/python" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "setup: preparing $venv"
  [ -x "$venv/bin/python" ] || "$py" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
  "$venv/bin/python" -m pip install -q --group "$project:dev"
  echo "$want" > "$stamp"
fi
