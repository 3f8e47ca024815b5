#!/usr/bin/env bash
# The start-up bench under Wine: the Windows program against the empty window built with the
# same static Qt, both started by Wine in the sandbox's Xvfb and watched by the Linux driver.
#   bench/startup/run-wine.sh [RUNS]
# Needs the native build (build/, for the driver) and the Windows program's build
# (scripts/build-windows); the empty window is built into build-win-bench/.
#   NDF_WIN_BENCH_BUILD   the empty window's build folder instead of build-win-bench
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-10}
cd "$root"
. "$root/bench/win-bench.sh"
win_bench_configure
cmake --build build --target bench_startup -j"${NDF_JOBS:-3}" >/dev/null
cmake --build "$dir" --target ndf_empty_window -j"${NDF_JOBS:-3}" >/dev/null
# Inside the sandbox: the fresh Wine prefix made first, and one Wine server kept for every
# run (a server started per run would be most of each figure).
exec "$root/scripts/sandbox" bash -c '
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  wineserver -p
  trap "wineserver -k" EXIT
  "$1" "$2" --app "wine $3" --empty "wine $4"' sandbox \
  "$root/build/bench/startup/bench_startup" "$runs" "$root/$app/norvane-diduviz-free.exe" \
  "$root/$dir/bench/startup/ndf_empty_window.exe"
