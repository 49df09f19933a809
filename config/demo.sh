#!/usr/bin/env bash
# The demo: a tour of the suite's twelve programs on the demo network. It starts the network, runs
# each program with a line on what it shows, and stops the network.
#
#   demo.sh BUILD_DIR [RUNTIME_DIR]
#   demo.sh --write-network FILE [--ports "P1 ... P6"] [--build BUILD_DIR]
#
# Called by `./run demo` with the build folder. The network runs on a runtime folder the demo
# makes for itself (RUNTIME_DIR, default BUILD_DIR/demo-runtime), marked with a file of its own:
# a TAVRIN_RUNTIME_DIR from the shell is not used, and the demo deletes only a folder that carries
# its mark and where no node runs. TAVRIN_DEMO_PORTS, when set, gives the network's six listening
# ports in the order config/demo.toml names them, the last two each the first of five UDP ports
# of the hpr-ip link LINKEC (a test leases its own). The demo stops at the
# first step that fails, says which, ends the programs and stops the network it started, and
# exits nonzero; a program that ends with another exit code than the demo expects is a failed
# step too.
#
# Two waits can be shortened, for tests that run the tour: TAVRIN_DEMO_X25_CONNECT ("1s",
# "500ms") is how long NODEA waits for an X.25 connect in the LINKMEND step (the network file's
# 5 s by default), and TAVRIN_DEMO_LINK_WAIT (seconds, default 20) how long the closing step
# waits for every link to be active again.
#
# --write-network writes the demo network's file to FILE (which must not exist yet) with absolute
# paths to the programs of BUILD_DIR (default: the checkout's build/, or the BUILD_DIR of the
# environment as ./run takes it) and to config/samples, and the ports of --ports (else
# TAVRIN_DEMO_PORTS, else the file's own), so that the copy starts the network from any folder;
# nothing is started.
set -Eeuo pipefail
config="$(cd "$(dirname "$0")" && pwd)"
readonly port_count=6  # the listening ports of demo.toml
readonly hpr_ports=(4 5)  # which of them are the first of an hpr-ip link's five UDP ports
readonly hpr_run=5

usage() {
  echo "usage: demo.sh BUILD_DIR [RUNTIME_DIR]" >&2
  echo "       demo.sh --write-network FILE [--ports \"P1 ... P6\"] [--build BUILD_DIR]" >&2
  exit 2
}

# The ports demo.toml names, one a line, in order.
default_ports() {
  grep -o '127\.0\.0\.1:[0-9]*' "$config/demo.toml" | cut -d: -f2 | awk '!seen[$0]++'
}

