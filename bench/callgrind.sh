#!/usr/bin/env bash
# Instructions per source byte of the host-free core, counted by callgrind.
#
#   bench/callgrind.sh [--rev=REV] [DIRECTION ...]   (default: euc_sjis; "all" for every one)
#   DIRECTION: euc_sjis sjis_euc euc_jis jis_euc sjis_jis ascii_jis ascii_euc
#
# Converts the whole benchmark corpus once with bench/callgrind_driver.cpp
# (built by the root CMake project with the extension's compiler flags) under valgrind --tool=callgrind,
# collecting only inside the conversion call. Prints one line per direction;
# the callgrind output and the annotated top functions are kept in
# bench/cache/callgrind.DIRECTION.{out,txt}. --rev=REV measures the core of
# another git revision instead (unpacked with git archive under bench/cache/),
# for before/after figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/ensure_packages.sh valgrind g++ cmake manpages-ja
ruby bench/corpus.rb >/dev/null
cache=bench/cache
tag=
if [[ ${1:-} == --rev=* ]]; then
  rev=${1#--rev=}
  shift
  sha=$(git rev-parse --short "$rev^{commit}")
  tree=$cache/rev-$sha
  if [[ ! -d $tree/ext ]]; then
    mkdir -p "$tree"
    git archive "$sha" ext | tar -x -C "$tree"
  fi
  export ZUM_BENCH_CORE_ROOT=$PWD/$tree
  tag=.$sha
  echo "core of $rev ($sha)"
fi
exe=$(bench/build.sh callgrind_driver)

dirs=("$@")
((${#dirs[@]})) || dirs=(euc_sjis)
[[ ${dirs[0]} == all ]] && dirs=(euc_sjis sjis_euc euc_jis jis_euc sjis_jis ascii_jis ascii_euc)

printf '%-10s %-5s %12s %14s %10s\n' direction opts source_bytes instructions Ir/byte
for dir in "${dirs[@]}"; do
  case $dir in
    euc_sjis) src=corpus.euc opts=-s ;;
    sjis_euc) src=corpus.sjis opts=-e ;;
    euc_jis) src=corpus.euc opts= ;;
    jis_euc) src=corpus.jis opts=-e ;;
    sjis_jis) src=corpus.sjis opts= ;;
    ascii_jis) src=corpus.ascii opts= ;;
    ascii_euc) src=corpus.ascii opts=-e ;;
    *) echo "callgrind.sh: unknown direction $dir" >&2; exit 2 ;;
  esac
  out=$cache/callgrind.$dir$tag.out
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=zum_bench_convert_once \
    "$exe" "$opts" "$cache/$src" >"$cache/callgrind.$dir$tag.log" 2>&1
  bytes=$(stat -c %s "$cache/$src")
  ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
  callgrind_annotate "$out" 2>/dev/null | head -40 >"$cache/callgrind.$dir$tag.txt" || true
  printf '%-10s %-5s %12d %14d %10.3f\n' "$dir" "${opts:-none}" "$bytes" "$ir" "$(awk -v a="$ir" -v b="$bytes" 'BEGIN { printf "%.3f", a / b }')"
done
