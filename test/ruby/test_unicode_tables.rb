# The Unicode tables: the text mappings in tools/tables/ are what this
# Ruby's String#encode (the oracle) reads and writes, entry by entry, or for
# the JIS X 0213 codes what Python's codecs do (python3 is among the test
# packages), and the committed C++ is what the generator makes from them (CI
# builds from the committed file and never regenerates it). Neither depends
# on how a Ruby or a Python prints anything but its mappings.
require_relative "test_helper"

require_relative "../../tools/unicode_tables/oracle"
require_relative "../../tools/unicode_tables/python_oracle"
require_relative "../../tools/unicode_tables/cpp"
require_relative "../../tools/unicode_tables/families"

class TestUnicodeTables < Minitest::Test
  include UnicodeTables

  def committed = @committed ||= CODES.map { |code| Mapping.load(code) }

  def test_the_text_mappings_are_what_string_encode_does
    differences = committed.reject { |m| PEER_CODES.include?(m.code) }.flat_map { |m| m.differences(Oracle.mapping(m.code)) }
    assert_empty differences, "tools/tables/ and this Ruby's String#encode differ " \
                              "(ruby tools/gen_unicode_tables.rb --probe rewrites the files)"
  end

  def test_the_text_mappings_of_jis_x0213_are_what_python_does
    assert_equal %w[EUC-JIS-2004 Shift_JIS-2004 ISO-2022-JP-2004], PEER_CODES
    differences = committed.select { |m| PEER_CODES.include?(m.code) }.flat_map { |m| m.differences(PythonOracle.mapping(m.code)) }
    assert_empty differences, "tools/tables/ and Python's codecs differ (ruby tools/gen_unicode_tables.rb --probe rewrites the files)"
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
  # own plane; a code for two scalars into the pairs the readers give and
  # the sequences the writers hold a scalar back for. Made here from a
  # stand-in EUC-JP that has them, so that the C++ shows each entry's form.
  def test_the_generator_takes_astral_scalars_and_codes_for_two
    with = ->(text) { committed.map { |m| m.code == "EUC-JP" ? TextForm.parse("EUC-JP", text) : m } }
    made = Cpp.generate(with.("A4AB U+304B\nA4F7 U+304B U+309A\nAEA2 U+20B9F\n"))
    sequences = made[/^const uint32_t kReadSequences.*?^\};/m].scan(/\{(0x\h+), (0x\h+)\}/).map { |pair| pair.map(&:hex) }
    rows = made[/^const uint32_t kReaderRows.*?^\};/m].scan(/^  \{(.*?)\},$/m).map { |(r)| r.scan(/0x\h+/).map(&:hex) }
    singles = made[/^const uint32_t kSingleBytes.*?^\};/m].scan(/\{ \/\/ (\S+)\n(.*?)\}/m).to_h { |c, list| [c, list.scan(/0x\h+/).map(&:hex)] }
    a4 = rows[singles.fetch("EUC-JP")[0xA4] & 0xFFFFFF]
    assert_equal [0x304B, 0x309A], sequences[a4[0xF7] - 0x40000000]
    assert_equal 0x20B9F, rows[singles.fetch("EUC-JP")[0xAE] & 0xFFFFFF][0xA2]

    blocks = made[/^const uint32_t kWriterBlocks.*?^\};/m].scan(/^  \{(.*?)\},$/m).map { |(b)| b.scan(/0x\h+/).map(&:hex) }
    pages = made[/^const uint16_t kWriterPages.*?^\};/m].scan(/\{ \/\/ (\S+)\n(.*?)\}/m).to_h { |c, list| [c, list.scan(/\d+/).map(&:to_i)] }
    masks = made[/^const uint32_t kWriterTagMasks.*?^\};/m].sub(/\A.*?\{/m, "").scan(/0x\h+/).map(&:hex)
    assert_equal 0x1100, pages.fetch("EUC-JP").size
    entry = blocks[pages.fetch("EUC-JP")[0x20B]][0x9F]
    assert_equal 0x80000000 | 0xAEA2, entry & 0xC000FFFF
    # EUC-JIS-2004 writes 𠮟 elsewhere (CFD4): the tag mask is EUC-JP's alone.
    assert_equal 1 << CODES.index("EUC-JP"), masks[(entry >> 16) & 0x3FFF]
    assert_equal 0, blocks[pages.fetch("Shift_JIS")[0x20B]][0x9F]
    ka = blocks[pages.fetch("EUC-JP")[0x30]][0x4B]
    assert_equal 0xC0000000 | 0xA4AB, ka & 0xC000FFFF, "か begins a sequence in the stand-in"
    starts = made[/^const uint16_t kWriterSequenceStart.*?\{(.*?)\}/m, 1].split(",").map(&:to_i)
    listed = made[/^const WriterSequence kWriterSequences\[.*?^\};/m].scan(/\{(0x\h+), (0x\h+), (0x\h+)\}/).map { |t| t.map(&:hex) }
    euc = CODES.index("EUC-JP")
    assert_equal [[0x304B, 0x309A, 0xA4F7]], listed[starts[euc]...starts[euc + 1]]

    error = assert_raises(RuntimeError) { Cpp.generate(with.("A4F7 U+304B U+309A\n")) }
    assert_match(/EUC-JP A4F7: written for U\+304B U\+309A, whose first scalar it does not write alone/, error.message)
    error = assert_raises(RuntimeError) { Cpp.generate(with.("A4F7 U+304B U+309A U+309A\n")) }
    assert_match(/EUC-JP A4F7: 3 scalars: the tables hold one or two/, error.message)
  end

  # The forms JIS X 0213 adds to the text: its planes after their
  # designations, and the sequences whose first byte alone is the error
  # (Python's reading of 0x8F before two bytes of no character).
  def test_the_text_form_carries_the_planes_and_lone_leads
    jis = TextForm.parse("ISO-2022-JP-2004", "$(Q 2477 U+304B U+309A\n$(P 2121 U+20089\n")
    assert_equal [0x304B, 0x309A], jis.reader["\e$(Q\x24\x77".b]
    assert_equal :lead, jis.reader["\e$(P\x21".b]
    assert_equal "\e$(P\x21\x21".b, jis.writer[[0x20089]]
    euc = TextForm.parse("EUC-JIS-2004", "8FA200..8FA2A0 lone\n8FA2A1 U+20089\n")
    assert_equal :lone, euc.reader["\x8F\xA2\x7F".b]
    assert_equal ["8FA200..8FA2A0 lone", "8FA2A1 U+20089"], TextForm.lines(euc)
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
