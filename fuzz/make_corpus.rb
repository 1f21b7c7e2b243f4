#!/usr/bin/env ruby
# Writes the seed corpus of the fuzz targets: fuzz/corpus/zum/ (option string,
# LF, source) and fuzz/corpus/guess/ (source only). Run again after editing;
# files of past findings (named finding-*) are kept.
require "fileutils"

DIR = File.expand_path("corpus", __dir__)

def h(text) = [text.delete(" ")].pack("H*")

ESC = "\e"
SOURCES = {
  "ascii" => "Hello, world.\r\nline two\n",
  "jis_b" => "#{ESC}$B0!4A#{ESC}(B abc\n",
  "jis_at" => "#{ESC}$@0!#{ESC}(J x\n",
  "jis_paren_b" => "#{ESC}$(B0!#{ESC}(H y#{ESC}$(@4A#{ESC}(B",
  "jis_kana_esc" => "#{ESC}(I12^#{ESC}(B\n",
  "jis_so_si" => "a\x0e\x31\x36\x5e\x0f b",
  "jis_truncated" => "#{ESC}$#{ESC}(#{ESC}$(#{ESC}",
  "jis_unknown_finals" => "#{ESC}$Z#{ESC}(Z#{ESC}$(Z#{ESC}Q",
  "jis_lost_esc" => "$B0!4A(B abc\n$@0!(J\n",
  "jis_pair_cut" => "#{ESC}$B0 0\n0",
  "euc" => h("a4a2a4a4a4a6 20 b0a1 0a"),
  "euc_kana_ss2" => h("8eb6 8ede 8eca 8edf 8eb1 8e"),
  "euc_undecided" => h("e0a1 e0a1 41 e0a1 b0a1"),
  "sjis" => h("82a0 82a2 20 889f 0d0a"),
  "sjis_kana" => h("b1 b6de cadf b3de a0"),
  "sjis_undecided" => h("e0a1 e0a1 8140 e040"),
  "sjis_5c" => h("955c 8fea 5c 0a"),
  "mixed_codes" => h("8140 f040 e0a1 8f a2af b0 3f"),
  "held_escape" => h("e0a1 1b2442 3021"),
  "mime_b" => "Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?= =?iso-2022-jp?b?GyRCNEEbKEI=?=\n",
  "mime_q" => "=?ISO-2022-JP?Q?=1B$B0!=1B(B?= x =?x?q?a_b=41?=\n",
  "mime_broken" => "=?a\t=?a=?x?B?QUJD =?a?Z? =?a?Bx =?1234567890123456?B?QUJD?=",
  "mime_euc_word" => "=?euc-jp?B?pKKkpA==?=",
  "base64_text" => "GyRCMCEbKEIK\nQUJD QU JD\r\n?= QUI=QQ==",
  "q_text" => "A_B=41=4a?=G1=4\n=\nX?x",
  "latin1" => h("636166e9 20 e0a1 0e31 0f 1b2849 31"),
  "fullwidth" => h("a3c1a3c2 a1a1 a1a4 a1a2 a3b0"),
  "fold_text" => "aaaa bbbb cccc dddd\n\nnext paragraph\x0cff\x08bs\n",
  "fold_japanese" => h("a4a2a4a4a4a6a4a8a4aaa1a3a4ab 0a a4ad"),
  "controls" => h("00 01 05 7f ff 80 a0 1b"),
  "empty" => "",
}

OPTIONS = [
  "", "-e", "-s", "-j", "-E", "-J", "-S", "-l", "-x", "-X", "-Z", "-Z0", "-Z1", "-Z2", "-Z3", "-r",
  "-f", "-f1", "-f72", "-f8191", "-f8192", "-f0", "-f-5", "-f 40", "-B", "-B0", "-B1", "-B2", "-B12",
  "-c", "-d", "-oJ", "-oH", "-i@", "-iB", "-m0", "-mB", "-mQ", "-mb", "-m0mB", "-es", "-se",
  "e-s", "-e -s", "-e\0-s", "-e\0s", "-xS", "-XS", "-Sx", "-iX", "-oe", "-f72e", "-btuM", "-n",
  "-S -f1 -c", "-e -E -Z2 -r -f10 -c -d", "-l -mQ", "-mB -S", "-s -x -f5", "-B -B1 -B2 -oJ -i@",
]

