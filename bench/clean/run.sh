#!/usr/bin/env bash
# Runs the cleaner benchmark inside the sandbox, each case on a private tmpfs and on ext4 in
# a loop image, both mounted in the benchmark's own mount namespace (nothing reaches the
# machine's mounts). Build first: scripts/build build
#   bench/clean/run.sh [WALKER...]   WALKER: bench_clean binaries to compare, e.g. one built
#                                    from another revision (default: this build's)
# NDF_BENCH_CASES picks the cases (default "tree flat big scan"; "million" is a million
# empty files in one folder, for the walk's memory), NDF_BENCH_FS the file systems (default
# "tmpfs ext4"); NDF_BENCH_CPUS=0,1 runs everything under taskset -c 0,1; NDF_BENCH_FLOOR=1
# adds one rm per top folder, 4 at once (the floor); NDF_BENCH_COUNT=1 each walker again
# with the window's live count; NDF_BENCH_ROUNDS=N sets the rounds (5); NDF_BENCH_NAMES=
# template|hex names the files with 28 characters (a counter in a template, random hex).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="$here/build/bench/clean/bench_clean"
[ $# -eq 0 ] && set -- "$bin"
box=$(mktemp -d /tmp/ndf-bench-clean-XXXXXX)
trap 'rm -rf --one-file-system "$box"' EXIT
pin=()
[ -n "${NDF_BENCH_CPUS:-}" ] && pin=(taskset -c "$NDF_BENCH_CPUS")
echo "load before: $(uptime)"
NDF_SANDBOX_DIR=$box "$here/scripts/sandbox" "${pin[@]}" unshare -m bash -c '
  set -e
  bin=$1 cases=$2 fss=$3
  [ -n "$4" ] && export NDF_BENCH_FLOOR=1
  [ -n "$5" ] && export NDF_BENCH_COUNT=1
  [ -n "$6" ] && export NDF_BENCH_ROUNDS=$6
  [ -n "$7" ] && export NDF_BENCH_NAMES=$7
  shift 7
  mnt=$TMPDIR/mnt
  mkdir -p "$mnt"
  for fs in $fss; do
    if [ "$fs" = tmpfs ]; then
      mount -t tmpfs -o size=2g tmpfs "$mnt"
    else
      truncate -s 4G "$TMPDIR/ext4.img"
      mkfs.ext4 -q -F "$TMPDIR/ext4.img"
      mount -o loop "$TMPDIR/ext4.img" "$mnt"
    fi
    for case in $cases; do
      [ "$case" = scan ] && continue
      echo "== $case on $fs"
      mkdir "$mnt/$case"
      "$bin" "$case" "$mnt/$case" "$@"
      rmdir "$mnt/$case"
    done
    umount "$mnt"
    rm -f "$TMPDIR/ext4.img"
  done
  case " $cases " in
    *" scan "*) echo "== open-file scan"; "$bin" scan "$@" ;;
  esac
' bench "$bin" "${NDF_BENCH_CASES:-tree flat big scan}" "${NDF_BENCH_FS:-tmpfs ext4}" "${NDF_BENCH_FLOOR:-}" \
  "${NDF_BENCH_COUNT:-}" "${NDF_BENCH_ROUNDS:-}" "${NDF_BENCH_NAMES:-}" "$@"
echo "load after: $(uptime)"
