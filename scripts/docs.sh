#!/usr/bin/env bash
# Set-up, build, then the reference site from docs/ into build/docs, against
# the development build; any warning fails it. Extra arguments go to Sphinx.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FLIPSTONE_BUILD_DIR:-$root/build/dev}
FLIPSTONE_NEED=docs bash "$root/scripts/build.sh" >/dev/null
PYTHONPATH="$build:$root/python${PYTHONPATH:+:$PYTHONPATH}" \
  "$root/.venv/bin/python" -m sphinx -E -W --keep-going -n -q -b html "$root/docs" "$root/build/docs" "$@"
echo "docs: built $root/build/docs/index.html"
