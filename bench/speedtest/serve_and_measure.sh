#!/usr/bin/env bash
# Inside the sandbox, in a mount namespace of its own: a CA made now, added to a copy of the
# system's bundle (about 140 certificates), and that copy mounted over /etc/ssl/certs for
# this namespace only, so the client finds it where it looks for the system's trust store
# (the bundle file and the hashed folder alike). Then the paced servers and the runs.
# With a third argument, the Windows driver runs under Wine instead, in a prefix made here
# (no z: drive; D: its folder, E: the servers' log), so that Wine's crypt32 and Schannel
# trust the CA through the same mounted copy.
set -euo pipefail
benches=$(cd "$(dirname "$0")/.." && pwd)
bin=$1
runs=$2
win_exe=${3:-}
work=$TMPDIR/bench-speedtest
mkdir -p "$work/certs"
cd "$work"

. "$benches/make-certs.sh"

cat /etc/ssl/certs/ca-certificates.crt ca.pem >certs/ca-certificates.crt
awk -v dir=certs '/BEGIN CERT/ { n++ } { print > (dir "/cert" n ".pem") }' certs/ca-certificates.crt
openssl rehash certs >/dev/null 2>&1
echo "trust store: $(grep -c 'BEGIN CERT' certs/ca-certificates.crt) certificates"
mount --make-rprivate / 2>/dev/null || true
mount --bind "$work/certs" /etc/ssl/certs
# A name of the benchmark's own (NDF_BENCH_HOST), found in a copy of /etc/hosts, so that every
# look-up goes through the system's resolver as a real server's name would.
case "${NDF_BENCH_HOST:-}" in
  "" | localhost | 127.*) ;;
  *)
    { cat /etc/hosts; echo "127.0.0.1 $NDF_BENCH_HOST"; } >"$work/hosts"
    mount --bind "$work/hosts" /etc/hosts
    ;;
esac

# Distinct rates, Mb/s; the fastest in the first wave of five.
rates=(150.3 60.2 200.7 35.4 110.8 80.5 175.1 45.9 130.6 95.2 25.0)
servers_args=()
for i in "${!rates[@]}"; do
  bps=$(awk -v m="${rates[$i]}" 'BEGIN { printf "%.0f", m * 1e6 / 8 }')
  servers_args+=("$((19001 + i)):https:$bps" "$((19101 + i)):http:$bps")
done
"$bin/bench_speedtest_servers" server.pem server.key 67108864 "$work/served.log" "${servers_args[@]}" \
  >servers.out 2>&1 &
servers=$!
trap 'kill $servers 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q ready servers.out 2>/dev/null && break; sleep 0.1; done

pin=()
[ -n "${NDF_BENCH_CPUS:-}" ] && pin=(taskset -c "$NDF_BENCH_CPUS")
if [ -n "$win_exe" ]; then
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  trap 'kill $servers 2>/dev/null || true; wineserver -k >/dev/null 2>&1 || true' EXIT
  mkdir -p "$WINEPREFIX"
  wineserver -p10 </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >"$work/wineboot.log" 2>&1
  rm -f "$WINEPREFIX/dosdevices/z:"
  ln -sfn "$(dirname "$win_exe")" "$WINEPREFIX/dosdevices/d:"
  ln -sfn "$work" "$WINEPREFIX/dosdevices/e:"
  exe="D:\\$(basename "$win_exe")"
  for run in $(seq "$runs"); do
    echo "=== run $run (Windows build under Wine), load $(cut -d' ' -f1-3 /proc/loadavg)"
    "${pin[@]}" wine "$exe" 'E:\served.log' https 19001 "${rates[@]}" </dev/null
  done
  exit 0
fi
if [ "${NDF_BENCH_HANDSHAKES:-}" ]; then
  # Connecting alone, 80 threads at once as the speed test connects.
  for run in $(seq "$runs"); do
    "${pin[@]}" "$bin/bench_speedtest" --handshakes https://127.0.0.1:19001/probe 80 "$NDF_BENCH_HANDSHAKES"
  done
  exit 0
fi
for run in $(seq "$runs"); do
  echo "=== run $run ${pin[*]}"
  "${pin[@]}" "$bin/bench_speedtest" "$work/served.log" https 19001 "${rates[@]}"
  "${pin[@]}" "$bin/bench_speedtest" "$work/served.log" http 19101 "${rates[@]}" | tail -4
done
