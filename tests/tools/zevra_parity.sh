#!/usr/bin/env bash
# The Windows zevra tool, run under Wine, against the Linux one: `info --json`
# must print the same for every demo package, and `info --json` and
# `validate` the same for every input of the fuzz corpus (the verdict, its
# message and the exit status). Windows ends its console lines with CR LF;
# those are compared as plain line ends.
#
# Usage: zevra_parity.sh LINUX_ZEVRA LINUX_DEMOGEN WINDOWS_ZEVRA_EXE CORPUS_DIR [WINE_RUN]
# WINE_RUN runs a Windows program (default: wine).
set -euo pipefail
linux_zevra="$(realpath "$1")"
demogen="$(realpath "$2")"
windows_zevra="$(realpath "$3")"
corpus="$(realpath "$4")"
wine_run="${5:-wine}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$demogen" --out "$work/packages" >/dev/null
# validate reads only names ending in .zevra.
mkdir "$work/corpus"
for input in "$corpus"/*; do
  cp "$input" "$work/corpus/$(basename "$input").zevra"
done

failures=0
compared=0
# Both tools run in the same folder with the same relative name, so any path
# in a message reads the same.
compare() {
  local folder="$1" name="$2"
  shift 2
  local linux_out linux_status windows_out windows_status
  linux_status=0
  (cd "$folder" && "$linux_zevra" "$@" "$name") >"$work/linux.out" 2>&1 || linux_status=$?
  linux_out="$(cat "$work/linux.out")"
  # Into a file, not a pipe: Wine's helper processes may inherit the output
  # and keep a pipe open long after the program ended.
  windows_status=0
  (cd "$folder" && $wine_run "$windows_zevra" "$@" "$name") >"$work/windows.out" 2>&1 </dev/null || windows_status=$?
  windows_out="$(tr -d '\r' <"$work/windows.out")"
  compared=$((compared + 1))
  if [[ "$linux_out" != "$windows_out" || $linux_status != "$windows_status" ]]; then
    failures=$((failures + 1))
    echo "DIFFERENT: zevra $* $name (Linux status $linux_status, Windows status $windows_status)"
    diff <(printf '%s\n' "$linux_out") <(printf '%s\n' "$windows_out") | head -20 || true
  fi
}

shopt -s nullglob
packages=("$work"/packages/*.zevra)
if ((${#packages[@]} == 0)); then
  echo "no demo packages were made" >&2
  exit 1
fi
for package in "${packages[@]}"; do
  compare "$work/packages" "$(basename "$package")" info --json
done
for input in "$work"/corpus/*; do
  compare "$work/corpus" "$(basename "$input")" validate
  compare "$work/corpus" "$(basename "$input")" info --json
done
echo "zevra parity: $compared comparisons, $failures different"
((failures == 0))
