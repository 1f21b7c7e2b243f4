# Shared by the Ruby suites: loads the extension and gives the case tables
# their hex notation.
$LOAD_PATH.unshift File.expand_path("../../lib", __dir__)
require "minitest/autorun"
require "zum"

module ZumTestHelper
  # A line of each code with a bit of everything: two-byte characters, ASCII,
  # half-width kana, line ends. The thread and GC suites convert them.
  MIXED_JIS = "\e$B0!4A#A\e(B abc \e(I12^\e(B\n".b
  MIXED_EUC = "\xA4\xA2\xA4\xA4 xyz \x8E\xB6\x8E\xDE\xB0\xA1\r\n".b
  MIXED_SJIS = "\x82\xA0\x82\xA2 def \xB6\xDE\x88\x9F \x81\x40\x82\x60\n".b

  # A reference tool or a fixture file is missing: the test fails, as it does
  # in CI (CI=true), unless a developer asked for a skip with
  # ZUM_SKIP_MISSING_FIXTURES=1.
  def missing_fixture(message)
    skip message if ENV["CI"] != "true" && ENV["ZUM_SKIP_MISSING_FIXTURES"] == "1"
    flunk "#{message} (rake fixtures builds the texts; ZUM_SKIP_MISSING_FIXTURES=1 skips off CI)"
  end

  # "1b 24 42" -> "\e$B" (binary); blanks and line breaks are ignored.
  def hex(text)
    [text.delete(" \n")].pack("H*")
  end

  # Binary string -> "1b 24 42".
  def unhex(bytes)
    bytes.b.unpack1("H*").scan(/../).join(" ")
  end

  # Text -> hex, for rows written as text.
  def t(text)
    unhex(text.b)
  end

  # Rows of [options, input text, expected text, name].
  def assert_text_rows(rows)
    assert_rows(rows.map { |opts, input, expected, name| [opts, t(input), t(expected), name] })
  end

  # Runs rows of [options, input_hex, expected_hex] (an optional fourth element
  # names the row) and reports every failing row at once.
  def assert_rows(rows)
    failures = rows.filter_map do |opts, input, expected, name|
      got = unhex(ZUM.zum(opts, hex(input)))
      next if got.delete(" ") == expected.downcase.delete(" \n")
      "#{name || "row"}: zum(#{opts.inspect}, #{input}) gave [#{got}], expected [#{expected}]"
    end
    assert failures.empty?, failures.join("\n")
  end
end

# Runs every row of assert_rows once more behind plain digits of several
# lengths, so that it also starts inside, at the edge of and after a long ASCII
# run (the bulk paths work in blocks of 16). Rows that fold or decode the whole
# source as MIME are left alone: a prefix changes their output.
module BehindAsciiRuns
  DIGIT_PREFIXES = [1, 15, 16, 17, 40].map do |n|
    Array.new(n) { |i| format("%02x", 0x30 + i % 10) }.join(" ")
  end.freeze

  def assert_rows(rows)
    padded = rows.reject { |opts, *| opts.match?(/f|m[BQ]/) }.flat_map do |opts, input, expected, name|
      DIGIT_PREFIXES.map do |pad|
        [opts, "#{pad} #{input}", "#{pad} #{expected}", "#{name || input} after #{pad.split.size} digits"]
      end
    end
    super(rows + padded)
  end
end
