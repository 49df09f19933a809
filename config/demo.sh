#!/usr/bin/env bash
# The demo: starts the demo network, runs the suite's programs against it, and stops it.
# Called by `./run demo` with the build folder. The network runs on a runtime folder the demo
# makes for itself, BUILD_DIR/demo-runtime, marked with a file of its own: a TAVRIN_RUNTIME_DIR
# from the shell is not used, and the demo deletes only a folder that carries its mark and where
# no node runs. It stops at the first step that fails, says which, stops the network it started
# and exits nonzero; a program that ends with another exit code than the demo expects is a
# failed step too.
set -Eeuo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
bin="$build/bin"
config="$(cd "$(dirname "$0")" && pwd)"
runtime="$build/demo-runtime"
mark="$runtime/.made-by-tavrin-demo"
network="$runtime/demo.toml"
step="preparing the demo's runtime folder $runtime"
started=0

fail() {
  printf 'demo: %s\n' "$*" >&2
  exit 1
}

finish() {
  local code=$?
  trap - EXIT
  if [ "$started" -eq 1 ] && ! "$bin/tavrinctl" down "$network" >/dev/null 2>&1; then
    printf 'demo: could not stop the demo network; see %s/logs\n' "$runtime" >&2
    code=1
  fi
  if [ "$code" -ne 0 ]; then
    printf '\ndemo: FAILED at the step "%s" (exit code %d); the nodes'"'"' logs are in %s/logs\n' \
      "$step" "$code" "$runtime" >&2
  fi
  exit "$code"
}
trap finish EXIT

section() {
  step=$*
  printf '\n\033[1m== %s\033[0m\n' "$*"
}
# show EXPECTED COMMAND...: runs a command, shows its exit code, fails unless it is EXPECTED.
show() {
  local expected=$1 code=0
  shift
  printf '$ %s\n' "$*"
  "$@" || code=$?
  printf '(exit code %d)\n' "$code"
  [ "$code" -eq "$expected" ] || fail "$(basename "$1") ended with exit code $code, expected $expected"
}
have() { [ -x "$bin/$1" ]; }
# The output of a transaction program ENLU's attach manager started, once the program has ended.
show_tp_log() {
  for _ in $(seq 100); do
    grep -q "($1) ended" "$runtime/logs/ENLU.log" && break
    sleep 0.1
  done
  grep -q "($1) ended" "$runtime/logs/ENLU.log" || fail "$1 on ENLU has not ended"
  cat "$runtime/state/ENLU/tp-$1.log"
}

# The runtime folder: only one the demo made may be reused, and only when no node runs there.
export TAVRIN_RUNTIME_DIR="$runtime"
if [ -L "$runtime" ] || { [ -e "$runtime" ] && [ ! -f "$mark" ]; }; then
  fail "$runtime exists and was not made by the demo; move it away to run the demo"
fi
if [ -e "$runtime" ]; then
  running=$("$bin/tavrinctl" status | grep ': running' || true)
  if [ -n "$running" ]; then
    fail "the demo network still runs in $runtime:
$running
stop it with: TAVRIN_RUNTIME_DIR=$runtime $bin/tavrinctl down $network"
  fi
  rm -rf -- "$runtime"
fi
mkdir -m 700 -- "$runtime"
echo "made by config/demo.sh for the demo network; the next demo deletes this folder" >"$mark"
scratch="$runtime/scratch"
mkdir -- "$scratch"

# The demo network's programs are the ones of this build.
sed -e "s|\"\.\./build/bin/|\"$bin/|" -e "s|\"samples/|\"$config/samples/|" "$config/demo.toml" >"$network"

section "Starting the demo network NET1 (NODEA, ENLU, NODEC) in $runtime"
started=1
"$bin/tavrinctl" up "$network"
export TAVRIN_NODE=NODEA
cd "$scratch"

if have NOTEPOST; then
  section "NOTEPOST: a message from NODEA to ENLU, whose attach manager starts the receiver"
  show 0 "$bin/NOTEPOST" ENLU Hello from NODEA
  echo "--- what the receiver on ENLU wrote (no terminal there, so no pop-up):"
  show_tp_log NOTEPOST
fi

if have PULLDOC; then
  section "PULLDOC: copy sample.txt from FileServer on ENLU (partner alias FILESVR)"
  show 0 "$bin/PULLDOC" sample.txt
  echo "--- the copy:"
  cat sample.txt
fi

if have DOCFETCH; then
  section "DOCFETCH: copy report.txt from DOCVAULT on ENLU through side information CPICSVR"
  show 0 "$bin/DOCFETCH" report.txt report-copy.txt
  cmp -s report-copy.txt "$runtime/work/ENLU/report.txt" ||
    fail "report-copy.txt differs from ENLU's report.txt"
  echo "report-copy.txt is identical to ENLU's report.txt"
  section "DOCFETCH of a file ENLU does not have, and the entry DOCVAULT logged"
  show 1 "$bin/DOCFETCH" no-such-file.txt
  for _ in $(seq 50); do
    [ -n "$("$bin/tavrinctl" log --node ENLU)" ] && break
    sleep 0.1
  done
  show 0 "$bin/tavrinctl" log --node ENLU
fi

if have destadd && have ordentry && have destrem; then
  section "destadd, ordentry, destrem: an order checked by acctchk on ENLU"
  show 0 "$bin/destadd"
  show 0 "$bin/ordentry"
  echo "--- what acctchk on ENLU wrote:"
  show_tp_log ACCTCHK
  show 0 "$bin/destrem"
fi

if have LINKCTRL && have destadd && have ordentry && have destrem; then
  section "LINKCTRL: NODEA's APPC activity shut down, then brought back by the operator"
  show 0 "$bin/LINKCTRL"
  show 0 "$bin/tavrinctl" display --node NODEA sessions links
  show 0 "$bin/tavrinctl" am start --node NODEA
  show 0 "$bin/tavrinctl" link start --all --node NODEA
  for _ in $(seq 100); do
    [ "$("$bin/tavrinctl" display --node NODEA links | grep -c ' active$')" -eq 2 ] && break
    sleep 0.1
  done
  show 0 "$bin/tavrinctl" cnos NODEA ENLU --limit 8 --node NODEA
  show 0 "$bin/tavrinctl" cnos NODEA NODEC --limit 8 --node NODEA
  show 0 "$bin/destadd"
  show 0 "$bin/ordentry"
  show 0 "$bin/destrem"
fi

section "The nodes, their links and sessions"
"$bin/tavrinctl" status "$network"

section "Stopping the demo network"
started=0
"$bin/tavrinctl" down "$network"
printf '\nThe nodes'"'"' logs stay in %s/logs until the next demo.\n' "$runtime"
