#!/usr/bin/env bash
# HUBWATCH over a generated network: one hub node linked to N adjacent nodes, each defining
# RDSPSRVR. For each N (default 10 25 50) it starts the network on a runtime folder of its own,
# runs HUBWATCH on the hub a few times (the first run also activates the session on every link),
# prints the time of each run and per gateway, and stops the nodes it started.
#   bench/hubwatch_gateways.sh [BUILD_BIN] [N...]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10 25 50)
work=$(mktemp -d)
network=""
stop() {
  if [ -n "$network" ]; then
    TAVRIN_RUNTIME_DIR="$work/rt" "$bin/tavrinctl" down "$network" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap stop EXIT

generate() {  # N BASE_PORT
  local n=$1 base=$2 i name
  printf '[network]\nid = "NET1"\n\n[nodes.HUB]\nattach_manager = "started"\n'
  printf '[[nodes.HUB.lus]]\nalias = "HUB"\nname = "HUB"\ndefault = true\n'
  printf '[[nodes.HUB.modes]]\nname = "#INTER"\nsession_limit = 8\n'
  for ((i = 0; i < n; i++)); do
    printf '[[nodes.HUB.partners]]\nalias = "N%02d"\nname = "NET1.N%02d"\n' "$i" "$i"
  done
  for ((i = 0; i < n; i++)); do
    name=$(printf 'N%02d' "$i")
    printf '[nodes.%s]\nattach_manager = "started"\n' "$name"
    printf '[[nodes.%s.lus]]\nalias = "%s"\nname = "%s"\ndefault = true\n' "$name" "$name" "$name"
    printf '[[nodes.%s.partners]]\nalias = "HUB"\nname = "NET1.HUB"\n' "$name"
    printf '[[nodes.%s.modes]]\nname = "#INTER"\nsession_limit = 8\n' "$name"
    printf '[[nodes.%s.tps]]\nname = "RDSPSRVR"\ncommand = "%s/RDSPSRVR"\n' "$name" "$bin"
  done
  for ((i = 0; i < n; i++)); do
    name=$(printf 'N%02d' "$i")
    printf '[[links]]\nname = "L%s"\nnodes = ["HUB", "%s"]\n' "$name" "$name"
    printf 'addresses = ["127.0.0.1:%d", "127.0.0.1:%d"]\n' $((base + 2 * i)) $((base + 2 * i + 1))
    printf 'secret_file = "${TAVRIN_RUNTIME_DIR}/secrets/L%s.key"\n' "$name"
  done
}

for n in "${sizes[@]}"; do
  network="$work/net$n.toml"
  generate "$n" $((30000 + RANDOM % 200 * 150)) >"$network"
  rm -rf "$work/rt" && mkdir -m 700 "$work/rt"
  TAVRIN_RUNTIME_DIR="$work/rt" "$bin/tavrinctl" up "$network" >/dev/null
  for run in 1 2 3 4; do
    start=$(date +%s%N)
    TAVRIN_RUNTIME_DIR="$work/rt" TAVRIN_NODE=HUB "$bin/HUBWATCH" >"$work/out.txt"
    end=$(date +%s%N)
    gateways=$(grep -c GATEWAY "$work/out.txt" || true)
    ms=$(((end - start) / 1000000))
    echo "N=$n run $run: $gateways gateways in $ms ms, $((ms / (gateways > 0 ? gateways : 1))) ms per gateway"
  done
  TAVRIN_RUNTIME_DIR="$work/rt" "$bin/tavrinctl" down "$network" >/dev/null
  network=""
done
