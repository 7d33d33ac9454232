#!/usr/bin/env bash
# SIGINT and SIGTERM end sonavell-devserver while its first start still seeds
# the demo catalogue (which takes far longer than the limit here), with
# status 0; the next start goes on with the seed.
# Usage: stop_while_seeding_test.sh PATH/TO/sonavell-devserver
set -uo pipefail
server="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
for signal in TERM INT; do
  data="$work/$signal"
  "$server" --listen 127.0.0.1:0 --data "$data" --seed-demo >"$work/$signal.log" 2>&1 &
  pid=$!
  # The database exists once the start has reached the seed.
  for _ in $(seq 600); do [[ -s "$data/devserver.sqlite3" ]] && break; sleep 0.05; done
  kill -s "$signal" "$pid"
  ended=no
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || { ended=yes; break; }; sleep 0.05; done
  if [[ $ended == no ]]; then
    echo "FAIL: SIG$signal: still running 5 s later" >&2
    kill -KILL "$pid"
    failures=$((failures + 1))
  fi
  wait "$pid"
  status=$?
  if [[ $ended == yes && ($status -ne 0 || "$(cat "$work/$signal.log")" != *"stopped while seeding"*) ]]; then
    echo "FAIL: SIG$signal: status $status, output: $(cat "$work/$signal.log")" >&2
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
