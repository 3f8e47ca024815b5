#!/usr/bin/env bash
# The speed test in the real window behind one access line: inside scripts/sandbox and a mount
# namespace of its own, a CA made now joins a copy of the system's trust store mounted where
# the client looks for it; seven loopback hosts (the benchmark's paced servers), each able to
# fill the line alone, stand for the eleven servers; the namespace's loopback is shaped with
# tbf to MBPS (default 400) with a queue of QUEUE_MS (tbf's latency, default 100). Saves the
# window during the pass, during the first lone measurement and after, each at 1100 x 720 and
# 980 x 620 (OUT-pass-1100.png, OUT-pass-980.png, OUT-lone-*.png, OUT-after-*.png), and prints
# the console's text.
#   tools/screenshots/speed_shots.sh OUT [MBPS [QUEUE_MS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:-}" != --inside ]; then
  out=$(realpath -m "${1:-/tmp/ndf-speed}")
  mbps=${2:-400}
  queue=${3:-100}
  cmake --build "$root/build" --target norvane-diduviz-free ndf_speed_shots bench_speedtest_servers \
    -j"${NDF_JOBS:-3}" >/dev/null
  exec "$root/scripts/sandbox" unshare -m bash "$0" --inside "$out" "$mbps" "$queue"
fi
out=$2
mbps=$3
queue=$4
work=$TMPDIR/speed-shots
mkdir -p "$work/certs"
cd "$work"
. "$root/bench/make-certs.sh"
cat /etc/ssl/certs/ca-certificates.crt ca.pem >certs/ca-certificates.crt
awk -v dir=certs '/BEGIN CERT/ { n++ } { print > (dir "/cert" n ".pem") }' certs/ca-certificates.crt
openssl rehash certs >/dev/null 2>&1
mount --make-rprivate / 2>/dev/null || true
mount --bind "$work/certs" /etc/ssl/certs

bps=$(awk -v m="$mbps" 'BEGIN { printf "%.0f", 2 * m * 1e6 / 8 }')
args=()
for i in $(seq 0 6); do args+=("$((19001 + i)):https:$bps" "$((19101 + i)):http:$bps"); done
"$root/build/bench/bench_speedtest_servers" server.pem server.key 1073741824 served.log "${args[@]}" \
  >servers.out 2>&1 &
servers=$!
trap 'kill $servers 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q ready servers.out 2>/dev/null && break; sleep 0.1; done
# An access line's 1500-byte packets, not loopback's 64 KiB (65 ms each at 8 Mb/s).
ip link set lo mtu 1500
tc qdisc replace dev lo root tbf rate "${mbps}mbit" burst 512kb latency "${queue}ms"
echo "loopback: $(tc qdisc show dev lo)"
"$root/build/tools/screenshots/ndf_speed_shots" "$out" "$root/build"
