#!/usr/bin/env bash
# The SDK tick route under wrk on loopback for 10 s against nginx answering a
# static 200 on loopback in the same run, and the check that every answered
# tick reached the tracker.
#
#   bench/sdk_tick/run.sh [BUILD_DIR]     (default: build)
#
# SONAVELL_BENCH_CONNECTIONS lists the connection counts to run (default
# "16 64"); SONAVELL_BENCH_HOST names another host binary to measure (an
# older build, for a before-and-after comparison).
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

work="$(mktemp -d)"
host_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  [[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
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

host_port="$(free_port)"
mkfifo "$work/host-in"
"$host" "$host_port" <"$work/host-in" >"$work/host-out" &
host_pid=$!
exec 3>"$work/host-in"

wait_for "http://127.0.0.1:$nginx_port/"
wait_for "http://127.0.0.1:$host_port/sdk/info"
# The readiness probe above sent no tick; the count starts at 0.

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

echo "wrk -t$threads -d$duration --latency, loopback"
for connections in $connection_counts; do
  run_wrk "$connections" "http://127.0.0.1:$nginx_port/" "$work/wrk-nginx"
  run_wrk "$connections" "http://127.0.0.1:$host_port/sdk/tick/1" "$work/wrk-sdk"
  nginx_rps="$(rps "$work/wrk-nginx")"; sdk_rps="$(rps "$work/wrk-sdk")"
  nginx_p99="$(p99 "$work/wrk-nginx")"; sdk_p99="$(p99 "$work/wrk-sdk")"
  ratio="$(awk -v a="$sdk_rps" -v b="$nginx_rps" 'BEGIN { printf "%.2f", a / b }')"
  echo "-- $connections connections"
  printf '%-22s %12s req/s   p99 %8s ms\n' "nginx static 200" "$nginx_rps" "$nginx_p99"
  printf '%-22s %12s req/s   p99 %8s ms\n' "SDK /sdk/tick/1" "$sdk_rps" "$sdk_p99"
  echo "ratio (SDK / nginx): $ratio   (goal >= 0.5; p99 goal <= 5 ms)"
  echo "wrk counted $(requests "$work/wrk-sdk") SDK requests, non-2xx: $(non2xx "$work/wrk-sdk" || true) $(errors "$work/wrk-sdk" || true)"
done

exec 3>&-
wait "$host_pid" && accounted_ok=yes || accounted_ok=no
host_pid=""
echo "host: $(cat "$work/host-out" | tail -1)   every tick accounted: $accounted_ok"
