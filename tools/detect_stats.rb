#!/usr/bin/env ruby
# Figures of code detection on whole real files and on their lines: the
# Japanese manual pages (manpages-ja, UTF-8), EDICT (edict, EUC-JP with JIS
# X 0212) and the SKK dictionary (skkdic, EUC-JP), each also in the other
# codes as glibc iconv writes them (test/ruby/support/detection_corpus.rb).
# For ZUM.detect and for uchardet (libuchardet, Debian package uchardet):
# how many files (lines) each gets right, wrong, or leaves undecided. A line
# counts when it holds a byte above 0x7F, or an escape in ISO-2022-JP.
# Prints a Markdown table. Needs the built extension (rake compile).
#   tools/detect_stats.rb            files and lines
#   tools/detect_stats.rb --files    whole files only
$LOAD_PATH.unshift File.expand_path("../lib", __dir__)
require "zum"
require_relative "../test/ruby/support/detection_corpus"
require_relative "uchardet"

ENCODING_CODES = {
  Encoding::UTF_8 => :utf8, Encoding::EUC_JP => :euc, Encoding::Shift_JIS => :sjis,
  Encoding::Windows_31J => :cp932, Encoding::ISO_2022_JP => :jis
}.freeze
LABEL = { utf8: "UTF-8", euc: "EUC-JP", sjis: "Shift_JIS", jis: "ISO-2022-JP" }.freeze

samples = begin
  DetectionCorpus.samples
rescue DetectionCorpus::Unavailable => e
  abort "detect_stats: #{e.message}"
end
uchardet = begin
  Uchardet.new
rescue Fiddle::DLError => e
  abort "detect_stats: uchardet unavailable (#{e.message}); install the Debian package uchardet"
end
with_lines = !ARGV.include?("--files")

def verdict(answer, code)
  return :undecided if answer.nil?

  answer == code ? :right : :wrong
end

zum_answer = ->(bytes) { ENCODING_CODES.fetch(ZUM.detect(bytes)) if ZUM.detect(bytes) }
ud_answer = lambda do |bytes|
  name = uchardet.detect(bytes)
  name.empty? || name == "ASCII" ? nil : Uchardet::NAMES.fetch(name, name)
end

# [source, code, unit] => { zum: Hash, uchardet: Hash }
tally = Hash.new { |h, k| h[k] = { zum: Hash.new(0), uchardet: Hash.new(0) } }
wrong = Hash.new { |h, k| h[k] = Hash.new(0) }
samples.each do |s|
  units = [[:files, [s.bytes]]]
  if with_lines
    lines = s.bytes.split("\n").reject { |l| l.ascii_only? && !l.include?("\e") }
    units << [:lines, lines]
  end
  units.each do |unit, texts|
    row = tally[[s.source, s.code, unit]]
    texts.each do |text|
      z = zum_answer[text]
      u = ud_answer[text]
      row[:zum][verdict(z, s.code)] += 1
      row[:uchardet][verdict(u, s.code)] += 1
      wrong[:zum]["#{unit}: #{LABEL[s.code]} taken as #{z}"] += 1 if verdict(z, s.code) == :wrong
      wrong[:uchardet]["#{unit}: #{LABEL[s.code]} taken as #{u}"] += 1 if verdict(u, s.code) == :wrong
    end
  end
end

puts "| source | code | unit | count | ZUM.detect right | wrong | undecided | uchardet right | wrong | undecided |"
puts "|---|---|---|#{"---:|" * 7}"
totals = Hash.new { |h, k| h[k] = { zum: Hash.new(0), uchardet: Hash.new(0) } }
tally.each do |(source, code, unit), row|
  n = row[:zum].values.sum
  cells = %i[zum uchardet].flat_map { |who| %i[right wrong undecided].map { |v| row[who][v] } }
  puts "| #{source} | #{LABEL[code]} | #{unit} | #{n} | #{cells.join(" | ")} |"
  %i[zum uchardet].each { |who| row[who].each { |v, c| totals[unit][who][v] += c } }
end
totals.each do |unit, row|
  n = row[:zum].values.sum
  cells = %i[zum uchardet].flat_map { |who| %i[right wrong undecided].map { |v| row[who][v] } }
  puts "| **all** | | #{unit} | #{n} | #{cells.join(" | ")} |"
end
%i[zum uchardet].each do |who|
  next if wrong[who].empty?

  puts
  puts "#{who == :zum ? "ZUM.detect" : "uchardet"} wrong: " +
       wrong[who].sort_by { |_, c| -c }.first(10).map { |k, c| "#{k}: #{c}" }.join("; ")
end
