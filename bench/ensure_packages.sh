#!/usr/bin/env bash
# Installs the Debian packages the benchmarks need (not the tests: they are not
# in config/debian-packages-test). With no arguments: all of them.
#   bench/ensure_packages.sh [PACKAGE ...]
set -euo pipefail
wanted=("$@")
((${#wanted[@]})) || wanted=(libbenchmark-dev libicu-dev pkg-config manpages-ja man-db time valgrind python3 perl libc-bin g++ make cmake)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
((${#missing[@]})) || exit 0
if [[ $(id -u) != 0 ]]; then
  echo "bench: missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
echo "bench: installing ${missing[*]}" >&2
if ! apt-get install -y -q --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  apt-get update -q >>"$log" 2>&1
  apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
rm -f "$log"
