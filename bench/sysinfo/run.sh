#!/usr/bin/env bash
# Installs neofetch for this benchmark only, builds, and runs the benchmark in the sandbox.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v neofetch >/dev/null 2>&1; then
  SUDO=()
  [ "$(id -u)" -ne 0 ] && SUDO=(sudo)
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends neofetch >/dev/null
fi
cmake --build "$here/build" --target bench_sysinfo -j6 >/dev/null
"$here/scripts/sandbox" "$here/build/bench/sysinfo/bench_sysinfo"
