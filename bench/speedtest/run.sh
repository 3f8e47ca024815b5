#!/usr/bin/env bash
# The speed-test benchmark, inside scripts/sandbox (loopback only):
#   bench/speedtest/run.sh [BUILD_DIR [RUNS]]
# NDF_BENCH_MODE chooses what stands between the client and the servers:
#   servers  (default) eleven HTTPS servers, each paced on its own at a distinct rate: every
#            figure against its server's rate, then the same over plain HTTP
#   line     the namespace's loopback shaped with tbf to each rate of NDF_BENCH_LINES (Mb/s,
#            comma-separated, default 100,400,1000), every server able to fill it alone;
#            beside it the line's truth, what 16 lone curl --http1.1 connections reach in 8 s.
#            NDF_BENCH_CAP=M holds every server but the NDF_BENCH_FAST-th (default 1) to M Mb/s;
#            NDF_BENCH_REFUSED=N leaves the N-th server out (it refuses at once);
#            NDF_BENCH_SHAPE=down shapes only what the servers send, the way up left free;
#            NDF_BENCH_MTU=1500 gives the loopback an access line's packets
#   gigabit  one lone server paced at each rate of NDF_BENCH_GBPS (Gb/s, default
#            1,2.5,5,8,10), the client on cores 0,1; then the same rates as shaped lines
#            (NDF_BENCH_NO_SHAPED=1 leaves them out, NDF_BENCH_NO_LONE=1 the lone server).
#            Below 4 cores: "skipped: needs 4 cores"
#   delay    a line with a round trip: the servers in a namespace of their own, joined to the
#            client's by two vde_switch and a wirefilter adding half the round trip each way,
#            the servers' side shaped to the line; NDF_BENCH_DELAYS lists RTT_MS:MBPS pairs
#            (default 20:400,60:400,40:100); the truth as in line mode, on the same path
#   latency  the loopback shaped with tbf and a queue limit, each of NDF_BENCH_QUEUES
#            (MBPS:LATENCY_MS, default 400:200,400:20): the job's latency line beside what
#            ping through the same qdisc sees every 250 ms, idle and during the lone
#            measurements
# NDF_BENCH_BEFORE=DIR also runs DIR's bench_speedtest (a build of an earlier tree), its runs
# alternating with BUILD_DIR's on the same servers. NDF_BENCH_CPUS=0,1 holds the client (not
# the servers) to those cores; NDF_BENCH_HANDSHAKES=N measures connecting alone instead (80
# threads, N probes each). NDF_BENCH_QUIET_MS sets the quiet before each lone measurement,
# NDF_BENCH_BUDGET_MS the confirmation's budget (0: unbounded).
# NDF_BENCH_SS=FILE samples the sockets and TCP counters every 0.2 s
# during each job into FILE (and the servers' log into FILE.served).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
cmake --build "$build" --target bench_speedtest bench_speedtest_servers -j"${NDF_JOBS:-3}" >/dev/null
before=
if [ -n "${NDF_BENCH_BEFORE:-}" ]; then
  before=$(cd "$NDF_BENCH_BEFORE" && pwd)
  cmake --build "$before" --target bench_speedtest -j"${NDF_JOBS:-3}" >/dev/null
fi
env_vars="NDF_BENCH_MODE=${NDF_BENCH_MODE:-servers} NDF_BENCH_BEFORE=$before"
for v in NDF_BENCH_CPUS NDF_BENCH_HANDSHAKES NDF_BENCH_LINES NDF_BENCH_CAP NDF_BENCH_FAST \
  NDF_BENCH_REFUSED NDF_BENCH_GBPS NDF_BENCH_NO_SHAPED NDF_BENCH_NO_LONE NDF_BENCH_HOST \
  NDF_BENCH_DELAYS NDF_BENCH_SHAPE NDF_BENCH_QUEUES NDF_BENCH_SS NDF_BENCH_MTU NDF_BENCH_QUIET_MS NDF_BENCH_BUDGET_MS; do
  env_vars+=" $v=${!v:-}"
done
NDF_SANDBOX_ENV="$env_vars" \
  exec "$root/scripts/sandbox" unshare -m bash "$here/serve_and_measure.sh" "$build/bench" "$runs"
