#!/usr/bin/env bash
# The download benchmark: a loopback HTTPS server of its own (paced per connection), then
# measure_download against curl, all inside scripts/sandbox (loopback only).
#   bench/download/run.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target bench_download bench_paced_server -j6 >/dev/null
exec "$root/scripts/sandbox" bash "$here/serve_and_measure.sh" "$build/bench"
