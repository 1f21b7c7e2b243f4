#!/usr/bin/env ruby
# Writes ext/zum/transcode/unicode_tables.cpp: the Unicode tables of the
# transcoder, taken from this Ruby's String#encode (the reference) by trying
# every byte sequence of every code and every Unicode scalar value.
#
#   ruby tools/gen_unicode_tables.rb            writes the file
#   ruby tools/gen_unicode_tables.rb --stdout   prints it (the regeneration test compares)
#
# Readers (byte sequence -> scalar) are tries as String#encode walks them: a
# lead byte opens a row of 256 entries for the next byte; an entry is a
# scalar, "undefined" (a well-formed sequence with no character), "invalid"
# (the byte ends the sequence and is read again) or, for EUC-JP's 0x8F, the
# opening of a third row. Writers (scalar -> code) are two-level arrays of
# 256-scalar blocks; identical rows and blocks are stored once. An entry also
# says which encodings write the scalar with the same code, so that a result
# written from several can be tagged with one that reads all of it.

# The codes and the tables each has, from the registry's rows
# (ZUM_CODE(id, name, encoding, family, member, table, ...), one per line),
# in the order of their numbers: the tables are laid out in that order.
CODE_LIST = File.expand_path("../ext/zum/registry/code_list.h", __dir__)
CODE_TABLES = File.foreach(CODE_LIST).filter_map do |line|
  next unless line.start_with?("ZUM_CODE(")

  fields = line[/\AZUM_CODE\((.*)\)\s*\z/, 1].scan(/"[^"]*"|[^,\s][^,]*/).map { |f| f.strip.delete('"') }
  [fields[2], fields[5]] # the Ruby encoding and the table kind
end.freeze
abort "gen_unicode_tables: no ZUM_CODE rows in #{CODE_LIST}" if CODE_TABLES.empty?
TABLE_READERS = CODE_TABLES.select { |_, table| table == "Bytes" }.map(&:first).freeze
JIS_READERS = CODE_TABLES.select { |_, table| table == "Jis" }.map(&:first).freeze
WRITERS = CODE_TABLES.reject { |_, table| table == "None" }.map(&:first).freeze

UNDEFINED = 0x0000
INVALID = 0xFFFF
TRIPLE = 0xFFFE

# What String#encode makes of bytes read in enc: [:ok, scalars], [:undef],
# [:incomplete], or [:invalid, error length, read-again length].
def probe(bytes, enc)
  s = bytes.dup.force_encoding(enc).encode(Encoding::UTF_8)
  [:ok, s.codepoints]
rescue Encoding::UndefinedConversionError
  [:undef]
rescue Encoding::InvalidByteSequenceError => e
  return [:incomplete] if e.message.start_with?("incomplete")

  [:invalid, e.error_bytes.bytesize, e.readagain_bytes.to_s.bytesize]
end

def fail!(what) = abort("gen_unicode_tables: #{what}")

class Pool
  attr_reader :rows

  def initialize = (@rows = []; @index = {})

  def add(row)
    @index[row] ||= (@rows << row; @rows.size - 1)
  end
end

ROWS = Pool.new
ROWS.add(Array.new(256, INVALID)) # row 0: no byte continues the sequence

# The entry of the byte after prefix (whose own bytes are a valid beginning).
def next_entry(prefix, byte, enc, depth)
  bytes = prefix + byte.chr
  kind, a, b = probe(bytes, enc)
  case kind
  when :ok
    fail!("#{bytes.unpack1('H*')} in #{enc} gives #{a.size} scalars") unless a.size == 1 && a[0] < 0xFFFE && a[0] > 0
    a[0]
  when :undef then UNDEFINED
  when :invalid
    fail!("#{bytes.unpack1('H*')} in #{enc}: error #{a}, read again #{b}") unless a == prefix.size && b == 1
    INVALID
  when :incomplete
    fail!("#{bytes.unpack1('H*')} in #{enc} opens a fourth byte") if depth > 1
    TRIPLE
  end
end

