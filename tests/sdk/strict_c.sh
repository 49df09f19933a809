#!/usr/bin/env bash
# Compiles the programs written only against the SDK's C headers as strict C11 and as C++20,
# warnings as errors, links them with libtavrin and runs them where no node runs.
#   strict_c.sh CC CXX INCLUDE_DIR LIBRARY_DIR
set -euo pipefail
cc=$1 cxx=$2 include=$3 lib=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
status=0
for program in only_cpic only_appc; do
  for language in c c++; do
    if [ "$language" = c ]; then
      compile=("$cc" -std=c11 -Wall -Wextra -Werror -pedantic)
    else
      compile=("$cxx" -x c++ -std=c++20 -Wall -Wextra -Werror -pedantic)
    fi
    out="$work/$program-$language"
    if ! "${compile[@]}" -I"$include" "$here/$program.c" -x none -o "$out" -L"$lib" -ltavrin \
         -Wl,-rpath,"$lib"; then
      echo "FAILED: $program as $language does not compile"
      status=1
      continue
    fi
    if ! TAVRIN_RUNTIME_DIR="$work/runtime" TAVRIN_NODE=NONE timeout 30 "$out" 2>/dev/null; then
      echo "FAILED: $program as $language"
      status=1
    fi
  done
done
exit $status
