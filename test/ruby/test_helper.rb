# Shared by the Ruby suites: loads the extension and gives the case tables
# their hex notation.
$LOAD_PATH.unshift File.expand_path("../../lib", __dir__)
require "minitest/autorun"
require "zum"

module ZumTestHelper
  # "1b 24 42" -> "\e$B" (binary); blanks and line breaks are ignored.
  def hex(text)
    [text.delete(" \n")].pack("H*")
  end

  # Binary string -> "1b 24 42".
  def unhex(bytes)
    bytes.b.unpack1("H*").scan(/../).join(" ")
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
