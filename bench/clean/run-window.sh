#!/usr/bin/env bash
# The window's cleaning against find, through the sandbox, on a TMPDIR that is a private
# tmpfs of the benchmark's own mount namespace. Build first: scripts/build build
#   bench/clean/run-window.sh [SHOT.png]   SHOT.png: the window at the end, console showing
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
echo "load before: $(uptime)"
"$here/scripts/sandbox" unshare -m bash -c '
  mount -t tmpfs -o size=1g tmpfs "$TMPDIR" && "$@"
' bench "$here/build/bench/clean/bench_clean_window" "$@"
echo "load after: $(uptime)"
