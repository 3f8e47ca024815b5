#!/usr/bin/env bash
# Runs the cleaner benchmark inside the sandbox: on a private tmpfs (the ratio that counts)
# and on a folder of the sandbox on disk. Build first: scripts/build build
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="$here/build/bench/clean/bench_clean"
box=$(mktemp -d /tmp/ndf-bench-clean-XXXXXX)
trap 'rm -rf "$box"' EXIT
NDF_SANDBOX_DIR=$box "$here/scripts/sandbox" bash -c '
  set -e
  mnt=$(mktemp -d "$TMPDIR/clean-tmpfs-XXXXXX")
  echo "== tmpfs"
  unshare -m sh -c "mount -t tmpfs -o size=1g tmpfs \"$mnt\" && \"$1\" \"$mnt\""
  disk=$(mktemp -d "$TMPDIR/clean-disk-XXXXXX")
  echo "== disk ($(df -T "$disk" | awk "NR==2 {print \$2}"))"
  "$1" "$disk"
' bench "$bin"
