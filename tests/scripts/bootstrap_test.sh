#!/usr/bin/env bash
# Runs scripts/bootstrap against stand-ins for dpkg-query, apt-get, sudo,
# node and npm placed first on PATH, with a package list of its own, and
# checks what it asks of them. Usage: bootstrap_test.sh PATH/TO/bootstrap
set -uo pipefail
bootstrap="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*" >&2; failures=$((failures + 1)); }

standins="$work/bin"
mkdir -p "$standins"
# dpkg-query -W -f=FORMAT NAME...: answers like the real one for the names in
# $STANDIN_INSTALLED (installed) and $STANDIN_REMOVED (removed, its settings
# kept); knows no other name, and then exits 1 as the real one does.
cat >"$standins/dpkg-query" <<'SH'
#!/usr/bin/env bash
status=0
for name in "${@:3}"; do
  if [[ " $STANDIN_INSTALLED " == *" $name "* ]]; then
    echo "$name install ok installed"
  elif [[ " ${STANDIN_REMOVED:-} " == *" $name "* ]]; then
    echo "$name deinstall ok config-files"
  else
    echo "dpkg-query: no packages found matching $name" >&2
    status=1
  fi
done
exit $status
SH
# apt-get: logs its arguments; fails when asked for $STANDIN_APT_FAILS.
cat >"$standins/apt-get" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$STANDIN_LOG.apt"
if [[ "$1" == "${STANDIN_APT_FAILS:-}" ]]; then
  echo "E: stand-in apt-get $1 failed" >&2
  exit 100
fi
SH
# sudo runs the command as it is: the test is the same as root and as a user.
cat >"$standins/sudo" <<'SH'
#!/usr/bin/env bash
exec "$@"
SH
cat >"$standins/node" <<'SH'
#!/usr/bin/env bash
echo "$STANDIN_NODE_VERSION"
SH
# npm install --prefix DIR ... PACKAGE@VERSION: logs its arguments and puts a
# node answering vVERSION where the real package's binary lands.
cat >"$standins/npm" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$STANDIN_LOG.npm"
[[ -z "${STANDIN_NPM_FAILS:-}" ]] || { echo "npm ERR! stand-in failure" >&2; exit 1; }
prefix="" spec=""
while (($#)); do
  case "$1" in --prefix) prefix="$2"; shift ;; -*) ;; *) spec="$1" ;; esac
  shift