# Single bytes of a table reader: [kind, value] as uint32 (kind << 24 | value).
# Kinds: 0 a scalar, 1 a lead (value: its row), 2 invalid, 3 undefined.
def table_reader(enc)
  triples = Array.new(256, 0)
  singles = (0..255).map do |byte|
    kind, a, b = probe(byte.chr, enc)
    case kind
    when :ok
      fail!("#{byte} in #{enc}") unless a.size == 1
      a[0]
    when :undef then 3 << 24
    when :invalid
      fail!("#{byte} in #{enc}: error #{a}, read again #{b}") unless a == 1 && b == 0
      2 << 24
    when :incomplete
      row = (0..255).map { |t| next_entry(byte.chr, t, enc, 1) }
      row.each_with_index do |e, t|
        next unless e == TRIPLE
        fail!("#{enc}: a third byte after #{byte}") unless byte == 0x8F
        triples[t] = ROWS.add((0..255).map { |u| next_entry(byte.chr + t.chr, u, enc, 2) })
      end
      (1 << 24) | ROWS.add(row)
    end
  end
  [singles, triples]
end

# JIS X 0208 under ESC $ final of a JIS reader: the row opened by each 7-bit lead.
def jis_reader(enc, final)
  prefix = "\e$#{final}".b
  (0..127).map do |lead|
    kind, = probe(prefix + lead.chr, enc)
    next 0 unless kind == :incomplete && lead != 0x1B # ESC opens an escape sequence

    ROWS.add((0..255).map do |t|
      k, a, b = probe(prefix + lead.chr + t.chr, enc)
      case k
      when :ok then a.size == 1 ? a[0] : fail!("#{enc} #{lead} #{t}")
      when :undef then UNDEFINED
      when :invalid
        fail!("#{enc} #{lead} #{t}: #{a} #{b}") unless a == 1 && b <= 1
        INVALID
      else fail!("#{enc} #{lead} #{t}: #{k}")
      end
    end)
  end
end

