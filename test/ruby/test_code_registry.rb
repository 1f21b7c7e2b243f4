require_relative "test_helper"
require_relative "support/cli_run"
require "open3"
require "zum/cli"

# The registry of codes (ext/zum/registry/code_list.h, exported as
# ZUM::CODE_REGISTRY) against what it describes: Ruby's encodings, glibc's
# iconv, the transcoder that its numbers select, the tags ZUM.convert gives a
# family's results, and the names the command line takes and lists.
class TestCodeRegistry < Minitest::Test
  include CliRun

  REGISTRY = ZUM.const_get(:Registry)
  CODES = REGISTRY::CODES
  # The codes whose tables are Python's codecs' (JIS X 0213's): what they
  # read and write is what the table sources say (test_unicode_tables.rb
  # holds those to Python), where String#encode does not convert them.
  PEERS = CODES.select { |c| c.reference == :python_codecs }
  # Those Ruby has no Encoding for: tagged ASCII-8BIT, named by name only.
  UNTAGGED = PEERS.reject { |c| REGISTRY::ENCODING_IDS.key?(c.encoding) }
  # Ruby's names that stand for the machine's settings, not for a code.
  DYNAMIC = %w[locale external filesystem internal].freeze
  # Characters that tell every pair of codes apart: what each writes them as,
  # or that it has no place for them.
  PROBES = "A亜ｱ①～¦丂".chars.freeze

  def test_every_code_is_a_ruby_encoding_under_each_of_its_names
    assert_equal %w[EUC-JIS-2004 Shift_JIS-2004 ISO-2022-JP-2004], PEERS.map(&:name)
    assert_equal %w[Shift_JIS-2004 ISO-2022-JP-2004], UNTAGGED.map(&:name)
    UNTAGGED.each do |code|
      assert_equal Encoding::ASCII_8BIT, code.encoding
      assert_raises(ArgumentError, code.name) { Encoding.find(code.name) }
      assert_empty code.ruby_aliases
    end
    (CODES - UNTAGGED).each do |code|
      refute_nil code.encoding, "#{code.name}: no Ruby encoding"
      assert_equal code.encoding, Encoding.find(code.name), code.name
      code.ruby_aliases.each { |name| assert_equal code.encoding, Encoding.find(name), "#{code.name}: alias #{name}" }
      # Ruby's names are the registry's (a Ruby with a new alias shows here),
      # less the settings and the family names, which mean a family here.
      families = REGISTRY::FAMILY_SYMBOLS.map { |f| f.to_s.upcase }
      ruby = code.encoding.names.reject { |n| DYNAMIC.include?(n) || families.include?(n.upcase) }
      assert_equal ruby.sort, [code.name, *code.ruby_aliases].sort, code.name
    end
    assert_equal (CODES - UNTAGGED).map(&:encoding), ZUM::ENCODING_CODES.keys
    assert_equal CODES.map(&:number), (0...CODES.size).to_a
  end

  # Each iconv name is one glibc lists, and glibc reads under it what Ruby
  # writes in the code (the probes it has a place for, one at a time).
  def test_every_iconv_name_is_glibcs_name_of_the_same_code
    listed, status = Open3.capture2("iconv", "-l")
    assert status.success?, "iconv -l"
    listed = listed.split(/[\s,]+/).map { |n| n.delete_suffix("//") }
    CODES.each do |code|
      code.iconv_names.each do |name|
        assert_includes listed, name, code.name
        PROBES.each do |ch|
          bytes = (written(code, ch) or next)
          out, status = Open3.capture2("iconv", "-f", name, "-t", "UTF-8", stdin_data: bytes.b, binmode: true)
          assert status.success?, "iconv -f #{name}"
          assert_equal ch, out.force_encoding(Encoding::UTF_8), "#{name} reads #{code.name}'s #{ch}"
        end
      end
    end
  end

  # The number of each code selects that code in the transcoder, both ways:
  # what ZUM.convert writes and reads is what String#encode does, probe by
  # probe, and the probes tell every code apart, so two swapped numbers show.
  def test_each_number_is_its_codes_reader_and_writer
    seen = CODES.map do |code|
      PROBES.map do |ch|
        expected = written(code, ch) || :undefined
        actual = begin
          ZUM.convert(ch, from: :utf8, to: key(code), kana: :keep)
        rescue Encoding::UndefinedConversionError
          :undefined
        end
        if expected == :undefined
          assert_equal :undefined, actual, "#{code.name} #{ch}"
        else
          assert_equal [expected, code.encoding], [actual.b, actual.encoding], "#{code.name} #{ch}"
          assert_equal reading(code, expected), ZUM.convert(expected, from: key(code), to: :utf8, kana: :keep), "#{code.name} reads #{ch}"
        end
        expected
      end
    end
    assert_equal CODES.size, seen.uniq.size, "the probes tell the codes apart"
  end

  # The JIS readings of the wave-dash family go into a code where String#encode
  # writes them or the registry says iconv does, and then as iconv writes them.
  def test_jis_readings_are_where_iconv_writes_them
    CODES.each do |code|
      "〜‖−¢£¬".each_char do |ch|
        by_ruby = !written(code, ch).nil?
        actual = begin
          ZUM.convert(ch, from: :utf8, to: key(code)).b
        rescue Encoding::UndefinedConversionError
          nil
        end
        assert_equal by_ruby || code.jis_readings, !actual.nil?, "#{code.name} U+%04X" % ch.ord
        next if by_ruby || !code.jis_readings

        out, status = Open3.capture2("iconv", "-f", "UTF-8", "-t", code.iconv_names.first, stdin_data: ch, binmode: true)
        assert status.success?, "iconv -t #{code.iconv_names.first}"
        assert_equal out.b, actual, "#{code.name} U+%04X as iconv writes it" % ch.ord
      end
    end
  end

  # A family writes each character as the first member that has it and
  # tags the result with that member: for each member, a character the
  # members before it lack (by String#encode) comes back tagged with it.
  def test_family_orders_are_the_tags_of_zum_convert
    REGISTRY::FAMILY_MEMBERS.each do |family, members|
      assert_equal CODES.select { |c| c.family == family && c.member }.sort_by(&:member).map(&:encoding), members
      members.each_with_index do |member, k|
        ch = first_char_only(member, members.take(k))
        refute_nil ch, "#{family}: a character #{member} has before #{members.take(k).map(&:name)}"
        result = ZUM.convert(ch, from: :utf8, to: family, kana: :keep)
        assert_equal [ch.encode(member).b, member], [result.b, result.encoding], "#{family} U+%04X" % ch.ord
      end
    end
    assert_equal %i[jis euc sjis], REGISTRY::FAMILY_MEMBERS.keys
  end

  def test_list_and_names_of_the_command_line_are_the_registrys
    out, err, status = zum("--list")
    assert_clean_exit(status, err)
    lines = out.lines(chomp: true)
    assert_equal CODES.map(&:name), lines.map { |line| line.split.first }
    CODES.zip(lines) do |code, line|
      others = line[/\((.*)\)/, 1].to_s.split(", ")
      [*code.ruby_aliases, *code.iconv_names].each do |name|
        assert(others.any? { |o| o.casecmp?(name) } || name.casecmp?(code.name), "#{name} on the line of #{code.name}")
      end
      # Every listed name takes --from to the code (or to its family, whose
      # reader reads the code's first member alike).
      [code.name, *others].each do |name|
        found = ZUM::CLI::CodeNames.find(name)
        if UNTAGGED.include?(code)
          assert_equal code.number, REGISTRY::READERS.fetch(found), "#{name} on the line of #{code.name}"
          next
        end
        found = ZUM::CODE_ENCODINGS.fetch(found) if found.is_a?(Symbol)
        assert_equal code.encoding, found, "#{name} on the line of #{code.name}"
      end
    end
  end

  # The signature's code names are the Ruby API's symbols.
  def test_signature_names_the_registrys_symbols
    sig = File.read(File.join(CliRun::ROOT, "sig", "zum.rbs"))
    names = sig[/^\s*type code_name = (.*)$/, 1].split("|").map { |s| s.strip.delete_prefix(":").to_sym }
    assert_equal REGISTRY::READERS.keys.sort, names.sort
    assert_equal REGISTRY::WRITERS.keys.sort, names.sort
  end

  private

  # What ZUM.convert takes for the code.
  def key(code) = UNTAGGED.include?(code) ? code.symbols.first : code.encoding

  # ch as the code's reference writes it (String#encode, or the table source
  # of a JIS X 0213 code, back to ASCII after), or nil.
  def written(code, ch)
    return (ch.encode(code.encoding).b rescue nil) unless PEERS.include?(code)

    bytes = table(code).writer[ch.codepoints] or return nil
    bytes.start_with?("\e") ? bytes + "\e(B".b : bytes
  end

  def reading(code, bytes)
    return bytes.dup.force_encoding(code.encoding).encode(Encoding::UTF_8) unless PEERS.include?(code)

    ZUM.convert(bytes, from: key(code), to: :utf8, kana: :keep)
  end

  def table(code)
    require_relative "../../tools/unicode_tables/mapping"
    (@tables ||= {})[code.name] ||= UnicodeTables::Mapping.load(code.name)
  end

  def first_char_only(member, before)
    (0x80..0xFFFF).each do |u|
      next if (0xD800..0xDFFF).cover?(u)

      ch = u.chr(Encoding::UTF_8)
      next unless writes?(member, ch)
      return ch if before.none? { |b| writes?(b, ch) }
    end
    nil
  end

  def writes?(encoding, ch)
    ch.encode(encoding)
    true
  rescue Encoding::UndefinedConversionError
    false
  end
end
