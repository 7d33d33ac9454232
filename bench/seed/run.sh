#!/usr/bin/env bash
# The development server's first start with --seed-demo on a fresh data
# folder (it generates the catalogue), then a restart on the same folder
# (it generates nothing): wall-clock and processor seconds of each, up to
# the moment the server listens.
#
#   bench/seed/run.sh [BUILD_DIR] [extra server arguments...]   (default: build)
#
# e.g. bench/seed/run.sh build --seed-demo-tracks 120 --seed-demo-small
#
# Goal: the first start of the default catalogue under 30 s on two cores;
# a restart at once.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$root/build}"
shift || true
server="$build_dir/devserver/sonavell-devserver"
[[ -x "$server" ]] || { echo "no $server; build the sonavell-devserver target first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

# Starts the server, waits until it listens, stops it; prints the seconds.
start_once() {
  local log="$work/server.log"
  local started=$EPOCHREALTIME
  "$server" --listen 127.0.0.1:0 --data "$work/data" --seed-demo --quiet "$@" >"$log" 2>&1 &
  local pid=$!
  until grep -q "listening on" "$log"; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.05
  done
  local listening=$EPOCHREALTIME
  local cpu
  cpu=$(awk '{ printf "%.1f", ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$pid/stat")
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v a="$started" -v b="$listening" -v cpu="$cpu" 'BEGIN { printf "%.1f s wall, %s s processor\n", b - a, cpu }' 
}

echo "first start: $(start_once "$@")"
echo "restart:     $(start_once "$@")"