done
mkdir -p "$prefix/node_modules/${spec%@*}/bin"
printf '#!/usr/bin/env bash\necho v%s\n' "${spec##*@}" >"$prefix/node_modules/${spec%@*}/bin/node"
chmod +x "$prefix/node_modules/${spec%@*}/bin/node"
SH
chmod +x "$standins"/*

cat >"$work/packages.txt" <<'EOF2'
# a comment line
present-one
missing-one   # a trailing comment
  removed-one
present-two
missing-two
EOF2

# run_bootstrap CASE: a fresh HOME and cache, the stand-ins first on PATH.
run_bootstrap() {
  case_name="$1"
  local dir="$work/$case_name"
  mkdir -p "$dir/home"
  export STANDIN_LOG="$dir/log"
  : >"$STANDIN_LOG.apt"
  : >"$STANDIN_LOG.npm"
  HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" PATH="$standins:$PATH" \
    "$bootstrap" --packages "$work/packages.txt" >"$dir/out" 2>"$dir/err"
  status=$?
  apt_calls="$(cat "$STANDIN_LOG.apt")"
  npm_calls="$(cat "$STANDIN_LOG.npm")"
  out="$(cat "$dir/out")"
  err="$(cat "$dir/err")"
}

export STANDIN_INSTALLED="present-one present-two" STANDIN_REMOVED="removed-one"
export STANDIN_NODE_VERSION=v22.12.0

run_bootstrap missing-packages
[[ $status -eq 0 ]] || fail "exit status $status; stderr: $err"
expected_apt="update -qq
install -y -qq --no-install-recommends missing-one removed-one missing-two"
[[ "$apt_calls" == "$expected_apt" ]] || fail "apt-get was asked for:
$apt_calls
instead of:
$expected_apt"
[[ -z "$npm_calls" ]] || fail "npm ran although Node 22.12 will do: $npm_calls"

STANDIN_INSTALLED="present-one present-two missing-one removed-one missing-two" run_bootstrap nothing-missing
[[ $status -eq 0 ]] || fail "exit status $status; stderr: $err"
[[ -z "$apt_calls" ]] || fail "apt-get ran although nothing is missing: $apt_calls"
[[ -z "$out" ]] || fail "said something although nothing was missing: $out"

for failing in update install; do
  STANDIN_APT_FAILS=$failing run_bootstrap "apt-get-$failing-fails"
  [[ $status -ne 0 ]] || fail "exit status 0 although apt-get $failing failed"
  [[ "$err" == *"bootstrap: failed while "*"apt-get $failing"* ]] ||
    fail "no message naming the failed step; stderr: $err"
  if [[ $failing == update ]]; then
    [[ "$apt_calls" != *install* ]] || fail "apt-get install ran after apt-get update failed"
  fi
done

# Debian 12's own Node: a supported one is fetched into the cache and used.
STANDIN_INSTALLED="present-one present-two missing-one removed-one missing-two"
STANDIN_NODE_VERSION=v18.20.4 run_bootstrap old-node
node_dir="$work/old-node/home/.cache/sonavell/node"
[[ $status -eq 0 ]] || fail "exit status $status; stderr: $err"
[[ "$npm_calls" =~ ^install\ --prefix\ "$node_dir"\ .*\ node-linux-(x64|arm64)@22\.[0-9]+\.[0-9]+$ ]] ||
  fail "npm was asked for: $npm_calls"
[[ "$out" == *"v18.20.4 is too old"* && "$out" == *"using Node v22."* ]] ||
  fail "no message saying which Node is too old and which is used: $out"

# Where Node is found wanting on a second run too, the cached one is put first
# on PATH and nothing is fetched again.
STANDIN_NODE_VERSION=v18.20.4
dir="$work/old-node"
: >"$dir/log.npm"
HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" PATH="$standins:$PATH" STANDIN_LOG="$dir/log" \
  "$bootstrap" --packages "$work/packages.txt" >"$dir/out2" 2>&1 || fail "second run failed: $(cat "$dir/out2")"
[[ ! -s "$dir/log.npm" ]] || { case_name=old-node-again; fail "npm ran again: $(cat "$dir/log.npm")"; }

# A set-up script that runs bootstrap and then npm itself (build, test) must
# find the Node bootstrap fetched on its own PATH, on the very first run.
case_name=fetched-node-on-the-callers-path
dir="$work/$case_name"
mkdir -p "$dir/home"
seen="$(HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" PATH="$standins:$PATH" STANDIN_LOG="$dir/log" \
  STANDIN_NODE_VERSION=v18.20.4 bash -c 'source "$1"; sonavell_bootstrap --packages "$2" >/dev/null; node --version' \
  _ "$(dirname "$bootstrap")/lib/common.sh" "$work/packages.txt" 2>"$dir/err")"
[[ "$seen" == v22.* ]] || fail "the caller still runs Node $seen after bootstrap fetched one; stderr: $(cat "$dir/err")"

STANDIN_NODE_VERSION=v18.20.4 STANDIN_NPM_FAILS=1 run_bootstrap node-fetch-fails
[[ $status -ne 0 ]] || fail "exit status 0 although fetching Node failed"
[[ "$err" == *"bootstrap: failed while fetching Node"* ]] || fail "no message naming the failed step; stderr: $err"

for version in v20.18.1 v21.7.0 v22.11.0; do
  STANDIN_NODE_VERSION=$version run_bootstrap "node-$version"
  [[ "$npm_calls" == install* ]] || fail "Node $version was accepted"
done
for version in v20.19.0 v22.12.0 v24.1.0; do
  STANDIN_NODE_VERSION=$version run_bootstrap "node-$version"
  [[ -z "$npm_calls" ]] || fail "Node $version was refused"
done

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all bootstrap cases passed"
