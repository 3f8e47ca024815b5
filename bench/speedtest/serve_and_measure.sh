#!/usr/bin/env bash
# Inside the sandbox, in a mount namespace of its own: a CA made now, added to a copy of the
# system's bundle (about 140 certificates), and that copy mounted over /etc/ssl/certs for
# this namespace only, so the client finds it where it looks for the system's trust store
# (the bundle file and the hashed folder alike). Then the paced servers and the runs, in the
# mode NDF_BENCH_MODE names (see run.sh). With a third argument, the Windows driver runs under
# Wine instead (the servers mode only), in a prefix made here (no z: drive; D: its folder, E:
# the servers' log), so that Wine's crypt32 and Schannel trust the CA through the same mounted
# copy.
set -euo pipefail
benches=$(cd "$(dirname "$0")/.." && pwd)
bin=$1
runs=$2
mode=${NDF_BENCH_MODE:-servers}
before=${NDF_BENCH_BEFORE:+$NDF_BENCH_BEFORE/bench}
win_exe=${3:-}
# The delayed line reaches its servers by a name, at their own namespace's address.
bench_addr=127.0.0.1
if [ "$mode" = delay ]; then
  export NDF_BENCH_HOST=${NDF_BENCH_HOST:-speed.ndf-bench.test}
  bench_addr=10.77.0.2
fi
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
    { cat /etc/hosts; echo "$bench_addr $NDF_BENCH_HOST"; } >"$work/hosts"
    mount --bind "$work/hosts" /etc/hosts
    ;;
esac

servers=
stop_servers() {
  if [ -n "$servers" ]; then
    kill "$servers" 2>/dev/null || true
    wait "$servers" 2>/dev/null || true
    servers=
  fi
}
trap stop_servers EXIT

# start_servers SIZE MBPS...: one HTTPS port per rate from 19001, a plain HTTP twin from 19101.
server_pin=()
start_servers() {
  stop_servers
  local size=$1
  shift
  local args=() i=0 m bps
  for m in "$@"; do
    # A rate of 0: nothing listens there, the server refuses at once.
    if [ "$m" != 0 ]; then
      bps=$(awk -v m="$m" 'BEGIN { printf "%.0f", m * 1e6 / 8 }')
      args+=("$((19001 + i)):https:$bps" "$((19101 + i)):http:$bps")
    fi
    i=$((i + 1))
  done
  : >servers.out
  "${server_pin[@]}" "$bin/bench_speedtest_servers" server.pem server.key "$size" "$work/served.log" \
    "${args[@]}" >servers.out 2>&1 &
  servers=$!
  for _ in $(seq 50); do grep -q ready servers.out 2>/dev/null && break; sleep 0.1; done
}

# shape MBPS: the namespace's loopback held to that rate by a token bucket; its burst must
# hold at least what the rate earns in one timer tick.
hz=$(zcat /proc/config.gz 2>/dev/null | sed -n 's/^CONFIG_HZ=//p')
[ -n "$hz" ] || hz=$(sed -n 's/^CONFIG_HZ=//p' "/boot/config-$(uname -r)" 2>/dev/null || true)
[ -n "$hz" ] || hz=250
burst_bytes=0
# NDF_BENCH_SHAPE=down shapes only what the servers send (their ports, 18944-19199), through
# an htb class of the line's rate and a queue of what tbf would hold (100 ms and the burst);
# the requests, acknowledgements and resets go up beside it, as on an access line whose
# upstream is not the narrow point. By default both directions share the one bucket.
shape() {
  burst_bytes=$(awk -v m="$1" -v hz="$hz" 'BEGIN { b = 2 * m * 1e6 / 8 / hz; if (b < 524288) b = 524288; printf "%.0f", b }')
  local rate
  rate="$(awk -v m="$1" 'BEGIN { printf "%.0f", m * 1000 }')kbit"
  if [ "${NDF_BENCH_SHAPE:-}" = down ]; then
    tc qdisc replace dev lo root handle 1: htb default 20
    tc class add dev lo parent 1: classid 1:10 htb rate "$rate" ceil "$rate" burst "$burst_bytes" \
      cburst "$burst_bytes"
    tc class add dev lo parent 1: classid 1:20 htb rate 100gbit
    tc qdisc add dev lo parent 1:10 handle 10: bfifo \
      limit "$(awk -v m="$1" -v b="$burst_bytes" 'BEGIN { printf "%.0f", m * 1e6 / 8 * 0.1 + b }')"
    tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip sport 19000 0xff00 flowid 1:10
  else
    tc qdisc replace dev lo root tbf rate "$rate" burst "$burst_bytes" latency 100ms
  fi
}
unshape() { tc qdisc del dev lo root 2>/dev/null || true; }

