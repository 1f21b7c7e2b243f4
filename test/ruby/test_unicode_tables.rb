# The Unicode tables: the text mappings in tools/tables/ are what this
# Ruby's String#encode (the oracle) reads and writes, entry by entry, and
# the committed C++ is what the generator makes from them (CI builds from
# the committed file and never regenerates it). Neither depends on how a
# Ruby prints anything but its mappings.
require_relative "test_helper"

require_relative "../../tools/unicode_tables/oracle"
require_relative "../../tools/unicode_tables/cpp"
require_relative "../../tools/unicode_tables/families"

class TestUnicodeTables < Minitest::Test
  include UnicodeTables

  def committed = @committed ||= CODES.map { |code| Mapping.load(code) }

  def test_the_text_mappings_are_what_string_encode_does
    differences = committed.flat_map { |m| m.differences(Oracle.mapping(m.code)) }
    assert_empty differences, "tools/tables/ and this Ruby's String#encode differ " \
                              "(ruby tools/gen_unicode_tables.rb --probe rewrites the files)"
  end

  def test_the_committed_tables_are_made_from_the_text_mappings
    [[File.expand_path("../../ext/zum/transcode/unicode_tables.cpp", __dir__), Cpp.generate(committed)],
     [File.join(TABLES_DIR, "families.txt"), Families.generate(committed)]].each do |path, made|
      lines = File.read(path).lines
      made = made.lines
      at = made.zip(lines).index { |m, c| m != c } || (made.size == lines.size ? nil : [made.size, lines.size].min)
      next if at.nil?

      within = lines[0..at].reverse.find { |l| l.match?(/\A(?:const |  \{ \/\/|[A-Z]+ \()/) }
      flunk "#{path} line #{at + 1} (#{within.to_s.strip}) is not what tools/gen_unicode_tables.rb makes from " \
            "tools/tables/: committed #{lines[at].inspect}, made #{made[at].inspect}"
    end
  end

  # Every kind of line, a scalar beyond the BMP and a code for two scalars
  # (JIS X 0213's ka with the semi-voiced mark) included, read and written
  # back line for line.
  SAMPLE = <<~TEXT
    41 U+0041
    8790 U+2252 <
    8EA1..8EA3 undefined
    8FA1 lead
    A1BD U+2014
    A1BD U+2015 >
    A4F7 U+304B U+309A
    AEA2 U+20B9F
  TEXT

  def test_the_text_form_carries_every_mapping_line_for_line
    m = TextForm.parse("EUC-JP", SAMPLE)
    assert_equal({ "A".b => [0x41], "\x87\x90".b => [0x2252], "\x8E\xA1".b => :undefined, "\x8E\xA2".b => :undefined,
                   "\x8E\xA3".b => :undefined, "\x8E".b => :lead, "\x8F\xA1".b => :lead, "\x8F".b => :lead,
                   "\xA1\xBD".b => [0x2014], "\xA4\xF7".b => [0x304B, 0x309A], "\xA4".b => :lead,
                   "\xAE\xA2".b => [0x20B9F], "\xAE".b => :lead, "\xA1".b => :lead, "\x87".b => :lead }, m.reader)
    assert_equal({ [0x41] => "A".b, [0x2014] => "\xA1\xBD".b, [0x2015] => "\xA1\xBD".b,
                   [0x304B, 0x309A] => "\xA4\xF7".b, [0x20B9F] => "\xAE\xA2".b }, m.writer)
    assert_equal SAMPLE.lines(chomp: true), TextForm.lines(m)

    jis = TextForm.parse("CP50221", "$B 2F21..2F7E undefined\n$B 3021 U+4E9C\n(I 31 U+FF71 >\n")
    assert_equal [0x4E9C], jis.reader["\e$B\x30\x21".b]
    assert_equal :undefined, jis.reader["\e$B\x2F\x7E".b]
    assert_equal "\e(I1".b, jis.writer[[0xFF71]]
  end

  # A scalar beyond the BMP goes into a reader row and a writer block of its
  # own plane; a code for two scalars stops the generator with its line
  # named, since a step of the readers gives one scalar.
  def test_the_generator_takes_astral_scalars_and_names_a_code_for_two
    with = ->(text) { committed.map { |m| m.code == "EUC-JP" ? TextForm.parse("EUC-JP", text) : m } }
    made = Cpp.generate(with.("AEA2 U+20B9F\n"))
    assert_match(/\{[^}]*0x00020B9F[^}]*\}/, made[/kReaderRows.*?^\};/m])
    blocks = made[/kWriterBlocks.*?^\};/m].scan(/^  \{(.*?)\},$/m).map { |(b)| b.scan(/0x\h+/).map(&:hex) }
    pages = made[/kWriterPages.*?^\};/m].scan(/\{ \/\/ (\S+)\n(.*?)\}/m).to_h { |c, list| [c, list.scan(/\d+/).map(&:to_i)] }
    assert_equal 0x1100, pages.fetch("EUC-JP").size
    assert_equal 0x80000000 | (1 << (16 + CODES.index("EUC-JP"))) | 0xAEA2, blocks[pages.fetch("EUC-JP")[0x20B]][0x9F]
    assert_equal 0, blocks[pages.fetch("Shift_JIS")[0x20B]][0x9F]

    error = assert_raises(RuntimeError) { Cpp.generate(with.("A4F7 U+304B U+309A\n")) }
    assert_match(/EUC-JP A4F7: 2 scalars/, error.message)
  end

  def test_a_changed_mapping_is_named
    m = committed.find { |c| c.code == "Windows-31J" }
    changed = Mapping.new(m.code, m.reader.merge("\x81\x60".b => [0x301C], "\x80".b => [0x80]).tap { _1.delete("\x82\xA0".b) },
                          m.writer.merge([0x301C] => "\x81\x60".b), nil)
    assert_equal ["Windows-31J read 80: expected invalid, got U+0080",
                  "Windows-31J read 8160: expected U+FF5E, got U+301C",
                  "Windows-31J read 82A0: expected U+3042, got invalid",
                  "Windows-31J write U+301C: expected not written, got 8160"],
                 m.differences(changed)
  end
end
