#!/usr/bin/env bash
# The vault report's benchmark with the Windows build's own code (DPAPI, zxcvbn-c built for
# mingw) under Wine, in a fresh prefix inside scripts/sandbox:
#   bench/vault/run-wine.sh
# Needs the Windows program's build (scripts/build-windows, for its libraries); the bench is
# built into build-win-bench/ (NDF_WIN_BENCH_BUILD names another folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
. "$root/bench/win-bench.sh"
win_bench_configure
cmake --build "$dir" --target vault_report_bench -j"${NDF_JOBS:-3}" >/dev/null
exe=$root/$dir/bench/vault_report_bench.exe
# The prefix lives in the sandbox's fresh HOME; no drive leads to the host's / (z: removed).
exec "$root/scripts/sandbox" bash -c '
  set -eu
  export WINEPREFIX=$HOME/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  trap "wineserver -k >/dev/null 2>&1 || true" EXIT
  mkdir -p "$WINEPREFIX"
  wineserver -p10 </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >"$HOME/wineboot.log" 2>&1 || { cat "$HOME/wineboot.log" >&2; exit 1; }
  rm -f "$WINEPREFIX/dosdevices/z:"
  ln -sfn "$(dirname "$1")" "$WINEPREFIX/dosdevices/d:"
  wine "D:\\$(basename "$1")" </dev/null
' bash "$exe"
