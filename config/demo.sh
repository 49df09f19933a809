#!/usr/bin/env bash
# The demo: starts the demo network, runs the suite's programs against it, and stops it.
# Called by `./run demo` with the build folder; the network runs on a runtime folder of its own
# (TAVRIN_RUNTIME_DIR, default build/demo-runtime) so it does not meet other nodes.
set -uo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
bin="$build/bin"
config="$(cd "$(dirname "$0")" && pwd)"
export TAVRIN_RUNTIME_DIR=${TAVRIN_RUNTIME_DIR:-$build/demo-runtime}
rm -rf "$TAVRIN_RUNTIME_DIR"
mkdir -p "$TAVRIN_RUNTIME_DIR/scratch"
scratch="$TAVRIN_RUNTIME_DIR/scratch"

section() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@"; printf '(exit code %d)\n' "$?"; }
have() { [ -x "$bin/$1" ]; }

stop_network() { "$bin/tavrinctl" down "$network" >/dev/null 2>&1 || true; }
trap stop_network EXIT

# The demo network's programs are the ones of this build.
network="$TAVRIN_RUNTIME_DIR/demo.toml"
sed -e "s|\"\.\./build/bin/|\"$bin/|" -e "s|\"samples/|\"$config/samples/|" "$config/demo.toml" >"$network"

section "Starting the demo network NET1 (NODEA, ENLU, NODEC)"
"$bin/tavrinctl" up "$network" || exit 1
export TAVRIN_NODE=NODEA
cd "$scratch" || exit 1

if have NOTEPOST; then
  section "NOTEPOST: a message from NODEA to ENLU, whose attach manager starts the receiver"
  show "$bin/NOTEPOST" ENLU Hello from NODEA
  sleep 0.5
  echo "--- what the receiver on ENLU wrote (no terminal there, so no pop-up):"
  cat "$TAVRIN_RUNTIME_DIR/state/ENLU/tp-NOTEPOST.log" 2>/dev/null
fi

if have PULLDOC; then
  section "PULLDOC: copy sample.txt from FileServer on ENLU (partner alias FILESVR)"
  show "$bin/PULLDOC" sample.txt
  echo "--- the copy:"
  cat sample.txt
fi

if have DOCFETCH; then
  section "DOCFETCH: copy report.txt from DOCVAULT on ENLU through side information CPICSVR"
  show "$bin/DOCFETCH" report.txt report-copy.txt
  cmp -s report-copy.txt "$TAVRIN_RUNTIME_DIR/work/ENLU/report.txt" && echo "report-copy.txt is identical to ENLU's report.txt"
  section "DOCFETCH of a file ENLU does not have, and the entry DOCVAULT logged"
  show "$bin/DOCFETCH" no-such-file.txt
  sleep 0.3
  show "$bin/tavrinctl" log --node ENLU
fi

if have destadd && have ordentry && have destrem; then
  section "destadd, ordentry, destrem: an order checked by acctchk on ENLU"
  show "$bin/destadd"
  show "$bin/ordentry"
  sleep 0.3
  echo "--- what acctchk on ENLU wrote:"
  cat "$TAVRIN_RUNTIME_DIR/state/ENLU/tp-ACCTCHK.log" 2>/dev/null
  show "$bin/destrem"
fi

section "The nodes, their links and sessions"
"$bin/tavrinctl" status "$network"

section "Stopping the demo network"
trap - EXIT
"$bin/tavrinctl" down "$network"
