# Large results: the huge-page window of the binding (module/huge_result.cpp)
# puts the process's THP setting back exactly as it found it, whichever of
# the three states it was in, also when the result outgrows its first buffer,
# for ZUM.zum and ZUM.convert's transcoder; and every instruction-set level
# (ZUM_ISA) gives the same bytes from Ruby.
require_relative "test_helper"
require "fiddle"
require "rbconfig"

class TestLargeResults < Minitest::Test
  include ZumTestHelper

  PR_SET_THP_DISABLE = 41
  PR_GET_THP_DISABLE = 42
  EXCEPT_ADVISED = 2

  def prctl
    @prctl ||= Fiddle::Function.new(Fiddle::Handle::DEFAULT["prctl"],
                                    [Fiddle::TYPE_INT] + [Fiddle::TYPE_LONG] * 4, Fiddle::TYPE_INT)
  end

  def thp_state = prctl.call(PR_GET_THP_DISABLE, 0, 0, 0, 0)

  # Sets the state; false when this kernel does not know it.
  def set_thp_state(state) = prctl.call(PR_SET_THP_DISABLE, state & 1, state & ~1, 0, 0).zero?

  # About 6 MiB of EUC-JP lines (above the size that opens the window) and
  # their Shift_JIS form, made a line at a time.
  def large_euc
    line = hex("b0a1 a4a2 20 41 42 a5ab a5bf 0a") + "plain ASCII to fill the line, and some more of it\n"
    times = (6 << 20) / line.bytesize
    [line * times, ZUM.zum("-s", line) * times]
  end

  def test_thp_setting_is_put_back_as_found
    src, expected = large_euc
    found = thp_state
    states = [0, 1, 1 | EXCEPT_ADVISED].select { |s| set_thp_state(s) }
    refute_empty states
    states.each do |state|
      assert set_thp_state(state)
      assert expected == ZUM.zum("-s", src), "large EUC-JP to Shift_JIS result wrong at THP state #{state}"
      assert_equal state, thp_state, "THP state #{state} after a large result"
      # EUC-JP to JIS grows the result past its first buffer (escapes around every kanji).
      kanji = hex("b0a1") + "a"
      jis = ZUM.zum("-j", kanji * (3 << 20))
      assert((hex("1b2442 3021 1b2842") + "a") * (3 << 20) == jis, "growing JIS result wrong at THP state #{state}")
      assert_equal state, thp_state, "THP state #{state} after a growing result"
      # ZUM.convert's transcoder result (UTF-8 in, about 6 MiB out) takes the same window.
      utf8 = ZUM.convert(src, from: :euc, to: :utf8)
      assert expected == ZUM.convert(utf8, to: :sjis).b, "large UTF-8 to Shift_JIS result wrong at THP state #{state}"
      assert_equal state, thp_state, "THP state #{state} after a large ZUM.convert result"
    end
  ensure
    set_thp_state(found) if found
  end

  def test_every_isa_level_gives_the_same_bytes
    dir = File.expand_path("../corpus", __dir__)
    sample = hex("b0a1a4a2") * 40 + "ascii run " * 20 + hex("8eb1 b0a1 1b2442 3021 1b2842") + "=?x?= \r\n" * 3
    script = <<~RUBY
      $LOAD_PATH.unshift(#{File.expand_path("../../lib", __dir__).dump})
      require "zum"
      src = $stdin.binmode.read
      %w[-s -e -j -E\\ -s -S\\ -e -c\\ -s -d\\ -e].each { |o| $stdout.write([ZUM.zum(o.tr("\\\\", ""), src)].pack("m0"), "\\n") }
    RUBY
    sources = [sample * 50] + %w[euc-jp.txt shift_jis.txt].map { |f| File.join(dir, f) }.select { |f| File.exist?(f) }
                                                                .map { |f| File.binread(f)[0, 1 << 20] }
    sources.each do |src|
      outs = %w[scalar sse2 avx2 avx512].map do |level|
        IO.popen({ "ZUM_ISA" => level }, [RbConfig.ruby, "-e", script], "r+b") do |io|
          io.write(src)
          io.close_write
          io.read
        end
      end
      outs.each_with_index { |o, i| assert outs[0] == o, "ZUM_ISA level #{i} differs from scalar" }
    end
  end

  # The transcoder's vector kernels out of UTF-8, from Ruby, at every level.
  def test_every_isa_level_converts_utf8_alike
    dir = File.expand_path("../corpus", __dir__)
    sample = ("亜あ ascii run ｶﾞ 丂①\r\n" + "漢字かな" * 20 + "\e$B") * 40
    script = <<~RUBY
      $LOAD_PATH.unshift(#{File.expand_path("../../lib", __dir__).dump})
      require "zum"
      src = $stdin.binmode.read.force_encoding(Encoding::UTF_8)
      [{ to: :euc }, { to: :sjis }, { to: :jis }, { to: :euc, kana: :keep }, { to: :jis, newline: :crlf },
       { to: Encoding::CP51932 }, { to: Encoding::CP50221 }, { to: Encoding::Windows_31J }].each do |kw|
        $stdout.write([ZUM.convert(src, undef: :replace, invalid: :replace, **kw)].pack("m0"), "\n")
      end
    RUBY
    sources = [sample] + %w[euc-jp.txt shift_jis.txt].map { |f| File.join(dir, f) }.select { |f| File.exist?(f) }
                                                     .map { |f| ZUM.convert(File.binread(f)[0, 1 << 20], to: :utf8, invalid: :replace) }
    sources.each do |src|
      outs = %w[scalar sse2 avx2 avx512].map do |level|
        IO.popen({ "ZUM_ISA" => level }, [RbConfig.ruby, "-e", script], "r+b") do |io|
          io.write(src.b)
          io.close_write
          io.read
        end.tap { assert $?.success?, "ZUM_ISA=#{level}: the converting process failed" }
      end
      assert_equal 8, outs[0].lines.size
      outs.each_with_index { |o, i| assert outs[0] == o, "ZUM_ISA level #{i} converts UTF-8 otherwise than scalar" }
    end
  end
end
