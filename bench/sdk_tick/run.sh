#!/usr/bin/env bash
# The SDK tick route under wrk on loopback for 10 s against nginx answering a
# static 200 on loopback in the same run, and the check that every answered
# tick reached the tracker.
#
#   bench/sdk_tick/run.sh [BUILD_DIR]     (default: build)
#
# SONAVELL_BENCH_CONNECTIONS lists the connection counts to run (default
# "16 64"); SONAVELL_BENCH_HOST names another host binary to measure instead
# of this build's (an older build, for a before-and-after comparison);
# SONAVELL_BENCH_OTHER_HOSTS lists more host binaries measured in the same run
# (each takes a port and prints "accepted N accounted M" at the end). The
# event-driven library host of this build is measured too when it was built.
#
# Goal: requests per second at least half of nginx's; p99 latency at most 5 ms.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$root/build}"
duration="${SONAVELL_BENCH_DURATION:-10s}"
connection_counts="${SONAVELL_BENCH_CONNECTIONS:-16 64}"
threads="${SONAVELL_BENCH_THREADS:-2}"

host="${SONAVELL_BENCH_HOST:-}"
if [[ -z "$host" ]]; then
  cmake --build "$build_dir" --target bench_sdk_tick_host --parallel 2 >/dev/null
  host="$build_dir/bench/sdk_tick/bench_sdk_tick_host"
fi
hosts=("$host")
for other in ${SONAVELL_BENCH_OTHER_HOSTS:-}; do hosts+=("$other"); done
if cmake --build "$build_dir" --target bench_sdk_tick_mhd_host --parallel 2 >/dev/null 2>&1; then
  hosts+=("$build_dir/bench/sdk_tick/bench_sdk_tick_mhd_host")
fi

work="$(mktemp -d)"
host_pids=()
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  for pid in "${host_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for() { # URL
  for _ in $(seq 1 200); do
    curl -fsS -o /dev/null "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "no answer from $1" >&2
  return 1
}

# nginx: a private prefix, the current user, a free loopback port.
nginx_port="$(free_port)"
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { default_type application/json; return 200 '{"status":"success"}\n'; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/stderr" &
nginx_pid=$!

# Each host reads standard input from its own pipe and stops at its end.
# A host must not inherit the pipes of the hosts before it, or they never see
# their end.
host_ports=()
inherited=""
for i in "${!hosts[@]}"; do
  port="$(free_port)"
  host_ports+=("$port")
  mkfifo "$work/host-in-$i"
  eval "\"\${hosts[$i]}\" \"\$port\" <\"\$work/host-in-$i\" >\"\$work/host-out-$i\" $inherited &"
  host_pids+=($!)
  eval "exec $((10 + i))>\"\$work/host-in-$i\""
  inherited+=" $((10 + i))>&-"
done

wait_for "http://127.0.0.1:$nginx_port/"
for port in "${host_ports[@]}"; do wait_for "http://127.0.0.1:$port/sdk/info"; done
# The readiness probes above sent no tick; the counts start at 0.

run_wrk() { # CONNECTIONS URL OUTPUT
  wrk -t"$threads" -c"$1" -d"$duration" --latency "$2" >"$3"
}
rps() { awk '/^Requests\/sec:/ {print $2}' "$1"; }
p99() { # in milliseconds
  awk '$1 == "99%" { v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v }' "$1"
}
requests() { awk '/requests in/ {print $1}' "$1"; }
non2xx() { awk '/Non-2xx/ {print $NF}' "$1"; }
errors() { awk '/Socket errors/ {print}' "$1"; }

echo "wrk -t$threads -d$duration --latency, loopback; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for connections in $connection_counts; do
  run_wrk "$connections" "http://127.0.0.1:$nginx_port/" "$work/wrk-nginx"
  nginx_rps="$(rps "$work/wrk-nginx")"
  echo "-- $connections connections"
  printf '%-34s %12s req/s   p99 %8s ms\n' "nginx static 200" "$nginx_rps" "$(p99 "$work/wrk-nginx")"
  for i in "${!hosts[@]}"; do
    run_wrk "$connections" "http://127.0.0.1:${host_ports[$i]}/sdk/tick/1" "$work/wrk-sdk"
    sdk_rps="$(rps "$work/wrk-sdk")"
    ratio="$(awk -v a="$sdk_rps" -v b="$nginx_rps" 'BEGIN { printf "%.2f", a / b }')"
    printf '%-34s %12s req/s   p99 %8s ms   ratio %s\n' "$(basename "${hosts[$i]}") /sdk/tick/1" "$sdk_rps" \
      "$(p99 "$work/wrk-sdk")" "$ratio"
    echo "   wrk counted $(requests "$work/wrk-sdk") requests, non-2xx: $(non2xx "$work/wrk-sdk" || true) $(errors "$work/wrk-sdk" || true)"
  done
done
echo "(goal: ratio >= 0.5 of nginx, p99 <= 5 ms; load average now: $(cut -d' ' -f1-3 /proc/loadavg))"

status=0
for i in "${!hosts[@]}"; do
  eval "exec $((10 + i))>&-"
  if wait "${host_pids[$i]}"; then accounted_ok=yes; else accounted_ok=no; status=1; fi
  echo "$(basename "${hosts[$i]}"): $(tail -1 "$work/host-out-$i")   every tick accounted: $accounted_ok"
done
host_pids=()
exit "$status"
