#!/usr/bin/env bash
# Inside the sandbox: certificates, the paced server on 127.0.0.1, then the two runs.
set -euo pipefail
benches=$(cd "$(dirname "$0")/.." && pwd)
bin=$1
work=$TMPDIR/bench-download
mkdir -p "$work"
cd "$work"

. "$benches/make-certs.sh"

# 90 MiB/s a connection: about 1.5 GB/s for 16, so that no worker reaches its cap in 8 s.
# 25 MiB/s a connection: 16 x 26,214,400 B/s = 3355.4 Mb/s.
fast=94371840
slow=26214400
"$bin/bench_paced_server" server.pem server.key 4294967296 "$work/sent.log" \
  18443:$fast 18444:$slow >server.out 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q ready server.out 2>/dev/null && break; sleep 0.1; done

# What the server sent, connection by connection since line $1: the sum of their rates.
served() {
  awk -v from="$1" 'NR > from && NR <= from + 16 { a += $1 * 8 / $2 / 1e6 }
                    NR > from + 16 { b += $1 * 8 / $2 / 1e6 }
                    END { printf "  server sent: to measure_download %.1f Mb/s, to curl %.1f Mb/s\n", a, b }' \
    "$work/sent.log"
}

for label in fast slow; do
  rate=${!label}
  port=18443
  [ $label = slow ] && port=18444
  true_mbps=$(awk -v r=$rate 'BEGIN { printf "%.4f", 16 * r * 8 / 1e6 }')
  before=$(wc -l <"$work/sent.log")
  echo "== $rate B/s a connection, 16 connections = $true_mbps Mb/s"
  "$bin/bench_download" https://127.0.0.1:$port/file.bin "$work/ca.pem" 8 16 "$true_mbps" \
    2>"$work/curl-$label.err"
  sleep 0.5 # the last connections' lines
  served "$before"
done
