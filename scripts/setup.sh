#!/usr/bin/env bash
# Installs what one command of flipstone needs on a Debian machine and leaves
# a ready python3.14 venv in .venv. Safe to run again: each step is skipped
# once done. `setup.sh [NEED]`, NEED one of
#   run    the interpreter, the build tools and the runtime (scripts/run.sh)
#   test   and the tests' tools and programs (the default)
#   docs   and the tools of the reference site
#   leak   the test set and valgrind, for the leak check
#   debug  the test set and the debug interpreter python3.14d
# The venv's tools are installed at the versions dev.lock records.
#
# FLIPSTONE_PYTHON=/path/to/python3.14: use that CPython 3.14 (with its
# headers) and never run apt; missing build tools are then an error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
venv="$root/.venv"
need_for=${1:-test}
case $need_for in
  run | test | docs | leak | debug) ;;
  *) echo "setup: unknown need '$need_for' (run, test, docs, leak or debug)" >&2; exit 2 ;;
esac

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
if [ "$need_for" = debug ] && [ ! -x /usr/bin/python3.14d ]; then
  [ -z "$own_python" ] || { say "the debug interpreter needs apt, which FLIPSTONE_PYTHON rules out"; exit 1; }
  install_from_unstable "the CPython 3.14 debug interpreter" python3.14-dbg libpython3.14-dbg
fi

# Build tools (cmake and ninja may come from elsewhere), and the programs the
# tests use: GoogleTest, git (the sdist test lists tracked files),
# rsvg-convert to render board pictures, the GTP engine of grhino for the
# match and protocol tests; valgrind for the leak check.
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
if [ "$need_for" != run ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v git >/dev/null 2>&1 || need+=(git)
fi
[ "$need_for" != leak ] || command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
if [ -n "$own_python" ]; then
  # Without apt, only what the build and the checks cannot do without; the
  # tests of pictures and peers skip where those programs are missing.
  [ "${#need[@]}" -eq 0 ] || { say "missing ${need[*]} (not installed: FLIPSTONE_PYTHON rules out apt)"; exit 1; }
else
  if [ "$need_for" != run ]; then
    for package in librsvg2-bin grhino; do
      installed "$package" || need+=("$package")
    done
  fi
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

# The venv: the dependency groups of pyproject.toml this command needs, at
# the versions dev.lock records. A group is installed again when either file
# changes, and the venv is made again when it came from another interpreter.
project="$root/pyproject.toml"
lock="$root/dev.lock"
want=$(cat "$project" "$lock" | sha256sum | cut -d' ' -f1)
groups=(build)
case $need_for in
  test | leak | debug) groups+=(test) ;;
  docs) groups+=(test docs) ;;  # the pages' API is read from modules that import the test set's numpy
esac
base=$(sed -n 's/^executable = //p' "$venv/pyvenv.cfg" 2>/dev/null || true)
if [ -x "$venv/bin/python" ] && [ "$(readlink -f "$base")" != "$(readlink -f "$py")" ]; then
  say "$venv was made from ${base:-another interpreter}; making it again from $py"
  new_step
  quietly "clearing $venv" "remove $venv and run set-up again" "$py" -m venv --clear "$venv"
fi
advice="check the network, the dependency groups of pyproject.toml and dev.lock"
for group in "${groups[@]}"; do
  stamp="$venv/.flipstone-$group.sha"
  [ "$(cat "$stamp" 2>/dev/null)" != "$want" ] || continue
  say "preparing .venv (the $group tools at dev.lock's versions), about a minute the first time"
  new_step
  [ -x "$venv/bin/python" ] || quietly "making $venv" "$advice" "$py" -m venv "$venv"
  quietly "preparing .venv" "$advice" "$venv/bin/python" -m pip install -q "$(grep '^pip==' "$lock")"
  if [ "$group" = build ]; then
    # The runtime goes with the build tools: what `pip install .` would bring.
    mapfile -t runtime < <("$venv/bin/python" -c 'import sys, tomllib; print("\n".join(tomllib.load(open(sys.argv[1], "rb"))["project"]["dependencies"]))' "$project")
    quietly "preparing .venv" "$advice" "$venv/bin/python" -m pip install -q -c "$lock" "${runtime[@]}"
  fi
  quietly "preparing .venv" "$advice" "$venv/bin/python" -m pip install -q -c "$lock" --group "$project:$group"
  # A tool the lock does not name would come in at whatever version is newest.
  unlocked=$("$venv/bin/python" -m pip freeze --all | sed 's/==.*//' | grep -vxFf <(sed -n 's/==.*//p' "$lock") || true)
  [ -z "$unlocked" ] || fail "preparing .venv" "dev.lock does not name $(echo $unlocked): refresh it with scripts/lock.sh"
  echo "$want" >"$stamp"
done