# truth URL: what 16 lone curl --http1.1 connections reach in 8 s, Mb/s.
truth() {
  local out=$work/curl.out pids=() i
  : >"$out"
  for i in $(seq 16); do
    (curl --http1.1 -s -o /dev/null --cacert "$work/ca.pem" --max-time 8 \
      -w '%{size_download} %{time_total}\n' "$1?curl=$i" || true) >>"$out" 2>>"$work/curl.err" &
    pids+=($!)
  done
  wait "${pids[@]}"
  awk '{ b += $1; if ($2 > t) t = $2 } END { printf "%.1f", (t > 0 ? b * 8 / t / 1e6 : 0) }' "$out"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

client_pin=()
[ -n "${NDF_BENCH_CPUS:-}" ] && client_pin=(taskset -c "$NDF_BENCH_CPUS")

# job BENCH_DIR MBPS...: one run of the whole job over HTTPS; sets result (RESULTAT, Mb/s) and
# job_s, and keeps its output in job.out.
result=0
job_s=0
job() {
  local dir=$1
  shift
  local sampler=
  if [ -n "${NDF_BENCH_SS:-}" ]; then
    # Every 0.2 s, the servers' sockets (window, round trip, retransmission time-out,
    # retransmits, bytes acknowledged), the clients' sockets by state and the namespace's TCP
    # counters; then the job's output, and the servers' log beside it.
    (while :; do
      echo "@ $(date +%s.%N)"
      ss -tinH state established '( sport >= :19000 and sport <= :19199 )'
      ss -taH '( dport >= :19000 and dport <= :19199 )' | awk '{ n[$1]++ } END { for (k in n) printf "client %s %d\n", k, n[k] }'
      nstat -az TcpRetransSegs TcpExtTCPTimeouts TcpExtTCPLossProbes TcpExtTCPSpuriousRTOs \
        TcpExtListenDrops TcpExtTCPSynRetrans | sed -n '2,$p'
      sleep 0.2
    done) >>"$NDF_BENCH_SS" 2>&1 &
    sampler=$!
  fi
  "${client_pin[@]}" "$dir/bench_speedtest" "$work/served.log" https 19001 "$@" >job.out 2>&1 || true
  [ -n "$sampler" ] && { kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true; }
  [ -n "${NDF_BENCH_SS:-}" ] && { cat job.out >>"$NDF_BENCH_SS"; cp served.log "$NDF_BENCH_SS.served"; }
  result=$(sed -n 's/.*RESULTAT DOWNLOAD : \([0-9]*\) Mb\/s.*/\1/p' job.out | head -1)
  job_s=$(sed -n 's/.*, job \([0-9.]*\) s$/\1/p' job.out | head -1)
  [ -n "$result" ] || result=0
  [ -n "$job_s" ] || job_s=0
}

# compare LINE_MBPS MBPS...: median of $runs runs of each build, before and after alternating.
compare() {
  local line=$1
  shift
  local builds=() b run
  [ -n "$before" ] && builds+=(before)
  builds+=(after)
  declare -A got times
  for run in $(seq "$runs"); do
    for b in "${builds[@]}"; do
      local dir=$bin
      [ "$b" = before ] && dir=$before
      local l
      l=$(load)
      job "$dir" "$@"
      echo "  $b run $run (load $l): RESULTAT $result Mb/s, job $job_s s"
      grep -E 'Mesure seule|Statut final|^  : alone' job.out | sed 's/^/    /' || true
      got[$b]="${got[$b]:-} $result"
      times[$b]="${times[$b]:-} $job_s"
    done
  done
  for b in "${builds[@]}"; do
    local m t
    m=$(echo "${got[$b]}" | median)
    t=$(echo "${times[$b]}" | median)
    printf '  %-6s reported %s Mb/s (median of%s) = %.3f of the line%s; job %s s\n' "$b" "$m" \
      "${got[$b]}" "$(awk -v a="$m" -v b="$line" 'BEGIN { print a / b }')" \
      "${truth_mbps:+, $(awk -v a="$m" -v b="$truth_mbps" 'BEGIN { printf "%.3f", a / b }') of the truth}" "$t"
  done
}

case $mode in
servers)
  # Distinct rates, Mb/s; the fastest in the first wave of five. The servers are the narrow
  # point: each figure against its server's own rate.
  rates=(150.3 60.2 200.7 35.4 110.8 80.5 175.1 45.9 130.6 95.2 25.0)
  start_servers 67108864 "${rates[@]}"
  if [ -n "$win_exe" ]; then
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
    trap 'stop_servers; wineserver -k >/dev/null 2>&1 || true' EXIT
    mkdir -p "$WINEPREFIX"
    wineserver -p10 </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >"$work/wineboot.log" 2>&1
    rm -f "$WINEPREFIX/dosdevices/z:"
    ln -sfn "$(dirname "$win_exe")" "$WINEPREFIX/dosdevices/d:"
    ln -sfn "$work" "$WINEPREFIX/dosdevices/e:"
    exe="D:\\$(basename "$win_exe")"
    for run in $(seq "$runs"); do
      echo "=== run $run (Windows build under Wine), load $(load)"
      "${client_pin[@]}" wine "$exe" 'E:\served.log' https 19001 "${rates[@]}" </dev/null
    done
    exit 0
  fi
  if [ "${NDF_BENCH_HANDSHAKES:-}" ]; then
    # Connecting alone, 80 threads at once as the speed test connects.
    for run in $(seq "$runs"); do
      "${client_pin[@]}" "$bin/bench_speedtest" --handshakes https://127.0.0.1:19001/probe 80 "$NDF_BENCH_HANDSHAKES"
    done
    exit 0
  fi
  for run in $(seq "$runs"); do
    for dir in ${before:+"$before"} "$bin"; do
      echo "=== run $run ${client_pin[*]} $([ "$dir" = "$bin" ] && echo after || echo before) (load $(load))"
      "${client_pin[@]}" "$dir/bench_speedtest" "$work/served.log" https 19001 "${rates[@]}" | grep -v '^  |'
      "${client_pin[@]}" "$dir/bench_speedtest" "$work/served.log" http 19101 "${rates[@]}" | tail -4
    done
  done
  ;;
