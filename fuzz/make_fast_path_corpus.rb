#!/usr/bin/env ruby
# Writes the seed corpus of the fast_path fuzz target, fuzz/corpus/fast_path/:
# an option line, LF, then a source. The sources are short mixed texts in each
# code and runs that stop at the end of input or next to the 16-byte blocks of
# the ASCII loop. Files of past findings (named finding-*) are kept.
require "fileutils"

DIR = File.expand_path("corpus/fast_path", __dir__)

def h(text) = [text.delete(" ")].pack("H*").b

ESC = "\e".b
SO = "\x0e".b
SI = "\x0f".b

SOURCES = {
  "ascii_controls" => "Hello, world =?x?= a#{ESC}(Bb#{SO}12#{SI}c\r\n\tend\x7f\x00".b,
  "ascii_equals" => "a=b ==c =?ISO-2022-JP?B?GyRCMCEbKEI=?= tail".b,
  "ascii_escapes" => "#{ESC}x#{ESC}$#{ESC}(Zplain#{ESC}".b,
  "euc_text" => h("a4b3a4f3a4cba4c1a4cf 20 b0a1 0a 41 42 c6fc cbdc b8ec 0d0a"),
  "euc_ss2" => h("b0a1 8eb1 8ede 8eb6 8ede 41 8e 8e20 b0a1"),
  "euc_8f" => h("b0a1 8fb0a1 8fa2af a4a2 8f"),
  "euc_edges" => h("a1a1 fefe a1fe fea1 a0a1 a1a0 ff41 b0"),
  "euc_undecided" => h("e0a1 e0a1 41 e0a1 b0a1 c1c2"),
  "sjis_text" => h("82b1 82f1 82c9 82bf 82cd 20 889f 0a 41 93fa 967b 8cea 0d0a"),
  "sjis_kana" => h("b1 b6de cadf 8140 b3de a0 df 889f"),
  "sjis_f0" => h("889f f040 f9fc fc40 ef9f e040 8140"),
  "sjis_edges" => h("8140 817e 8180 81fc 9f40 9ffc e040 effc 8a7f 8a3f 80 a0"),
  "sjis_5c" => h("955c 8fea 5c 0a 835c"),
  "jis_text" => "#{ESC}$B%3%s%K%A%O#{ESC}(B abc\n#{ESC}$B0!4A#{ESC}(J x\n".b,
  "jis_kana" => "#{ESC}(I12^#{ESC}(B a #{ESC}$B0!#{ESC}(I3#{ESC}(B\n".b,
  "jis_controls" => "#{ESC}$B0!\n0! 0!\x7f0!\t#{SO}1#{SI}0!#{ESC}(B".b,
  "jis_8bit" => "#{ESC}$B0\xa1\xb0\xa10!\xb0#{ESC}(B".b,
  "jis_cut" => "#{ESC}$B0!0".b,
  "jis_at" => "#{ESC}$@0!#{ESC}$(B4A#{ESC}(H".b,
  "jis_so_kana" => "#{ESC}(I1#{SI}abc\xb0\xa1".b,
  "crlf_ascii" => "line one\r\nline two\rthree\n\r\n".b,
  "crlf_euc" => h("b0a1 0d0a a4a2 0d 0a 41 0d0a"),
  "crlf_jis" => "#{ESC}$B0!\r\n4A\r#{ESC}(B\r\n".b,
  "mixed" => h("41 b0a1 1b2442 3021 1b2842 889f 8eb1 0e31 0f 3d"),
  "empty" => "".b,
}

# Runs of each kind that stop at the end of input or after 15-17, 31-33 bytes.
RUN_LENGTHS = [15, 16, 17, 31, 32, 33]
RUN_PIECES = {
  "ascii" => "abcdefghijklmnopqrstuvwxyz0123456789".b,
  "euc" => h("b0a1b0a2b0a3b0a4b0a5b0a6b0a7b0a8b0a9b0aab0abb0acb0adb0aeb0afb0b0b0b1b0b2"),
  "sjis" => h("889f88a088a188a288a388a488a588a688a788a888a988aa88ab88ac88ad88ae88af88b0"),
}
RUN_ENDINGS = {
  "end" => "".b,
  "esc" => "#{ESC}(Bz".b,
  "8bit" => h("b0a1"),
  "sjis" => h("889f"),
  "kana" => h("8eb1"),
  "so" => "#{SO}1#{SI}".b,
  "eq" => "=?".b,
}

OPTIONS = ["", "-e", "-s", "-E", "-S", "-x", "-m0", "-l", "-E -s", "-S -e", "-c", "-d -e", "-c -d -s"]

FileUtils.mkdir_p(DIR)
Dir.glob(File.join(DIR, "*")).each { |f| File.delete(f) unless File.basename(f).start_with?("finding-") }

def write(name, opts, src)
  File.binwrite(File.join(DIR, name), opts.b + "\n".b + src)
end

SOURCES.each_with_index do |(name, src), i|
  write("#{name}-0", "", src)
  write("#{name}-1", OPTIONS[1 + i % (OPTIONS.size - 1)], src)
end

RUN_PIECES.each do |kind, piece|
  decider = kind == "ascii" ? "".b : piece.byteslice(0, 2)
  RUN_LENGTHS.each do |len|
    run = (piece * 4).byteslice(0, len)
    RUN_ENDINGS.each do |ending, tail|
      # A lead of a two-byte code decides the input code before the run.
      write("run_#{kind}_#{len}_#{ending}", "", "x".b + decider + run + tail)
    end
  end
end

# JIS X 0208 runs in the JIS input set, ending at the end of input or an escape.
RUN_LENGTHS.each do |len|
  run = ("0!4A%3" * 8).byteslice(0, len)
  write("run_jis_#{len}_end", "", "#{ESC}$B".b + run)
  write("run_jis_#{len}_esc", "-s", "#{ESC}$B".b + run + "#{ESC}(Bz".b)
end

puts "fast_path seeds: #{Dir.children(DIR).size} files in #{DIR}"
