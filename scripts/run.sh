#!/usr/bin/env bash
# Set-up, build, then analyse a position: `scripts/run.sh [flipstone options]`
# (no options: the start position, black to move, depth 6).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FLIPSTONE_BUILD_DIR:-$root/build/dev}
FLIPSTONE_NEED=run bash "$root/scripts/build.sh" >/dev/null
if [ "$#" -eq 0 ]; then set -- --depth 6; fi
PYTHONPATH="$build:$root/python" exec "$root/.venv/bin/python" -m flipstone "$@"
