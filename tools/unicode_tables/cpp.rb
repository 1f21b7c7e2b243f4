# ext/zum/transcode/unicode_tables.cpp from the mappings of tools/tables/.
#
# Readers (byte sequence -> scalar) are tries: a lead byte opens a row of 256
# entries for the next byte; an entry is a scalar, "undefined" (a well-formed
# sequence with no character), "invalid" (the byte ends the sequence and is
# read again) or, for EUC-JP's 0x8F, the opening of a third row. Writers
# (scalar -> code) are two-level arrays of 256-scalar blocks; identical rows
# and blocks are stored once. An entry also says which codes write the
# scalar with the same code, so that a result written from several can be
# tagged with one that reads all of it.
#
# The arrays hold one scalar a code, U+0000-U+10FFFF: a code for a sequence
# of scalars (such as JIS X 0213's kana with a semi-voiced mark), which the
# text files can carry, stops the generator with its line named, since a
# step of the transcoder's readers gives one scalar.
require_relative "mapping"

module UnicodeTables
  module Cpp
    UNDEFINED = 0x0000
    INVALID = 0xFFFFFFFF
    TRIPLE = 0xFFFFFFFE
    PAGES = 0x1100 # of 256 scalars: U+0000-U+10FFFF

    class Pool
      attr_reader :rows

      def initialize = (@rows = []; @index = {})

      def add(row) = (@index[row] ||= (@rows << row; @rows.size - 1))
    end

    module_function

    def fail!(m, bytes, what) = raise("gen_unicode_tables: #{m.code} #{TextForm.bytes_text(bytes)}: #{what}")

    # The row entry of a reading.
    def entry(m, bytes)
      v = m.reader[bytes]
      case v
      when nil then INVALID
      when :undefined then UNDEFINED
      when :lead then TRIPLE
      else
        fail!(m, bytes, "#{v.size} scalars: the tables hold one") unless v.size == 1
        fail!(m, bytes, "#{TextForm.scalars_text(v)} is not a scalar a row holds") unless scalar?(v[0]) && v[0] != 0
        v[0]
      end
    end

    def scalar?(u) = u.between?(0, 0x10FFFF) && !u.between?(0xD800, 0xDFFF)

    # Single bytes of a table reader (kind << 24 | value; kinds 0 a scalar,
    # 1 a lead (value: its row), 2 invalid, 3 undefined) and its rows of a
    # third byte after 0x8F, adding rows to the pool in the order of the bytes.
    def table_reader(m, rows)
      triples = Array.new(256, 0)
      singles = (0..255).map do |byte|
        b = byte.chr.b
        case (v = m.reader[b])
        when nil then 2 << 24
        when :undefined then 3 << 24
        when :lead
          row = (0..255).map { |t| entry(m, b + t.chr) }
          row.each_with_index do |e, t|
            next unless e == TRIPLE

            fail!(m, b + t.chr, "a third byte after a lead other than 8F") unless byte == 0x8F
            triples[t] = rows.add((0..255).map do |u|
              e = entry(m, b + t.chr + u.chr)
              fail!(m, b + t.chr + u.chr, "a fourth byte") if e == TRIPLE
              e
            end)
          end
          (1 << 24) | rows.add(row)
        else
          fail!(m, b, "#{v.size} scalars: the tables hold one") unless v.size == 1
          v[0]
        end
      end
      [singles, triples]
    end

    # The rows of the kanji set under ESC $ B and ESC $ @ by the 7-bit lead
    # (0: an invalid lead).
    def jis_reader(m, rows)
      %w[$B $@].map do |set|
        (0..127).map do |lead|
          prefix = "\e#{set}#{lead.chr}".b
          next 0 unless m.reader[prefix] == :lead

          rows.add((0..255).map do |t|
            e = entry(m, prefix + t.chr)
            fail!(m, prefix + t.chr, "a third byte in a kanji set") if e == TRIPLE
            e
          end)
        end
      end
    end

    # The code of written bytes: Shift_JIS forms as their bytes (one or two),
    # EUC forms as their bytes, 0x8F triples as (b2 & 0x7F) << 8 | b3, and
    # JIS forms in the EUC form of the set they designate.
    def code_of(m, s)
      b = s.bytes
      if m.jis?
        return b[0] if b.size == 1
        return 0x8E00 | (b[3] | 0x80) if s.start_with?("\e(I") && b.size == 4
        return ((b[3] | 0x80) << 8) | (b[4] | 0x80) if s.start_with?("\e$B") && b.size == 5
      else
        return b[0] if b.size == 1
        return (b[0] << 8) | b[1] if b.size == 2
        return ((b[1] & 0x7F) << 8) | b[2] if b.size == 3 && b[0] == 0x8F
      end
      fail!(m, s, "written bytes the tables cannot hold")
    end

    # codes[u]: the code m writes for scalar u.
    def writer_codes(m)
      m.writer.to_h do |scalars, bytes|
        fail!(m, bytes, "written for #{TextForm.scalars_text(scalars)}: the tables hold one scalar a code") unless
          scalars.size == 1 && scalar?(scalars[0])
        [scalars[0], code_of(m, bytes)]
      end
    end

    def hex_rows(values, digits, per_line, indent)
      values.map { |v| format("0x%0#{digits}X", v) }.each_slice(per_line).map { |s| s.join(",") }.join(",\n#{indent}")
    end

    def number_rows(values, indent) = values.map(&:to_s).each_slice(32).map { |s| s.join(",") }.join(",\n#{indent}")

    def generate(mappings)
      by_code = mappings.to_h { |m| [m.code, m] }
      rows = Pool.new
      rows.add(Array.new(256, INVALID)) # row 0: no byte continues the sequence
      table = TABLE_CODES.to_h { |c| [c, table_reader(by_code.fetch(c), rows)] }
      jis = JIS_CODES.to_h { |c| [c, jis_reader(by_code.fetch(c), rows)] }

      per = CODES.to_h { |c| [c, writer_codes(by_code.fetch(c))] }
      # masks[u][code]: the codes (bits in CODES order) that write u as code.
      masks = Hash.new { |h, u| h[u] = Hash.new(0) }
      per.each_with_index { |(_, codes), bit| codes.each { |u, c| masks[u][c] |= 1 << bit } }
      blocks = Pool.new
      pages = per.transform_values do |codes|
        (0...PAGES).map do |page|
          blocks.add((0...256).map do |low|
            u = (page << 8) | low
            codes[u].nil? ? 0 : (1 << 31) | (masks[u][codes[u]] << 16) | codes[u]
          end)
        end
      end

      out = +<<~HEAD
        // Generated by tools/gen_unicode_tables.rb from the mappings in tools/tables/
        // (taken from String#encode, as their headers say); do not edit.
        // Reader rows: a scalar, 0x00000000 undefined, 0xFFFFFFFF invalid (the byte is
        // read again), 0xFFFFFFFE opens a third byte. Writer entries: bit 31 set when defined,
        // bits 16-23 the encodings that write the scalar so (bit i = writer i), low 16
        // bits the code.
        #include "unicode_tables.h"

        namespace zum_unicode {

      HEAD
      out << "const uint32_t kReaderRows[#{rows.rows.size}][256] = {\n"
      rows.rows.each { |row| out << "  {" << hex_rows(row, 8, 8, "   ") << "},\n" }
      out << "};\n\n"
      out << "// Single bytes of #{TABLE_CODES[0...-1].join(", ")} and #{TABLE_CODES.last}:\n"
      out << "// kind << 24 | value; kinds 0 scalar, 1 lead (value: row), 2 invalid, 3 undefined.\n"
      out << "const uint32_t kSingleBytes[kTableReaders][256] = {\n"
      table.each { |c, (singles, _)| out << "  { // #{c}\n   " << hex_rows(singles, 8, 8, "   ") << "},\n" }
      out << "};\n\n// Rows of the third byte after 0x8F, by the second byte (0: none).\n"
      out << "const uint16_t kTripleRows[kTableReaders][256] = {\n"
      table.each { |c, (_, triples)| out << "  { // #{c}\n   " << number_rows(triples, "   ") << "},\n" }
      out << "};\n\n// Rows of JIS X 0208 under ESC $ B and under ESC $ @ by the 7-bit lead byte\n// (0: an invalid lead).\n"
      out << "const uint16_t kJisRows[kJisReaders][2][128] = {\n"
      jis.each do |c, both|
        out << "  { // #{c}\n"
        both.each { |leads| out << "   {" << number_rows(leads, "    ") << "},\n" }
        out << "  },\n"
      end
      out << "};\n\nconst uint32_t kWriterBlocks[#{blocks.rows.size}][256] = {\n"
      blocks.rows.each { |blk| out << "  {" << hex_rows(blk, 8, 8, "   ") << "},\n" }
      out << "};\n\n// Blocks by the scalar's bits 8-20, for each writer\n"
      out << "// (#{CODES.join(', ')}).\n"
      out << "const uint16_t kWriterPages[kTableWriters][kWriterPageCount] = {\n"
      pages.each { |c, pg| out << "  { // #{c}\n   " << number_rows(pg, "   ") << "},\n" }
      out << "};\n\n}  // namespace zum_unicode\n"
    end
  end
end
