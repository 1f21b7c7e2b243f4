#!/usr/bin/env bash
# Peak resident memory (GNU time's "Maximum resident set size") for converting
# a large text (512 MiB by default) in each direction in a fresh Ruby:
# ZUM.zum between the byte codes, and with --convert also ZUM.convert from and
# to UTF-8; beside iconv(1) and String#encode, and beside two floors: a Ruby
# that reads the file and holds a string of the result's size ("read + hold",
# source + result and nothing more), and a Ruby that loads ZUM and nothing
# else ("Ruby alone").
#
#   bench/memory.sh [--convert] [--zum-only] [--no-encode] [--size=MiB] [--tsv=FILE]
#
# ratio = (ZUM's peak − Ruby alone) / (source + result): 1.00 when the
# conversion holds nothing but its source and its result, about 1.5 with a
# second copy of a result of the source's size. --zum-only leaves out iconv(1)
# and String#encode; --tsv writes the figures of ZUM's rows to FILE, one row
# per line (bench/bench.rb reads it).
#
# The inputs (the corpus repeated, whole lines) are cached in bench/cache/big/.
# Also printed: the result's capacity as the result string holds it
# (ObjectSpace.memsize_of), to show whether spare capacity is given back.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/ensure_packages.sh time manpages-ja libc-bin
encode=1
iconv=1
convert=0
mib=512
tsv=
for a in "$@"; do
  case $a in
    --no-encode) encode=0 ;;
    --zum-only) encode=0 iconv=0 ;;
    --convert) convert=1 ;;
    --size=*) mib=${a#--size=} ;;
    --tsv=*) tsv=${a#--tsv=} ;;
    *) echo "memory.sh: unknown argument $a" >&2; exit 2 ;;
  esac
done
big=bench/cache/big
mkdir -p "$big"
codes="euc sjis jis ascii"
((convert)) && codes="$codes utf8 cp932 cp932.utf8"
ruby -e '
  require "./bench/corpus"
  m = BenchCorpus.ensure!
  size = Integer(ARGV[0]) << 20
  ARGV[2].split.each do |c|
    out = File.join(ARGV[1], "#{c}.#{ARGV[0]}M")
    next if File.exist?(out) && File.mtime(out) >= File.mtime(BenchCorpus::MANIFEST)
    File.binwrite(out, BenchCorpus.scale_to(File.binread(BenchCorpus.path(m["files"][c])), size))
  end' "$mib" "$big" "$codes"

# peak RSS in MiB and elapsed seconds of a command, from GNU time
measure() {
  local log
  log=$(mktemp)
  /usr/bin/time -f '%M %e' -o "$log" "$@" >/dev/null
  awk '{ printf "%.1f %s\n", $1 / 1024, $2 }' "$log"
  rm -f "$log"
}

zum_rb='require "objspace"; s = File.binread(ARGV[0]); r = ZUM.zum(ARGV[1], s)
        File.write(ARGV[2], "#{r.bytesize} #{ObjectSpace.memsize_of(r)}\n")'
convert_rb='require "objspace"; s = File.binread(ARGV[0]); r = ZUM.convert(s, from: ARGV[1].to_sym, to: ARGV[3].to_sym)
        File.write(ARGV[2], "#{r.bytesize} #{ObjectSpace.memsize_of(r)}\n")'
hold_rb='s = File.binread(ARGV[0]); r = "x".b * Integer(ARGV[1]); s.bytesize + r.bytesize'
enc_rb='s = File.binread(ARGV[0]).force_encoding(ARGV[1]); s.encode(ARGV[2]).bytesize'

iconv_name() { case $1 in euc) echo EUC-JP ;; sjis) echo SHIFT_JIS ;; jis) echo ISO-2022-JP ;; ascii) echo ASCII ;; cp932) echo CP932 ;; utf8) echo UTF-8 ;; esac; }
ruby_name() { case $1 in euc) echo EUC-JP ;; sjis) echo Shift_JIS ;; jis) echo ISO-2022-JP ;; ascii) echo US-ASCII ;; cp932) echo Windows-31J ;; utf8) echo UTF-8 ;; esac; }
mib_of() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }

