#!/usr/bin/env bash
# sonavell --help and --version answer on the terminal: with no display to
# open, a program that tried to open its window would fail here.
# Usage: command_line_test.sh PATH/TO/sonavell
set -uo pipefail
app="$1"
failures=0
check() { # NAME EXPECTED-STATUS STATUS OUTPUT PATTERN
  if [[ "$3" -ne "$2" || ! "$4" =~ $5 ]]; then
    echo "FAIL: $1: status $3, output: $4" >&2
    failures=$((failures + 1))
  fi
}
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
unset DISPLAY WAYLAND_DISPLAY

out="$(timeout 20 "$app" --version 2>&1)"; status=$?
check --version 0 "$status" "$out" '^sonavell [0-9]+\.[0-9]+\.[0-9]+$'
for flag in --help -h; do
  out="$(timeout 20 "$app" "$flag" 2>&1)"; status=$?
  check "$flag" 0 "$status" "$out" '^usage: sonavell .*--version.*--automation'
done
# Asked for help, nothing starts: no data folder is made.
[[ ! -e "$HOME/.sonavell" ]] || { echo "FAIL: --help made $HOME/.sonavell" >&2; failures=$((failures + 1)); }
exit $((failures > 0))
