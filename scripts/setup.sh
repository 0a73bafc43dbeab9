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
  [ -n "$uri" ] || { say "no Debian source found in apt's configuration"; exit 1; }
  echo "$uri"
}

# One line on standard error per step that takes time, and nothing when all
# is in place. A step's own output goes to a log, shown whole only if the step
# fails, followed by one line naming the step: so a run through run.sh, which
# hides the build's standard output, still says what it is doing.
say() { echo "setup: $*" >&2; }
log=$(mktemp "${TMPDIR:-/tmp}/flipstone-setup.XXXXXX")
trap 'rm -f "$log"' EXIT
fail() {
  cat "$log" >&2
  say "$1 failed; $2"
  exit 1
}
# The log holds one step's output, so a failure shows that step's alone.
new_step() { : >"$log"; }
quietly() {
  local what=$1 advice=$2
  shift 2
  "$@" >>"$log" 2>&1 || fail "$what" "$advice"
}

need_root() {
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    say "$1 needs root: run set-up as root or install sudo"
    exit 1
  fi
}

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    quietly "apt-get update" "check the network and apt's sources" \
      as_root apt-get -o Acquire::Check-Valid-Until=false update -q
    apt_updated=1
  fi
}

# apt_install WHAT SUITE PACKAGES... (SUITE empty: the machine's own release)
apt_install() {
  local what=$1 suite=()
  [ -z "$2" ] || suite=(-t "$2")
  shift 2
  need_root "$what"
  new_step
  apt_update
  if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${suite[@]}" "$@" >>"$log" 2>&1; then
    # On an older release dpkg can unpack a renamed library before removing the
    # old one and stop half way; letting apt finish the transaction mends it.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q "${suite[@]}" >>"$log" 2>&1 || true
    quietly "$what" "apt could not install $*" \
      as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${suite[@]}" "$@"
  fi
}

# Debian packages whose files the tests use, by package rather than by path.
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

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
# than the interpreter: the line says what before doing it.
install_from_unstable() {
  local what=$1
  shift
  say "installing $what from Debian unstable, about a minute: adds the unstable suite pinned low" \
    "(/etc/apt/sources.list.d/sid.sources, /etc/apt/preferences.d/sid-pin) and upgrades libc6, libstdc++6," \
    "dpkg and their neighbours to unstable's; FLIPSTONE_PYTHON=/path/to/python3.14 avoids apt"
  need_root "installing $what"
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
  apt_install "installing $what" sid "$@"
}

if [ -n "$own_python" ]; then
  ready=$("$py" - <<'PY' 2>/dev/null || true
import os, sys, sysconfig
import ensurepip, venv
headers = os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
print(sys.implementation.name == "cpython" and sys.version_info[:2] == (3, 14) and headers)
PY
)
  [ "$ready" = True ] || { say "FLIPSTONE_PYTHON=$py is not a CPython 3.14 with its headers and venv"; exit 1; }
elif ! have_python314; then
  # python3-pip-whl too: an older release's pip wheel cannot bootstrap a 3.14 venv.
  install_from_unstable "CPython 3.14" python3.14 python3.14-dev python3.14-venv python3-pip-whl
fi
if [ -n "${FLIPSTONE_DEBUG_PYTHON:-}" ] && [ ! -x /usr/bin/python3.14d ]; then
  [ -z "$own_python" ] || { say "FLIPSTONE_DEBUG_PYTHON needs apt, which FLIPSTONE_PYTHON rules out"; exit 1; }
  install_from_unstable "the CPython 3.14 debug interpreter" python3.14-dbg libpython3.14-dbg
fi

# Build tools (cmake and ninja may come from elsewhere), and the Debian
# packages the tests use: GoogleTest, valgrind for the leak check,
# rsvg-convert to render board pictures, and the peer programs of the match
# and protocol tests (gtp-rhino from grhino, the quarry GUI, Xvfb to show it).
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
if [ -n "$own_python" ]; then
  # Without apt, only what the build and the leak check cannot do without;
  # the tests of pictures and peers skip where those programs are missing.
  [ -f /usr/include/gtest/gtest.h ] || need+=(GoogleTest)
  command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
  [ "${#need[@]}" -eq 0 ] || { say "missing ${need[*]} (not installed: FLIPSTONE_PYTHON rules out apt)"; exit 1; }
else
  for package in libgtest-dev valgrind librsvg2-bin grhino quarry xvfb xauth; do
    installed "$package" || need+=("$package")
  done
  if [ "${#need[@]}" -gt 0 ]; then
    say "installing ${need[*]}"
    # valgrind needs the C library's debug symbols at the C library's own
    # version, which after the interpreter's install is unstable's.
    extra=()
    libc=$(dpkg-query -W -f='${Version}' libc6 2>/dev/null || true)
    [[ " ${need[*]} " != *" valgrind "* || -z "$libc" ]] || extra=("libc6-dbg=$libc")
    apt_install "installing ${need[*]}" "" "${need[@]}" "${extra[@]}"
  fi
fi

# The development tools of pyproject.toml's dependency groups, reinstalled
# only when that file changes or the venv was made from another interpreter.
project="$root/pyproject.toml"
stamp="$venv/.pyproject.sha"
want=$(sha256sum "$project" | cut -d' ' -f1)
base=$(sed -n 's/^executable = //p' "$venv/pyvenv.cfg" 2>/dev/null || true)
if [ -x "$venv/bin/python" ] && [ "$(readlink -f "$base")" != "$(readlink -f "$py")" ]; then
  say "$venv was made from ${base:-another interpreter}; making it again from $py"
  new_step
  quietly "clearing $venv" "remove $venv and run set-up again" "$py" -m venv --clear "$venv"
  rm -f "$stamp"
fi
if [ ! -x "$venv/bin/python" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  say "preparing .venv (the dev dependency group of pyproject.toml), about a minute the first time"
  advice="check the network and the dependency groups of pyproject.toml"
  new_step
  [ -x "$venv/bin/python" ] || quietly "making $venv" "$advice" "$py" -m venv "$venv"
  quietly "preparing .venv" "$advice" "$venv/bin/python" -m pip install -q --upgrade pip
  quietly "preparing .venv" "$advice" "$venv/bin/python" -m pip install -q --group "$project:dev"
  echo "$want" > "$stamp"
fi