jobs="zum:euc:sjis:-s zum:sjis:euc:-e zum:euc:jis: zum:jis:euc:-e zum:sjis:jis: zum:jis:sjis:-s zum:ascii:jis: zum:ascii:euc:-e"
((convert)) && jobs="$jobs convert:euc:utf8: convert:sjis:utf8: convert:cp932:utf8: convert:jis:utf8:
  convert:utf8:euc: convert:utf8:sjis: convert:utf8:cp932: convert:utf8:jis:"

read -r bare_rss _ < <(measure ruby -Ilib -rzum -e 0)
printf 'Peak RSS (MiB) and time (s) converting %s MiB; Ruby alone (ZUM loaded, nothing read): %s MiB\n' "$mib" "$bare_rss"
printf '| %-11s | %-7s | %7s | %7s | %11s | %15s | %11s | %5s | %15s | %15s |\n' \
  Direction API "src MiB" "out MiB" "result capa" "ZUM RSS" "read + hold" ratio "iconv(1) RSS" "encode RSS"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------- --------- --------- --------- ------------- \
  ----------------- ------------- ------- ----------------- -----------------
[[ -n $tsv ]] && printf 'api\tfrom\tto\tsource_bytes\tresult_bytes\tpeak_rss_mib\thold_rss_mib\tbare_rss_mib\tseconds\n' >"$tsv"
tmp=$(mktemp)
for job in $jobs; do
  IFS=: read -r api from to opts <<<"$job"
  # UTF-8 beside CP932 is the CP932 text's own reading
  src_code=$from
  [[ $from == utf8 && $to == cp932 ]] && src_code=cp932.utf8
  src=$big/$src_code.${mib}M
  src_bytes=$(stat -c %s "$src")
  if [[ $api == zum ]]; then
    read -r z_rss z_t < <(measure ruby -Ilib -rzum -e "$zum_rb" "$src" "$opts" "$tmp")
  else
    read -r z_rss z_t < <(measure ruby -Ilib -rzum -e "$convert_rb" "$src" "$from" "$tmp" "$to")
  fi
  read -r out_bytes capa <"$tmp"
  read -r h_rss _ < <(measure ruby -Ilib -rzum -e "$hold_rb" "$src" "$out_bytes")
  ratio=$(awk -v z="$z_rss" -v b="$bare_rss" -v s="$src_bytes" -v o="$out_bytes" \
    'BEGIN { printf "%.2f", (z - b) / ((s + o) / 1048576) }')
  iconv_cell=—
  if ((iconv)); then
    read -r i_rss i_t < <(measure iconv -f "$(iconv_name "$from")" -t "$(iconv_name "$to")" "$src")
    iconv_cell="$i_rss ($i_t s)"
  fi
  enc_cell=—
  if ((encode)); then
    read -r e_rss e_t < <(measure ruby -e "$enc_rb" "$src" "$(ruby_name "$from")" "$(ruby_name "$to")")
    enc_cell="$e_rss ($e_t s)"
  fi
  printf '| %-11s | %-7s | %7s | %7s | %11s | %15s | %11s | %5s | %15s | %15s |\n' "${from^^}->${to^^}" "$api" \
    "$(mib_of "$src_bytes")" "$(mib_of "$out_bytes")" "$(mib_of "$capa")" "$z_rss ($z_t s)" "$h_rss" "$ratio" \
    "$iconv_cell" "$enc_cell"
  [[ -n $tsv ]] && printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$api" "$from" "$to" "$src_bytes" "$out_bytes" \
    "$z_rss" "$h_rss" "$bare_rss" "$z_t" >>"$tsv"
done
rm -f "$tmp"
