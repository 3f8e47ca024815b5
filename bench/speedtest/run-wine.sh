#!/usr/bin/env bash
# The speed-test benchmark with the Windows program's own code (Schannel, WinHTTP's proxy
# set-up) under Wine, against the same paced servers on Linux, inside scripts/sandbox:
#   bench/speedtest/run-wine.sh [RUNS]
# Needs the native build (build/, for the servers) and the Windows program's build
# (scripts/build-windows, for its libraries); the driver is built into build-win-bench/.
#   NDF_WIN_BENCH_BUILD   the driver's build folder instead of build-win-bench
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-5}
cd "$root"
. "$root/bench/win-bench.sh"
win_bench_configure
cmake --build build --target bench_speedtest_servers -j"${NDF_JOBS:-3}" >/dev/null
cmake --build "$dir" --target bench_speedtest -j"${NDF_JOBS:-3}" >/dev/null
NDF_SANDBOX_ENV="NDF_BENCH_HOST=${NDF_BENCH_HOST:-}" \
  exec "$root/scripts/sandbox" unshare -m -p -f --mount-proc bash "$here/serve_and_measure.sh" \
  "$root/build/bench" "$runs" "$root/$dir/bench/bench_speedtest.exe"
