#!/usr/bin/env bash
# Peak resident memory (GNU time's "Maximum resident set size") for converting
# a 512 MiB text in each direction: ZUM.zum in `ruby -e`, beside iconv(1) and
# String#encode, and beside a Ruby that only reads the file (the floor of any
# in-process conversion: the interpreter plus the source).
#
#   bench/memory.sh [--no-encode] [--size=MiB]
#
# The inputs (the corpus repeated, whole lines) are cached in bench/cache/big/.
# Also printed: the result's size and its capacity as the result string holds
# it (ObjectSpace.memsize_of), to show whether spare capacity is given back.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/ensure_packages.sh time manpages-ja libc-bin
encode=1
mib=512
for a in "$@"; do
  case $a in
    --no-encode) encode=0 ;;
    --size=*) mib=${a#--size=} ;;
    *) echo "memory.sh: unknown argument $a" >&2; exit 2 ;;
  esac
done
big=bench/cache/big
mkdir -p "$big"
ruby -e '
  require "./bench/corpus"
  m = BenchCorpus.ensure!
  size = Integer(ARGV[0]) << 20
  %w[euc sjis jis ascii].each do |c|
    out = File.join(ARGV[1], "#{c}.#{ARGV[0]}M")
    next if File.exist?(out) && File.mtime(out) >= File.mtime(BenchCorpus::MANIFEST)
    File.binwrite(out, BenchCorpus.scale_to(File.binread(BenchCorpus.path(m["files"][c])), size))
  end' "$mib" "$big"

# peak RSS in MiB and elapsed seconds of a command, from GNU time
measure() {
  local log
  log=$(mktemp)
  /usr/bin/time -f '%M %e' -o "$log" "$@" >/dev/null
  awk '{ printf "%.0f %s\n", $1 / 1024, $2 }' "$log"
  rm -f "$log"
}

zum_rb='require "objspace"; s = File.binread(ARGV[0]); r = ZUM.zum(ARGV[1], s)
        File.write(ARGV[2], "#{r.bytesize} #{ObjectSpace.memsize_of(r)}\n")'
read_rb='s = File.binread(ARGV[0]); s.bytesize'
enc_rb='s = File.binread(ARGV[0]).force_encoding(ARGV[1]); s.encode(ARGV[2]).bytesize'

iconv_name() { case $1 in euc) echo EUC-JP ;; sjis) echo SHIFT_JIS ;; jis) echo ISO-2022-JP ;; ascii) echo ASCII ;; esac; }
ruby_name() { case $1 in euc) echo EUC-JP ;; sjis) echo Shift_JIS ;; jis) echo ISO-2022-JP ;; ascii) echo US-ASCII ;; esac; }

printf 'Peak RSS (MiB) and time (s) converting %s MiB; "ruby read" = ruby -e that only reads the source\n' "$mib"
printf '| %-10s | %9s | %9s | %13s | %14s | %9s | %13s | %15s | %15s |\n' \
  Direction "src MiB" "out MiB" "result capa" "ZUM.zum RSS" "ruby read" "ZUM − read" "iconv(1) RSS" "encode RSS"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------  ----------- ----------- --------------- ---------------- ----------- --------------- ----------------- -----------------
tmp=$(mktemp)
for job in euc:sjis:-s sjis:euc:-e euc:jis: jis:euc:-e sjis:jis: ascii:jis: ascii:euc:-e; do
  IFS=: read -r from to opts <<<"$job"
  src=$big/$from.${mib}M
  src_mib=$(awk -v b="$(stat -c %s "$src")" 'BEGIN { printf "%.0f", b / 1048576 }')
  read -r z_rss z_t < <(measure ruby -Ilib -rzum -e "$zum_rb" "$src" "$opts" "$tmp")
  read -r out_bytes capa <"$tmp"
  read -r r_rss _ < <(measure ruby -e "$read_rb" "$src")
  read -r i_rss i_t < <(measure iconv -f "$(iconv_name "$from")" -t "$(iconv_name "$to")" "$src")
  if ((encode)); then
    read -r e_rss e_t < <(measure ruby -e "$enc_rb" "$src" "$(ruby_name "$from")" "$(ruby_name "$to")")
    enc_cell="$e_rss ($e_t s)"
  else
    enc_cell="—"
  fi
  dir="${from^^}->${to^^}"
  printf '| %-10s | %9s | %9.0f | %13.0f | %14s | %9s | %13s | %15s | %15s |\n' "$dir" "$src_mib" \
    "$(awk -v b="$out_bytes" 'BEGIN { print b / 1048576 }')" "$(awk -v b="$capa" 'BEGIN { print b / 1048576 }')" \
    "$z_rss ($z_t s)" "$r_rss" "$((z_rss - r_rss))" "$i_rss ($i_t s)" "$enc_cell"
done
rm -f "$tmp"
