#!/usr/bin/env bash
# Installs everything flipstone needs on a Debian machine and leaves a ready
# python3.14 venv in .venv. Safe to run again: each step is skipped once done.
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

py=/usr/bin/python3.14  # not a version-manager shim of the same name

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

if ! have_python314; then
  echo "setup: installing CPython 3.14 from Debian unstable (pinned low)"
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
  # python3-pip-whl too: an older release's pip wheel cannot bootstrap a 3.14 venv.
  pkgs=(python3.14 python3.14-dev python3.14-venv python3-pip-whl)
  # On an older release dpkg can unpack a renamed library before removing the
  # old one and stop half way; letting apt finish the transaction mends it.
  if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -t sid "${pkgs[@]}"; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q -t sid
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -t sid "${pkgs[@]}"
  fi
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
  echo "setup: installing ${need[*]}"
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

# The development tools of pyproject.toml's dependency groups, reinstalled
# only when that file changes.
project="$root/pyproject.toml"
stamp="$venv/.pyproject.sha"
want=$(sha256sum "$project" | cut -d' ' -f1)
if [ ! -x "$venv/bin/python" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "setup: preparing $venv"
  [ -x "$venv/bin/python" ] || "$py" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
  "$venv/bin/python" -m pip install -q --group "$project:dev"
  echo "$want" > "$stamp"
fi