line)
  # Every server able to fill the line alone (paced at twice its rate): the line is the
  # narrow point, as it is for nearly every user. NDF_BENCH_CAP=M holds every server but
  # the NDF_BENCH_FAST-th (1 by default) to M Mb/s instead; NDF_BENCH_REFUSED=N leaves the
  # N-th without a server (it refuses at once, and the waves of five shift by one).
  # NDF_BENCH_MTU=1500 gives the line an access line's packets. Loopback's own 64 KiB take
  # 65 ms each at 8 Mb/s: sixteen connections then hold a packet or two in flight each and
  # lose whole seconds to retransmission time-outs (curl's 16 reached 0.89 of an 8 Mb/s
  # line). 1500-byte packets carry 66 bytes of headers each that the bucket counts, so the
  # data reaches at most 0.956 of the line's rate there.
  [ -n "${NDF_BENCH_MTU:-}" ] && ip link set lo mtu "$NDF_BENCH_MTU"
  for line in $(echo "${NDF_BENCH_LINES:-100,400,1000}" | tr , " "); do
    rates=()
    for i in $(seq 11); do
      if [ "$i" = "${NDF_BENCH_REFUSED:-}" ]; then
        rates+=(0)
      elif [ -n "${NDF_BENCH_CAP:-}" ] && [ "$i" != "${NDF_BENCH_FAST:-1}" ]; then
        rates+=("$NDF_BENCH_CAP")
      else
        rates+=("$(awk -v l="$line" 'BEGIN { print 2 * l }')")
      fi
    done
    start_servers 1073741824 "${rates[@]}"
    shape "$line"
    truth_mbps=$(truth "https://127.0.0.1:$((19000 + ${NDF_BENCH_FAST:-1}))/file.bin")
    echo "=== line $line Mb/s (${NDF_BENCH_SHAPE:+shaped $NDF_BENCH_SHAPE only, }burst $burst_bytes bytes, HZ $hz)${NDF_BENCH_CAP:+, every server but S${NDF_BENCH_FAST:-1} capped at $NDF_BENCH_CAP Mb/s}${NDF_BENCH_REFUSED:+, S$NDF_BENCH_REFUSED refusing}, load $(load)"
    echo "  truth: 16 lone curl --http1.1 connections, 8 s: $truth_mbps Mb/s = $(awk -v a="$truth_mbps" -v b="$line" 'BEGIN { printf "%.3f", a / b }') of the line"
    compare "$line" "${rates[@]}"
    unshape
  done
  ;;
