#!/usr/bin/env bash
# What a user does with an installed Tavrin: install the build into a new prefix, check that it
# holds the suite's programs and nothing of its tests or benchmarks, build every example out of
# tree against that prefix only (pkg-config with cc, and find_package with CMake), start a
# network from the installed tavrinctl, run the examples against it and check what they print.
#   install_test.sh BUILD_DIR SOURCE_DIR
# Every program runs with a time bound; the network is stopped however the test ends.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
prefix=$work/prefix
runtime=$work/runtime
examples=$work/examples
failures=0
passes=0

stop_network() {
  if [ -x "$prefix/bin/tavrinctl" ] && [ -f "$examples/network.toml" ]; then
    TAVRIN_RUNTIME_DIR=$runtime timeout 60 "$prefix/bin/tavrinctl" down "$examples/network.toml" \
      >/dev/null 2>&1 || true
  fi
  for pid_file in "$runtime"/*.pid; do
    [ -f "$pid_file" ] && kill -9 "$(head -n1 "$pid_file")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_network EXIT

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
  fi
}

# 1. Install, and look at what was installed.
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
programs="DOCFETCH DOCVAULT FileServer HUBWATCH LINKCTRL LINKMEND NOTEPOST PULLDOC RDSPSRVR SVCPROBE
acctchk destadd destrem ordentry tavrin-echo tavrinctl tavrind"
check "the programs in bin/" "$(echo $programs | tr ' ' '\n' | sort)" "$(ls "$prefix/bin" | sort)"
check "no test, benchmark or fuzz file" "" \
  "$(cd "$prefix" && find . | grep -Ei 'test|bench|fuzz|corpus|_script|display_probe|mkmsgf' \
     || true)"
check "the headers and the library" "include/cpic.h include/tavrin/appc.h lib/libtavrin.so.0" \
  "$(cd "$prefix" && ls include/cpic.h include/tavrin/appc.h lib/libtavrin.so.0 | tr '\n' ' ' \
     | sed 's/ $//')"
check "the unit names the installed tavrind" \
  "ExecStart=$prefix/bin/tavrind --config \${TAVRIN_NETWORK} --node %I" \
  "$(grep '^ExecStart=' "$prefix/lib/systemd/system/tavrind@.service")"
check "the man pages" "tavrin-network.5.gz tavrinctl.1.gz tavrind.8.gz" \
  "$(cd "$prefix/share/man" && ls man*/ | grep gz | sort | tr '\n' ' ' | sed 's/ $//')"
check "tavrinctl's bash completion" "tavrinctl" \
  "$(ls "$prefix/share/bash-completion/completions")"

# 2. The examples, copied out of the source tree, built with cc and pkg-config.
cp -r "$source/examples" "$examples"
mkdir -p "$examples/bin"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs tavrin)
case "$flags" in
  *"$source"* | *"$build"*) check "pkg-config names only the prefix" "" "$flags" ;;
esac
# Each build runs in the background; wait_built sets built to the number of those jobs that ended
# with 0 (in this shell: a subshell cannot wait for them).
wait_built() {
  local pid
  built=0
  for pid in "$@"; do
    if wait "$pid"; then built=$((built + 1)); fi
  done
}
builds=()
for pair in cpic-pair/requester.c:cpic_requester cpic-pair/server.c:cpic_server \
            echo-client/echo_client.c:echo_client appc-pair/requester.c:appc_requester \
            appc-pair/server.c:appc_server; do
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -Werror -pedantic "$examples/${pair%%:*}" \
     -o "$examples/bin/${pair##*:}" $flags -Wl,-rpath,"$prefix/lib" &
  builds+=($!)
done

# 3. The same with CMake and find_package(Tavrin), each folder a project of its own.
cmake_builds=()
for folder in cpic-pair echo-client appc-pair; do
  { cmake -S "$examples/$folder" -B "$work/cmake/$folder" -G Ninja -DCMAKE_C_COMPILER=cc \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake-$folder.log" 2>&1 &&
    cmake --build "$work/cmake/$folder" >>"$work/cmake-$folder.log" 2>&1 ||
    { cat "$work/cmake-$folder.log"; false; }; } &
  cmake_builds+=($!)
done
wait_built "${builds[@]}"
check "examples built with pkg-config" 5 "$built"
wait_built "${cmake_builds[@]}"
check "examples built with find_package" 3 "$built"

# 4. A network started from the installed binaries, and the examples run against it.
mkdir -m 700 "$runtime"
export TAVRIN_RUNTIME_DIR=$runtime TAVRIN_NODE=EXAMPLE
check "tavrinctl up" "EXAMPLE: started" \
  "$(timeout 60 "$prefix/bin/tavrinctl" up "$examples/network.toml" 2>&1)"
run() { timeout 30 "$@" 2>&1; echo "exit $?"; }
check "cpic_requester" 'cpic_requester: allocated a conversation through EXSERVER
cpic_requester: sent "Hello from the requester"
cpic_requester: received "Hello back from the server"
cpic_requester: the server deallocated the conversation
exit 0' "$(run "$examples/bin/cpic_requester")"
check "echo_client (pkg-config)" 'echo_client: sent 8 bytes to TAVRIN-ECHO at PARTNER
echo_client: back: hi there
exit 0' "$(run "$examples/bin/echo_client" PARTNER "hi there")"
check "echo_client (find_package)" 'echo_client: sent 17 bytes to TAVRIN-ECHO at NET1.PARTNER
echo_client: back: Is anybody there?
exit 0' "$(run "$work/cmake/echo-client/echo_client" NET1.PARTNER)"
check "appc_requester (find_package)" \
'appc_requester: allocated a mapped conversation to APPCSRV at PARTNER
appc_requester: sent "Hello over APPC"
appc_requester: received "Hello back over APPC"
appc_requester: the server deallocated the conversation
exit 0' "$(run "$work/cmake/appc-pair/appc_requester")"
check "appc_requester (pkg-config)" 0 \
  "$(timeout 30 "$examples/bin/appc_requester" >/dev/null 2>&1; echo $?)"
check "what cpic_server printed" 'cpic_server: received "Hello from the requester"
cpic_server: sent "Hello back from the server"
cpic_server: deallocated' \
  "$(timeout 30 "$prefix/bin/tavrinctl" tplog EXSERVER | tail -n +2)"
check "what appc_server printed" 'appc_server: received "Hello over APPC"
appc_server: sent "Hello back over APPC"
appc_server: deallocated' \
  "$(timeout 30 "$prefix/bin/tavrinctl" tplog APPCSRV --run 1 | tail -n +2)"
# An installed program finds its message file in share/tavrin (its texts end with CR LF).
check "SVCPROBE's texts" "  Kernel (TVKERNEL) ............... Started" \
  "$(timeout 30 "$prefix/bin/SVCPROBE" | tr -d '\r' | grep TVKERNEL)"
check "tavrinctl down" "EXAMPLE: stopped" \
  "$(timeout 60 "$prefix/bin/tavrinctl" down "$examples/network.toml" 2>&1)"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
