#!/usr/bin/env bash
# The speed-test benchmark, inside scripts/sandbox (loopback only):
#   bench/speedtest/run.sh [BUILD_DIR [RUNS]]
# NDF_BENCH_CPUS=0,1 holds the client (not the servers) to those cores with taskset;
# NDF_BENCH_HANDSHAKES=N measures connecting alone instead (80 threads, N probes each).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
cmake --build "$build" --target bench_speedtest bench_speedtest_servers -j6 >/dev/null
NDF_SANDBOX_ENV="NDF_BENCH_CPUS=${NDF_BENCH_CPUS:-} NDF_BENCH_HANDSHAKES=${NDF_BENCH_HANDSHAKES:-} NDF_BENCH_HOST=${NDF_BENCH_HOST:-}" \
  exec "$root/scripts/sandbox" unshare -m bash "$here/serve_and_measure.sh" "$build/bench" "$runs"