gigabit)
  cores=$(nproc)
  if [ "$cores" -lt 4 ]; then
    echo "skipped: needs 4 cores"
    exit 0
  fi
  # The client on two cores, the servers on the others, so that neither takes the other's.
  client_pin=(taskset -c 0,1)
  server_pin=(taskset -c "2-$((cores - 1))")
  gbps=$(echo "${NDF_BENCH_GBPS:-1,2.5,5,8,10}" | tr , " ")
  if [ -z "${NDF_BENCH_NO_LONE:-}" ]; then
    for g in $gbps; do
      m=$(awk -v g="$g" 'BEGIN { print g * 1000 }')
      unset truth_mbps
      start_servers 4294967296 "$m"
      echo "=== one lone server paced at $g Gb/s, client on cores 0,1, load $(load)"
      compare "$m" "$m"
    done
  fi
  if [ -z "${NDF_BENCH_NO_SHAPED:-}" ]; then
    for g in $gbps; do
      m=$(awk -v g="$g" 'BEGIN { print g * 1000 }')
      rates=()
      for i in $(seq 11); do rates+=("$((2 * m))"); done
      start_servers 4294967296 "${rates[@]}"
      shape "$m"
      truth_mbps=$(truth "https://127.0.0.1:19001/file.bin")
      echo "=== line $g Gb/s (tbf burst $burst_bytes bytes, HZ $hz), client on cores 0,1, load $(load)"
      echo "  truth: 16 lone curl --http1.1 connections, 8 s: $truth_mbps Mb/s = $(awk -v a="$truth_mbps" -v b="$m" 'BEGIN { printf "%.3f", a / b }') of the line"
      compare "$m" "${rates[@]}"
      unshape
    done
  fi
  ;;
