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
app=${NDF_WIN_APP_BUILD:-build-win-app}
prefix=$(sed -n 's/^NDF_MINGW_PREFIX:[A-Z]*=//p' "$app/CMakeCache.txt" 2>/dev/null || true)
zxcvbn=$(sed -n 's/^NDF_ZXCVBN_PREFIX:[A-Z]*=//p' "$app/CMakeCache.txt" 2>/dev/null || true)
[ -n "$prefix" ] && [ -n "$zxcvbn" ] ||
  { echo "run scripts/build-windows first (no $app/CMakeCache.txt naming its libraries)" >&2; exit 1; }
dir=${NDF_WIN_BENCH_BUILD:-build-win-bench}
cmake --build build --target bench_speedtest_servers -j"${NDF_JOBS:-3}" >/dev/null
[ -f "$dir/CMakeCache.txt" ] ||
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DNDF_MINGW_PREFIX="$prefix" -DNDF_ZXCVBN_PREFIX="$zxcvbn" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DNDF_BUILD_TESTS=OFF -DNDF_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_speedtest -j"${NDF_JOBS:-3}" >/dev/null
NDF_SANDBOX_ENV="NDF_BENCH_HOST=${NDF_BENCH_HOST:-}" \
  exec "$root/scripts/sandbox" unshare -m -p -f --mount-proc bash "$here/serve_and_measure.sh" \
  "$root/build/bench" "$runs" "$root/$dir/bench/bench_speedtest.exe"
