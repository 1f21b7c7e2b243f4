#!/usr/bin/env bash
# Builds one benchmark program of bench/ through the root CMake project
# (ZUM_BENCH=ON, no sanitizers, the extension's flags) and prints its path.
#
#   bench/build.sh peers|callgrind_driver|isa_levels
#
# ZUM_BENCH_CORE_ROOT=DIR takes the core from DIR/ext/zum instead (a tree
# unpacked from another revision, for before/after figures), built in a
# folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: bench/build.sh peers|callgrind_driver|isa_levels}
core=${ZUM_BENCH_CORE_ROOT:-$PWD}
build=bench/cache/build
[[ $core -ef $PWD ]] || build=bench/cache/build-$(basename "$core")
mkdir -p "$build"
cmake -S . -B "$build" -DZUM_SANITIZE=OFF -DZUM_TESTS=OFF -DZUM_FUZZ=OFF -DZUM_BENCH=ON \
  -DZUM_CORE_DIR="$core/ext/zum" >"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }
cmake --build "$build" --target "$name" --parallel 4 >>"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }
echo "$PWD/$build/$name"
