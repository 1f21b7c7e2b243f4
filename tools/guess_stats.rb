#!/usr/bin/env ruby
# Figures of code guessing on the real-text corpus: for each line in each
# code, how often ZUM.guess decides and how often it is right, beside uchardet
# (libuchardet, Debian package uchardet) on the same lines. Prints a Markdown
# table. Needs the built extension (rake compile) and the corpus (rake corpus).
$LOAD_PATH.unshift File.expand_path("../lib", __dir__)
require "zum"
require_relative "../test/ruby/support/corpus"
require_relative "uchardet"

texts = begin
  ZumCorpus.texts
rescue ZumCorpus::Unavailable => e
  abort "guess_stats: #{e.message}"
end
uchardet = begin
  Uchardet.new
rescue Fiddle::DLError => e
  warn "guess_stats: uchardet unavailable (#{e.message}); install the Debian package uchardet"
  nil
end

CODE = { euc: ZUM::EUC, sjis: ZUM::SJIS, jis: ZUM::JIS }.freeze
LABEL = { euc: "EUC-JP", sjis: "Shift_JIS", jis: "JIS" }.freeze
pct = ->(n, d) { d.zero? ? "-" : format("%.2f%%", 100.0 * n / d) }

rows = []
others = Hash.new(0)
whole = []
# A line holds Japanese text when its EUC-JP form has a byte above 0x7F.
euc_lines = texts[:euc].split("\n")
japanese_index = euc_lines.each_index.reject { |i| euc_lines[i].ascii_only? }
texts.each do |code, text|
  lines = text.split("\n")
  japanese = japanese_index.map { |i| lines[i] }
  z = Hash.new(0)
  u = Hash.new(0)
  japanese.each do |line|
    g = ZUM.guess(line)
    z[g.zero? ? :undecided : g == CODE[code] ? :right : :wrong] += 1
    next unless uchardet
    name = uchardet.detect(line)
    kind = Uchardet::NAMES[name]
    if name.empty? || name == "ASCII"
      u[:undecided] += 1
    elsif kind == code
      u[:right] += 1
    else
      u[:wrong] += 1
      others["#{LABEL[code]} line taken as #{name}"] += 1
    end
  end
  ascii_z = lines.each_index.count { |i| euc_lines[i].ascii_only? && !ZUM.guess(lines[i]).zero? }
  n = japanese.size
  rows << [LABEL[code], lines.size, n, ascii_z,
           pct[z[:right] + z[:wrong], n], z[:undecided], pct[z[:right], n], z[:wrong],
           *(uchardet ? [pct[u[:right] + u[:wrong], n], u[:undecided], pct[u[:right], n], u[:wrong]] : %w[- - - -])]
  whole << "#{LABEL[code]}: ZUM.guess #{ZUM.guess(text)} (#{CODE[code]} is right), " \
           "uchardet #{uchardet ? uchardet.detect(text).inspect : "-"}"
end

puts "Corpus: #{ZumCorpus.build["lines"]} lines of the SKK dictionary (skkdic), #{texts[:euc].bytesize} bytes in EUC-JP."
puts "Figures over the lines that hold Japanese text (non-ASCII in EUC-JP); right and wrong are shares of those lines."
puts
puts "| code | lines | Japanese lines | ASCII lines decided | ZUM decides | ZUM undecided | ZUM right | ZUM wrong | " \
     "uchardet decides | uchardet undecided | uchardet right | uchardet wrong |"
puts "|---|#{"---:|" * 11}"
rows.each { |r| puts "| #{r.join(" | ")} |" }
puts
puts "Whole texts: #{whole.join("; ")}."
unless others.empty?
  puts
  puts "uchardet's wrong answers: #{others.sort_by { |_, v| -v }.first(8).map { |k, v| "#{k}: #{v}" }.join("; ")}."
end