# The code a writer gives for one scalar: SJIS forms as their bytes (one or
# two), EUC forms as their bytes, 0x8F triples as (b2 & 0x7F) << 8 | b3, and
# JIS forms in the EUC form of the set they designate. nil when undefined.
def code_of(written, enc)
  b = written.bytes
  case enc
  when "Shift_JIS", "Windows-31J", "EUC-JP", "CP51932", "eucJP-ms"
    case b.size
    when 1 then b[0]
    when 2 then (b[0] << 8) | b[1]
    when 3 then b[0] == 0x8F ? ((b[1] & 0x7F) << 8) | b[2] : fail!("#{enc} #{b}")
    else fail!("#{enc} writes #{b}")
    end
  else
    return b[0] if b.size == 1
    s = written.b
    case s
    when /\A\e\$B(.)(.)\e\(B\z/mn then (($1.ord | 0x80) << 8) | ($2.ord | 0x80)
    when /\A\e\(I(.)\e\(B\z/mn then 0x8E00 | ($1.ord | 0x80)
    else fail!("#{enc} writes #{s.inspect}")
    end
  end
end

def encode_one(u, enc)
  code_of(u.chr(Encoding::UTF_8).encode(enc), enc)
rescue Encoding::UndefinedConversionError
  nil
end

SCALARS = (0..0xFFFF).reject { |u| (0xD800..0xDFFF).cover?(u) }.freeze

def writer_codes(enc)
  codes = Array.new(0x10000)
  SCALARS.each { |u| codes[u] = encode_one(u, enc) }
  # Nothing beyond the BMP has a place in these codes: checked a plane chunk at a time.
  (0x10000..0x10FFFF).step(0x1000) do |base|
    chunk = (base...base + 0x1000).map { |u| u.chr(Encoding::UTF_8) }.join
    fail!("#{enc} writes a scalar beyond the BMP near #{base.to_s(16)}") unless
      chunk.encode(enc, undef: :replace, replace: "").empty?
  end
  codes
end

MASK_BIT = WRITERS.each_with_index.to_h

def blocks_of(codes_by_scalar, masks)
  (0...256).map do |page|
    (0...256).map do |low|
      u = (page << 8) | low
      code = codes_by_scalar[u]
      code.nil? ? 0 : (1 << 31) | (masks[u][code] << 16) | code
    end
  end
end

def main
  table = TABLE_READERS.to_h { |enc| [enc, table_reader(enc)] }
  jis = JIS_READERS.to_h { |enc| [enc, %w[B @].map { |final| jis_reader(enc, final) }] }

  per = WRITERS.to_h { |enc| [enc, writer_codes(enc)] }
  # masks[u][code]: the encodings (bits in WRITERS order) that write u as code.
  masks = Array.new(0x10000) { Hash.new(0) }
  per.each { |enc, codes| codes.each_with_index { |c, u| masks[u][c] |= 1 << MASK_BIT[enc] if c } }
  writers = per

  blocks = Pool.new
  pages = writers.transform_values { |codes| blocks_of(codes, masks).map { |blk| blocks.add(blk) } }

  out = +""
  out << <<~HEAD
    // Generated by tools/gen_unicode_tables.rb from Ruby #{RUBY_VERSION}'s String#encode; do not edit.
    // Every byte sequence of each code was read with String#encode into UTF-8, and
    // every scalar value U+0000-U+10FFFF written with String#encode into each code.
    // Reader rows: a scalar, 0x0000 undefined, 0xFFFF invalid (the byte is read
    // again), 0xFFFE opens a third byte. Writer entries: bit 31 set when defined,
    // bits 16-23 the encodings that write the scalar so (bit i = writer i), low 16
    // bits the code.
    #include "unicode_tables.h"

    namespace zum_unicode {

  HEAD
  out << "const uint16_t kReaderRows[#{ROWS.rows.size}][256] = {\n"
  ROWS.rows.each { |row| out << "  {" << row.map { |v| format("0x%04X", v) }.each_slice(16).map { |s| s.join(",") }.join(",\n   ") << "},\n" }
  out << "};\n\n"
  out << "// Single bytes of EUC-JP, CP51932, eucJP-ms, Shift_JIS and Windows-31J:\n"
  out << "// kind << 24 | value; kinds 0 scalar, 1 lead (value: row), 2 invalid, 3 undefined.\n"
  out << "const uint32_t kSingleBytes[kTableReaders][256] = {\n"
  table.each { |enc, (singles, _)| out << "  { // #{enc}\n   " << singles.map { |v| format("0x%08X", v) }.each_slice(8).map { |s| s.join(",") }.join(",\n   ") << "},\n" }
  out << "};\n\n// Rows of the third byte after 0x8F, by the second byte (0: none).\n"
  out << "const uint16_t kTripleRows[kTableReaders][256] = {\n"
  table.each { |enc, (_, triples)| out << "  { // #{enc}\n   " << triples.map(&:to_s).each_slice(32).map { |s| s.join(",") }.join(",\n   ") << "},\n" }
  out << "};\n\n// Rows of JIS X 0208 under ESC $ B and under ESC $ @ by the 7-bit lead byte\n// (0: an invalid lead).\n"
  out << "const uint16_t kJisRows[kJisReaders][2][128] = {\n"
  jis.each do |enc, both|
    out << "  { // #{enc}\n"
    both.each { |rows| out << "   {" << rows.map(&:to_s).each_slice(32).map { |s| s.join(",") }.join(",\n    ") << "},\n" }
    out << "  },\n"
  end
  out << "};\n\nconst uint32_t kWriterBlocks[#{blocks.rows.size}][256] = {\n"
  blocks.rows.each { |blk| out << "  {" << blk.map { |v| format("0x%08X", v) }.each_slice(8).map { |s| s.join(",") }.join(",\n   ") << "},\n" }
  out << "};\n\n// Blocks by the high byte of a BMP scalar, for each writer\n"
  out << "// (#{writers.keys.join(', ')}).\n"
  out << "const uint16_t kWriterPages[kTableWriters][256] = {\n"
  pages.each { |name, pg| out << "  { // #{name}\n   " << pg.map(&:to_s).each_slice(32).map { |s| s.join(",") }.join(",\n   ") << "},\n" }
  out << "};\n\n}  // namespace zum_unicode\n"

  if ARGV.include?("--stdout")
    $stdout.write(out)
  else
    File.write(File.expand_path("../ext/zum/transcode/unicode_tables.cpp", __dir__), out)
  end
end

main