# check_ports WHERE PORTS: six distinct port numbers, separated by blanks or commas; else fails,
# naming WHERE they came from.
check_ports() {
  local where=$1 port
  local -a given
  read -r -a given <<<"${2//,/ }"
  [ "${#given[@]}" -eq "$port_count" ] ||
    fail "$where names ${#given[@]} ports; the demo network listens on $port_count"
  for port in "${given[@]}"; do
    [[ $port =~ ^[0-9]{1,5}$ ]] && [ "$((10#$port))" -ge 1 ] && [ "$((10#$port))" -le 65535 ] ||
      fail "$where: \"$port\" is not a port (1-65535)"
  done
  [ "$(printf '%s\n' "${given[@]}" | sort -u | wc -l)" -eq "$port_count" ] ||
    fail "$where names a port twice: ${given[*]}"
  # The last two are LINKEC's (hpr-ip): each the first of a run of five UDP ports, which no other
  # port of the list may fall in.
  local i j first
  for i in "${hpr_ports[@]}"; do
    first=$((10#${given[$i]}))
    [ "$first" -le $((65536 - hpr_run)) ] ||
      fail "$where: port $first is the first of five (LINKEC's), so at most $((65536 - hpr_run))"
    for j in "${!given[@]}"; do
      [ "$j" -ne "$i" ] || continue
      local other=$((10#${given[$j]}))
      [ "$other" -lt "$first" ] || [ "$other" -ge $((first + hpr_run)) ] ||
        fail "$where: port ${given[$j]} falls in LINKEC's ports $first-$((first + hpr_run - 1))"
    done
  done
}

# network_file BIN PORTS: the demo network's file with the programs of BIN, the samples of this
# checkout and PORTS (blank- or comma-separated, checked) in place of the file's own.
network_file() {
  local bin=$1 i
  local -a given original
  local edits=(-e "s|\"\.\./build/bin/|\"$bin/|" -e "s|\"samples/|\"$config/samples/|")
  read -r -a given <<<"${2//,/ }"
  mapfile -t original < <(default_ports)
  # Through a placeholder each, so that no port is changed twice.
  for i in "${!original[@]}"; do
    edits+=(-e "s|127\.0\.0\.1:${original[$i]}\"|127.0.0.1:@$i@\"|g")
  done
  for i in "${!original[@]}"; do
    edits+=(-e "s|127\.0\.0\.1:@$i@\"|127.0.0.1:$((10#${given[$i]}))\"|g")
  done
  sed "${edits[@]}" "$config/demo.toml"
}

fail() {
  printf 'demo: %s\n' "$*" >&2
  exit 1
}

# --write-network FILE [--ports PORTS] [--build BUILD_DIR]
write_network() {
  local file='' ports=${TAVRIN_DEMO_PORTS:-} where=TAVRIN_DEMO_PORTS
  # BUILD_DIR is taken from the checkout, as ./run takes it; --build from the current folder.
  local build="${BUILD_DIR:-build}"
  case $build in /*) ;; *) build="$config/../$build" ;; esac
  while [ $# -gt 0 ]; do
    case $1 in
      --write-network) [ $# -ge 2 ] || usage; file=$2; shift 2 ;;
      --ports) [ $# -ge 2 ] || usage; ports=$2; where=--ports; shift 2 ;;
      --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  [ -n "$file" ] || usage
  [ -n "$ports" ] || { ports=$(default_ports | tr '\n' ' '); where=demo.toml; }
  check_ports "$where" "$ports"
  [ -d "$build" ] ||
    fail "no build folder $build: build first (./run build), or name one with --build"
  local bin
  bin="$(cd "$build" && pwd)/bin"
  [ -x "$bin/tavrind" ] ||
    printf 'demo: note: %s holds no tavrind yet; ./run build makes it\n' "$bin" >&2
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file exists; remove it or name another file"
  local folder
  folder=$(dirname -- "$file")
  [ -d "$folder" ] || fail "no folder $folder for $file"
  local shown
  read -r -a shown <<<"${ports//,/ }"
  # Created afresh (noclobber): a name that appeared meanwhile is not replaced, and only the file
  # made here is removed when the writing fails.
  (set -o noclobber; : >"$file") 2>/dev/null || fail "cannot create $file"
  if ! {
    printf '# Written by config/demo.sh --write-network: the demo network with absolute paths, so\n'
    printf '# that it starts from any folder (tavrinctl up FILE). What the lines below call\n'
    printf '# ../build/bin and config/samples are here:\n'
    printf '#   programs         %s\n' "$bin"
    printf '#   seed folders     %s\n' "$config/samples"
    printf '#   listening ports  %s\n#\n' "${shown[*]}"
    network_file "$bin" "$ports"
  } >>"$file"; then
    rm -f -- "$file"
    fail "cannot write $file"
  fi
  echo "demo: wrote $file"
}

case ${1:-} in
  --write-network) write_network "$@"; exit 0 ;;
  '' | -*) usage ;;
esac
[ $# -le 2 ] || usage
ports=${TAVRIN_DEMO_PORTS:-$(default_ports | tr '\n' ' ')}
check_ports TAVRIN_DEMO_PORTS "$ports"
x25_connect=${TAVRIN_DEMO_X25_CONNECT:-}
[ -z "$x25_connect" ] || [[ $x25_connect =~ ^[0-9]{1,7}(ms|s)$ ]] ||
  fail "TAVRIN_DEMO_X25_CONNECT: \"$x25_connect\" is not a wait (digits, then ms or s)"
link_wait=${TAVRIN_DEMO_LINK_WAIT:-20}
[[ $link_wait =~ ^[0-9]{1,4}$ ]] && [ "$((10#$link_wait))" -ge 1 ] ||
  fail "TAVRIN_DEMO_LINK_WAIT: \"$link_wait\" is not a number of seconds (1-9999)"
link_wait=$((10#$link_wait))
build=$(cd "$1" && pwd)
bin="$build/bin"
runtime=${2:-$build/demo-runtime}
case $runtime in /*) ;; *) runtime="$PWD/$runtime" ;; esac
mark="$runtime/.made-by-tavrin-demo"
network="$runtime/demo.toml"
step="preparing the demo's runtime folder $runtime"
started=0
background=()  # pids of the programs the demo runs beside its steps

bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi

finish() {
  local code=$?
  trap - EXIT
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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
trap 'exit 130' INT
trap 'exit 143' TERM

section() {
  step=$*
  printf '\n%s== %s%s\n' "$bold" "$*" "$plain"
}
# A line of explanation before a step.
say() { printf '%s\n' "$*" | fold -s -w 80 | sed 's/ *$//'; }
# show EXPECTED [NAME=VALUE...] COMMAND...: runs a command (with those variables set), shows it and
# its exit code, and fails the step unless the code is EXPECTED.
show() {
  local expected=$1 code=0 word
  shift
  local shown="$*"
  printf '$ %s\n' "${shown//"$bin/"/}"
  env "$@" || code=$?
  printf '(exit code %d)\n' "$code"
  for word in "$@"; do
    [[ $word == *=* ]] || break
  done
  [ "$code" -eq "$expected" ] || fail "$(basename "$word") ended with exit code $code, expected $expected"
}
# How many lines of NODE's log hold TEXT.
logged() {
  local count
  count=$(grep -cF -- "$2" "$runtime/logs/$1.log" 2>/dev/null) || true
  echo "${count:-0}"
}
# wait_logged NODE TEXT COUNT: waits (at most 60 s) until NODE's log holds TEXT COUNT times.
wait_logged() {
  local _
  for _ in $(seq 600); do
    [ "$(logged "$1" "$2")" -ge "$3" ] && return 0
    sleep 0.1
  done
  fail "$1's log did not say \"$2\" in time"
}
# The runs of transaction program NAME on ENLU that have ended.
tp_runs_ended() { logged ENLU "($1) ended"; }
# show_tp_log NAME RUNS: once ENLU's attach manager has seen RUNS runs of NAME end, shows what
# the program wrote (its output, every run, is in tp-NAME.log in ENLU's state folder).
show_tp_log() {
  wait_logged ENLU "($1) ended" "$2"
  echo "--- what $1 on ENLU wrote (state/ENLU/tp-$1.log):"
  cat "$runtime/state/ENLU/tp-$1.log"
}
# The links `tavrinctl status` shows not active, "NODE: link NAME to PARTNER: STATE" a line, and
# "NODE: not running" for a node that does not run.
links_not_active() {
  "$bin/tavrinctl" status "$network" 2>&1 | awk '
    /^[^ ]+: not running/ { print; next }
    /^[^ ]+: running/ { node = $1; next }
    /^  link [^ ]+ to [^ ]+: / && !/: active[ ,]/ {
      sub(/^  /, ""); sub(/, [0-9]+ sessions, [0-9]+ conversations$/, ""); print node " " $0
    }'
}
# wait_links_active SECONDS: waits (at most SECONDS) until every node runs and each of its links
# is active; else fails the step, naming those that are not.
wait_links_active() {
  local left='' _
  for _ in $(seq $(($1 * 5))); do
    left=$(links_not_active)
    [ -z "$left" ] && return 0
    sleep 0.2
  done
  fail "not every link is active after $1 seconds:
$left"
}
# Node pids from the runtime folder's pid files, for nodes still running there.
running_nodes() {
  local file pid
  for file in "$runtime"/*.pid; do
    [ -f "$file" ] || continue
    pid=$(cat "$file" 2>/dev/null || true)
    [[ $pid =~ ^[0-9]+$ ]] || continue
    [ "$(cat "/proc/$pid/comm" 2>/dev/null || true)" = tavrind ] &&
      printf '%s (pid %s)\n' "$(basename "$file" .pid)" "$pid"
  done
}
# The runtime folder: only one the demo made may be reused, and only when no node runs there.
export TAVRIN_RUNTIME_DIR="$runtime"
unset TAVRIN_NODE DPATH
if [ -L "$runtime" ] || { [ -e "$runtime" ] && [ ! -f "$mark" ]; }; then
  fail "$runtime exists and was not made by the demo; move it away to run the demo"
fi
if [ -e "$runtime" ]; then
  running=$(running_nodes)
  if [ -n "$running" ]; then
    fail "the demo network still runs in $runtime:
$running
stop it with: TAVRIN_RUNTIME_DIR=$runtime $bin/tavrinctl down $network"
  fi
  rm -rf -- "$runtime"
fi
mkdir -p -- "$(dirname "$runtime")"
mkdir -m 700 -- "$runtime"
echo "made by config/demo.sh for the demo network; the next demo deletes this folder" >"$mark"
scratch="$runtime/scratch"
mkdir -- "$scratch"
network_file "$bin" "$ports" >"$network"
if [ -n "$x25_connect" ]; then
  printf '\n[nodes.NODEA.timings]\nx25_connect = "%s"\n' "$x25_connect" >>"$network"
fi

section "Starting the demo network NET1"
say "Three nodes on this machine, each a tavrind process: NODEA, where the programs below run;" \
    "ENLU, whose attach manager starts the servers (FileServer, DOCVAULT, acctchk, NOTEPOST);" \
    "NODEC, linked to NODEA by the X.25 link LINKAC. Sockets, state and logs go to $runtime;" \
    "the programs run in $scratch with TAVRIN_NODE=NODEA and come from $bin."
started=1
up_errors="$runtime/up-errors.txt"
if ! "$bin/tavrinctl" up "$network" 2>"$up_errors"; then
  cat "$up_errors" >&2
  grep -q 'cannot listen on\|cannot open the UDP ports' "$up_errors" &&
    fail "a port of the demo network is taken (it listens on $(echo $ports));
  run the demo on six free ports: TAVRIN_DEMO_PORTS=\"P1 P2 P3 P4 P5 P6\" ./run demo"
  fail "the demo network did not start as its network file says"
fi
cat "$up_errors" >&2
export TAVRIN_NODE=NODEA
cd "$scratch"

section "NOTEPOST: a message to ENLU, whose attach manager starts the receiver"
say "NOTEPOST with a partner and a text sends it; ENLU starts a receiver with no terminal, which" \
    "cannot show its pop-up (code 405) and writes the message to its TP log instead."
show 0 "$bin/NOTEPOST" ENLU Hello from NODEA
show_tp_log NOTEPOST 1

section "NOTEPOST: a message to NODEC, whose receiver is started by hand"
say "NODEC keeps an incoming message for a receiver started by hand (start = \"queue\") for 30" \
    "seconds, and the sender waits as long. Here the receiver starts first, with no terminal, so it" \
    "prints the message after code 405 and ends with exit code 149; in a terminal it shows a pop-up."
TAVRIN_NODE=NODEC "$bin/NOTEPOST" </dev/null >notepost-nodec.txt 2>&1 &
receiver=$!
background+=("$receiver")
show 0 "$bin/NOTEPOST" NODEC "Lunch at noon?"
code=0
wait "$receiver" || code=$?
echo "--- the receiver on NODEC (exit code $code):"
cat notepost-nodec.txt
[ "$code" -eq 149 ] || fail "NOTEPOST on NODEC ended with exit code $code, expected 149"

section "PULLDOC: a file copy over APPC from FileServer on ENLU"
say "PULLDOC asks the partner alias FILESVR (NET1.ENLU) for sample.txt; ENLU's attach manager" \
    "starts FileServer, which sends the file from its working folder."
show 0 "$bin/PULLDOC" sample.txt
echo "--- the copy:"
cat sample.txt

section "DOCFETCH: a file copy over CPI-C from DOCVAULT on ENLU"
say "DOCFETCH finds its partner through the side information CPICSVR (NET1.ENLU, mode #INTER," \
    "TP DOCVAULT) and shows the running byte count as it copies."
show 0 "$bin/DOCFETCH" report.txt report-copy.txt
cmp -s report-copy.txt "$runtime/work/ENLU/report.txt" ||
  fail "report-copy.txt differs from ENLU's report.txt"
echo "report-copy.txt is identical to ENLU's report.txt"

section "DOCFETCH of a file ENLU does not have, and DOCVAULT's entry in ENLU's message log"
say "DOCVAULT answers a missing file with an error that DOCFETCH shows as \"File Not Found.\"" \
    "(exit code 1), and writes the failure into its node's message log."
runs=$(tp_runs_ended DOCVAULT)
show 1 "$bin/DOCFETCH" no-such-file.txt
wait_logged ENLU "(DOCVAULT) ended" $((runs + 1))
show 0 "$bin/tavrinctl" log --node ENLU

section "destadd, ordentry, destrem: an order and its credit check by acctchk on ENLU"
say "destadd defines the side information \"ACCTCHK \"; ordentry sends an order through it to" \
    "acctchk, which ENLU starts, and shows the results record; destrem deletes the entry again."
show 0 "$bin/destadd"
show 0 "$bin/ordentry"
show_tp_log ACCTCHK 1
show 0 "$bin/destrem"

section "HUBWATCH: the sessions of NODEA's adjacent nodes"
say "HUBWATCH asks the display server RDSPSRVR on each adjacent node (NODEC, then ENLU) for the" \
    "sessions on its link back to NODEA and prints a gateway block for each."
show 0 "$bin/HUBWATCH"

section "SVCPROBE: ENLU's component services, one stopped and started again"
say "SVCPROBE shows the node service and each component service with its state. With ENLU's" \
    "attach manager stopped (-s ATTACH) DOCFETCH is refused (TP not available: exit code 11);" \
    "-a att starts it again and the copy works."
show 0 TAVRIN_NODE=ENLU "$bin/SVCPROBE"
show 0 TAVRIN_NODE=ENLU "$bin/SVCPROBE" -s ATTACH
show 11 "$bin/DOCFETCH" sample.txt sample-copy.txt
show 0 TAVRIN_NODE=ENLU "$bin/SVCPROBE" -a att
show 0 "$bin/DOCFETCH" sample.txt sample-copy.txt

section "LINKMEND: NODEA's X.25 link to NODEC recovered after NODEC stops"
say "LINKMEND waits for an adapter failure on NODEA. When NODEC stops, NODEA marks LINKAC failed" \
    "and does not reconnect it by itself; LINKMEND disconnects and connects it, sleeps 45 seconds" \
    "after each connect that fails (0.45 s here: ZOLVANE_SLEEP_DIVISOR=100) and tries again until" \
    "NODEC is back."
connects=$(logged NODEA "X.25 link AC25 connected")
unanswered=$(logged NODEA "the partner did not answer the connect")
ZOLVANE_SLEEP_DIVISOR=100 "$bin/LINKMEND" </dev/null >linkmend.txt 2>&1 &
linkmend=$!
background+=("$linkmend")
# An adapter failure reaches only a program inside its event wait: NODEC stops once NODEA counts
# LINKMEND among the programs waiting for X.25 events.
waiting=0
for _ in $(seq 200); do
  status=$("$bin/tavrinctl" status "$network" --node NODEA 2>&1 || true)
  if grep -Eq 'waiting for X\.25 events[^0-9]*1' <<<"$status"; then
    waiting=1
    break
  fi
  sleep 0.1
done
[ "$waiting" -eq 1 ] || fail "LINKMEND did not wait for X.25 events on NODEA"
show 0 "$bin/tavrinctl" down "$network" --node NODEC
wait_logged NODEA "the partner did not answer the connect" $((unanswered + 1))
show 0 "$bin/tavrinctl" up "$network" --node NODEC
wait_logged NODEA "X.25 link AC25 connected" $((connects + 1))
recovered=0
for _ in $(seq 100); do
  if [[ $(cat linkmend.txt) == *$'Connect Physical Link primary rc:  0000\nWaiting for Adapter Failure' ]]; then
    recovered=1
    break
  fi
  sleep 0.1
done
kill "$linkmend"
wait "$linkmend" || true
echo "--- what LINKMEND printed (ended by the demo with SIGTERM):"
cat linkmend.txt
echo
[ "$recovered" -eq 1 ] || fail "LINKMEND did not end with a connect that succeeded"
grep -q "Sleeping 45 seconds" linkmend.txt || fail "LINKMEND never slept between two connects"
say "A conversation across the recovered link: a message to NODEC's receiver."
TAVRIN_NODE=NODEC "$bin/NOTEPOST" </dev/null >notepost-nodec.txt 2>&1 &
receiver=$!
background+=("$receiver")
show 0 "$bin/NOTEPOST" NODEC The link is back
code=0
wait "$receiver" || code=$?
grep -q "The link is back" notepost-nodec.txt || fail "NOTEPOST on NODEC did not get the message"
echo "NODEC's receiver got it (exit code $code, no terminal for the pop-up)."

section "LINKCTRL: NODEA's APPC activity shut down, then brought back by the operator"
say "LINKCTRL stops NODEA's attach manager, sets every session limit to zero (CNOS), ends the" \
    "sessions and takes the links down; ordentry then fails to allocate. The operator brings" \
    "NODEA back with tavrinctl: the attach manager, the links, the session limits."
show 0 "$bin/LINKCTRL"
show 0 "$bin/tavrinctl" display --node NODEA sessions links
show 0 "$bin/destadd"
show 1 "$bin/ordentry"
links_up=$(logged NODEA "link LINKAE to ENLU active")
show 0 "$bin/tavrinctl" am start --node NODEA
show 0 "$bin/tavrinctl" link start --all --node NODEA
wait_logged NODEA "link LINKAE to ENLU active" $((links_up + 1))
show 0 "$bin/tavrinctl" cnos NODEA ENLU --limit 8 --node NODEA
show 0 "$bin/tavrinctl" cnos NODEA NODEC --limit 8 --node NODEA
show 0 "$bin/ordentry"
show 0 "$bin/destrem"

section "The nodes, their links and sessions"
say "NODEC's stop took LINKEC (ENLU-NODEC) down as well; ENLU and NODEC activate that hpr-ip" \
    "link again by themselves as soon as both run. The demo waits, at most $link_wait seconds," \
    "until every link is active again."
wait_links_active "$link_wait"
show 0 "$bin/tavrinctl" status "$network"

section "Stopping the demo network"
started=0
"$bin/tavrinctl" down "$network"
printf '\nThe nodes'"'"' logs stay in %s/logs until the next demo.\n' "$runtime"
