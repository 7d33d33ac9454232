#!/usr/bin/env bash
# The development server under hostile clients:
#  - peak memory while three large songs are uploaded to the conversion
#    route at once (it held each whole, twice over: 818 MB for three of
#    200 MiB);
#  - the time a normal request takes while 300 connections sit idle and 70
#    trickle their bodies a byte a second, against the same request on a
#    quiet server measured in the same run.
#
#   bench/devserver/run.sh [BUILD_DIR] [SONG_MIB]   (defaults: build, 200)
#
# Goals: peak memory during the uploads within one song's size of the
# server's resident size before them (the conversion worker reads one song
# at a time); the normal request answered within 1 s.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$root/build}"
song_mib="${2:-200}"
server="$build_dir/devserver/sonavell-devserver"
[[ -x "$server" ]] || { echo "no $server; build the sonavell-devserver target first" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"

log="$work/server.log"
"$server" --listen 127.0.0.1:0 --data "$work/data" --quiet >"$log" 2>&1 &
pid=$!
until grep -q "listening on" "$log"; do
  kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.05
done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log")
base="http://127.0.0.1:$port"

token=$(curl -sf "$base/api/user" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"bench-password"}' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["accessToken"])')

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }

head -c "$((song_mib * 1024 * 1024))" /dev/urandom >"$work/song.mp3"
before=$(kib VmRSS)
uploads=()
for i in 1 2 3; do
  curl -sf -o /dev/null "$base/api/zevravault/convert" -H "Authorization: Bearer $token" \
    -F "audio=@$work/song.mp3;type=audio/mpeg" -F track_name="Song $i" -F track_author=Bench \
    -F track_genre=Pop -F is_ai_generated=false &
  uploads+=($!)
done
wait "${uploads[@]}"
peak=$(kib VmHWM)
echo "three uploads of $song_mib MiB at once: peak resident $((peak / 1024)) MiB," \
  "$(((peak - before) / 1024)) MiB above the $((before / 1024)) MiB before them"

python3 "$root/bench/devserver/slow_clients.py" "$port" "$token"