# Natural option strings for each source, and a few strings with every source.
PAIRS = {
  "ascii" => ["", "-f10", "-c", "-d", "-r -e"],
  "jis_b" => ["", "-e", "-s", "-oJ -i@", "-f3 -c"],
  "jis_at" => ["", "-e"], "jis_paren_b" => ["-s"], "jis_kana_esc" => ["", "-e", "-x", "-s"],
  "jis_so_si" => ["", "-e", "-x -e", "-l"], "jis_truncated" => ["", "-B1"],
  "jis_unknown_finals" => ["", "-B1", "-B -B1"], "jis_lost_esc" => ["-B", "-B2", "-B -e"],
  "jis_pair_cut" => [""], "euc" => ["", "-s", "-E -s", "-f3"], "euc_kana_ss2" => ["-E -e", "-x -E -s", "-E"],
  "euc_undecided" => ["-e", "-s"], "sjis" => ["", "-e", "-S -e", "-Z -e"],
  "sjis_kana" => ["-S", "-S -e", "-S -x", "-X -e", "-S -f1 -c"], "sjis_undecided" => ["-e", "-s"],
  "sjis_5c" => ["-e", "-S -s"], "mixed_codes" => ["-e", "-e -E", "-s"], "held_escape" => ["-e", ""],
  "mime_b" => ["", "-e", "-m0", "-s -f20"], "mime_q" => ["", "-s", "-l"], "mime_broken" => ["", "-e"],
  "mime_euc_word" => ["-s"], "base64_text" => ["-mB", "-mB -e", "-mB -S"], "q_text" => ["-mQ", "-mQ -l"],
  "latin1" => ["-l", "-l -e", "-l -x"], "fullwidth" => ["-Z -e", "-Z1", "-Z2", "-Z3 -r", "-r -e"],
  "fold_text" => ["-f10", "-f1", "-f10 -c", "-f5 -e"], "fold_japanese" => ["-f10", "-f4 -s", "-f6 -c -e"],
  "controls" => ["", "-e", "-s", "-l"], "empty" => ["", "-f"],
}

def write(dir, name, bytes)
  File.binwrite(File.join(dir, name), bytes)
end

%w[zum guess].each do |t|
  d = File.join(DIR, t)
  FileUtils.mkdir_p(d)
  Dir.glob(File.join(d, "*")).reject { |f| File.basename(f).start_with?("finding-") }.each { |f| File.delete(f) }
end

zum = File.join(DIR, "zum")
PAIRS.each do |name, opts_list|
  opts_list.each_with_index { |opts, i| write(zum, "#{name}-#{i}", "#{opts}\n#{SOURCES.fetch(name)}") }
end
OPTIONS.each_with_index do |opts, i|
  write(zum, format("options-%02d", i), "#{opts}\n#{SOURCES["jis_b"]}#{SOURCES["sjis_kana"]}#{SOURCES["fullwidth"]}")
end

guess = File.join(DIR, "guess")
SOURCES.each { |name, bytes| write(guess, name, bytes) }
{
  "a4_counter" => h("41 a4b2 a4b3 a4b4"), "a4_short" => h("a4b2a4b3a4"), "pair_end" => h("b1"),
  "ss2_end" => h("8e"), "e0_run" => h("b1 e0 e1 41 ee 81"), "e0_run_euc" => h("b1 e0 fd"),
  "esc_second" => h("b1 1b"), "binary" => h("06 05"),
}.each { |name, bytes| write(guess, name, bytes) }

puts "corpus: #{Dir.children(zum).size} zum seeds, #{Dir.children(guess).size} guess seeds"