delay)
  # A line with a round trip: the servers in a network namespace of their own, each side on a
  # vde_switch with a tap, a wirefilter between the two switches adding half the round trip
  # in each direction, the servers' tap shaped to the line's rate with tbf (downstream, as an
  # access line is). The switches and the filter each on a core of its own; this path carries
  # about 700 Mb/s at most. NDF_BENCH_DELAYS: RTT_MS:MBPS pairs.
  if ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
    echo "skipped: needs vde_switch and wirefilter (scripts/deps installs them)"
    exit 0
  fi
  cores=$(nproc)
  if [ "$cores" -lt 4 ]; then
    echo "skipped: needs 4 cores"
    exit 0
  fi
  unshare -n sleep 1000000 &
  holder=$!
  inns() { nsenter -t "$holder" -n "$@"; }
  stop_delay() {
    stop_servers
    for f in wirefilter swc sws; do
      [ -f "$work/$f.pid" ] && kill "$(cat "$work/$f.pid")" 2>/dev/null || true
    done
    kill "$holder" 2>/dev/null || true
  }
  # The switches and the filter are daemons of their own: a run ended by a signal ends them.
  trap stop_delay EXIT
  trap 'exit 1' INT TERM HUP
  sleep 0.3
  inns ip link set lo up
  inns taskset -c $((cores - 1)) vde_switch -s "$work/sws" -t taps -d -p "$work/sws.pid" </dev/null >/dev/null
  taskset -c $((cores - 2)) vde_switch -s "$work/swc" -t tapc -d -p "$work/swc.pid" </dev/null >/dev/null
  inns ip addr add "$bench_addr/24" dev taps
  inns ip link set taps up
  ip addr add 10.77.0.1/24 dev tapc
  ip link set tapc up
  server_pin=(nsenter -t "$holder" -n env NDF_BENCH_BIND="$bench_addr" taskset -c "0-$((cores - 4))")
  url=https://$NDF_BENCH_HOST:19001/file.bin
  for pair in $(echo "${NDF_BENCH_DELAYS:-20:400,60:400,40:100}" | tr , " "); do
    rtt=${pair%%:*}
    line=${pair##*:}
    [ -f "$work/wirefilter.pid" ] && kill "$(cat "$work/wirefilter.pid")" 2>/dev/null || true
    sleep 0.3
    taskset -c $((cores - 3)) wirefilter -v "$work/sws:$work/swc" -d "$(awk -v r="$rtt" 'BEGIN { print r / 2 }')" \
      --daemon --pidfile "$work/wirefilter.pid" </dev/null >/dev/null
    rates=()
    for i in $(seq 11); do rates+=("$((2 * line))"); done
    start_servers 1073741824 "${rates[@]}"
    burst=$(awk -v m="$line" -v hz="$hz" 'BEGIN { b = 2 * m * 1e6 / 8 / hz; if (b < 524288) b = 524288; printf "%.0f", b }')
    inns tc qdisc replace dev taps root tbf rate "$((line * 1000))kbit" burst "$burst" latency 100ms
    sleep 1
    measured_rtt=$(ping -c 5 -i 0.2 -q "$bench_addr" | sed -n 's|.*= [0-9.]*/\([0-9.]*\)/.*|\1|p')
    truth_mbps=$(truth "$url")
    echo "=== line $line Mb/s, round trip $rtt ms (ping: $measured_rtt ms), tbf burst $burst bytes on the servers' side, load $(load)"
    echo "  truth: 16 lone curl --http1.1 connections, 8 s: $truth_mbps Mb/s = $(awk -v a="$truth_mbps" -v b="$line" 'BEGIN { printf "%.3f", a / b }') of the line"
    compare "$line" "${rates[@]}"
  done
  ;;
latency)
  # A line whose buffer holds a standing queue once loaded: the namespace's loopback shaped
  # by tbf with a queue limit (its "latency" setting), every server able to fill the line.
  # The truth is ping through the same qdisc every 250 ms during the same job: its median
  # while idle (before the job) and during the lone measurements from 1.5 s on, the windows
  # the trips use. NDF_BENCH_QUEUES: MBPS:LATENCY_MS pairs.
  for pair in $(echo "${NDF_BENCH_QUEUES:-400:200,400:20}" | tr , " "); do
    line=${pair%%:*}
    qms=${pair##*:}
    rates=()
    for i in $(seq 11); do rates+=("$((2 * line))"); done
    start_servers 1073741824 "${rates[@]}"
    burst=$(awk -v m="$line" -v hz="$hz" 'BEGIN { b = 2 * m * 1e6 / 8 / hz; if (b < 524288) b = 524288; printf "%.0f", b }')
    tc qdisc replace dev lo root tbf rate "$((line * 1000))kbit" burst "$burst" latency "${qms}ms"
    echo "=== line $line Mb/s, tbf latency ${qms} ms (burst $burst bytes), load $(load)"
    for run in $(seq "$runs"); do
      l=$(load)
      ping -D -n -i 0.25 127.0.0.1 >ping.out 2>&1 &
      pinger=$!
      sleep 3
      job "$bin" "${rates[@]}"
      kill "$pinger" 2>/dev/null || true
      wait "$pinger" 2>/dev/null || true
      reported=$(grep -o 'Latence : .*' job.out || echo "Latence : (none)")
      figures=$(grep '^latency: ' job.out || true)
      # ping's samples: idle before the job, loaded in the lone measurements from 1.5 s on.
      truth=$(awk '
        FNR == NR {
          if ($1 == "@" && $2 == "job") job = $3
          if ($1 == "@" && $2 == "lone") { n++; from[n] = $3 + 1.5; to[n] = $4 }
          next
        }
        /time=/ {
          t = substr($1, 2, length($1) - 2) + 0
          ms = $0; sub(/.*time=/, "", ms); sub(/ ms.*/, "", ms)
          if (t < job) idle[++ni] = ms
          for (i = 1; i <= n; i++) if (t >= from[i] && t <= to[i]) { loaded[++nl] = ms; break }
        }
        function med(a, k,   i, j, x) {
          for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
          return k ? (k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2) : -1
        }
        END { i = med(idle, ni); d = med(loaded, nl); printf "ping idle %.2f ms (%d), loaded %.2f ms (%d): +%.1f ms", i, ni, d, nl, d - i }
      ' job.out ping.out)
      echo "  run $run (load $l): $reported; RESULTAT $result Mb/s, job $job_s s"
      echo "    $figures"
      echo "    $truth"
    done
    unshape
  done
  ;;
*)
  echo "unknown NDF_BENCH_MODE: $mode" >&2
  exit 2
  ;;
esac
