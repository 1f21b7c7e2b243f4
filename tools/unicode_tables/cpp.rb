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
# A reader entry is a scalar, U+0000-U+10FFFF, or for a code that stands for
# two scalars (JIS X 0213's kana with a semi-voiced mark, a letter with a
# combining accent) the index of the pair in kReadSequences. A writer entry
# holds the code of one scalar, the index of its tag mask among
# kWriterTagMasks (one bit a table writer), and a bit that says the scalar
# begins a sequence the writer writes as one code (kWriterSequences, by
# writer, then by the two scalars).
require_relative "mapping"

module UnicodeTables
  module Cpp
    UNDEFINED = 0x0000
    INVALID = 0xFFFFFFFF
    TRIPLE = 0xFFFFFFFE
    LONE = 0xFFFFFFFD
    SEQUENCE = 0x40000000
    DEFINED = 0x80000000
    BEGINS_SEQUENCE = 0x40000000
    MASK_INDEXES = 1 << 14 # bits 16-29
    PAGES = 0x1100 # of 256 scalars: U+0000-U+10FFFF

    class Pool
      attr_reader :rows

      def initialize = (@rows = []; @index = {})

      def add(row) = (@index[row] ||= (@rows << row; @rows.size - 1))
    end

    module_function

    def fail!(m, bytes, what) = raise("gen_unicode_tables: #{m.code} #{TextForm.bytes_text(bytes)}: #{what}")

    # The row entry of a reading; sequences: the pool of kReadSequences.
    # `lone`: whether the row may hold a sequence whose first byte alone is
    # the error (the rows of a third byte).
    def entry(m, bytes, sequences, lone: false)
      v = m.reader[bytes]
      case v
      when nil then INVALID
      when :undefined then UNDEFINED
      when :lead then TRIPLE
      when :lone
        fail!(m, bytes, "an error of the first byte alone before the third byte") unless lone
        LONE
      else
        fail!(m, bytes, "#{v.size} scalars: the tables hold one or two") unless v.size.between?(1, 2)
        fail!(m, bytes, "#{TextForm.scalars_text(v)} is not a scalar a row holds") unless v.all? { |u| scalar?(u) && u != 0 }
        v.size == 1 ? v[0] : SEQUENCE | sequences.add(v)
      end
    end

    def scalar?(u) = u.between?(0, 0x10FFFF) && !u.between?(0xD800, 0xDFFF)

    # Single bytes of a table reader (kind << 24 | value; kinds 0 a scalar,
    # 1 a lead (value: its row), 2 invalid, 3 undefined) and its rows of a
    # third byte after 0x8F, adding rows to the pool in the order of the bytes.
    def table_reader(m, rows, sequences)
      triples = Array.new(256, 0)
      singles = (0..255).map do |byte|
        b = byte.chr.b
        case (v = m.reader[b])
        when nil then 2 << 24
        when :undefined then 3 << 24
        when :lone then fail!(m, b, "a lone lead of one byte")
        when :lead
          row = (0..255).map { |t| entry(m, b + t.chr, sequences) }
          row.each_with_index do |e, t|
            next unless e == TRIPLE

            fail!(m, b + t.chr, "a third byte after a lead other than 8F") unless byte == 0x8F
            triples[t] = rows.add((0..255).map do |u|
              e = entry(m, b + t.chr + u.chr, sequences, lone: true)
              fail!(m, b + t.chr + u.chr, "a fourth byte") if e == TRIPLE
              e
            end)
          end
          (1 << 24) | rows.add(row)
        else
          fail!(m, b, "#{v.size} scalars: a single byte holds one") unless v.size == 1
          fail!(m, b, "#{TextForm.scalars_text(v)}: a single byte holds a scalar below U+1000000") unless v[0] < 1 << 24
          v[0]
        end
      end
      [singles, triples]
    end

    # The rows of each two-byte set (KANJI_SETS: ESC $ B, ESC $ @, and JIS X
    # 0213's planes under ESC $ ( Q and ESC $ ( P) by the 7-bit lead (0: an
    # invalid lead; a set without rows is one the code does not take).
    def jis_reader(m, rows, sequences)
      KANJI_SETS.map do |set|
        (0..127).map do |lead|
          prefix = "\e#{set}#{lead.chr}".b
          next 0 unless m.reader[prefix] == :lead

          rows.add((0..255).map do |t|
            e = entry(m, prefix + t.chr, sequences)
            fail!(m, prefix + t.chr, "a third byte in a kanji set") if e == TRIPLE
            e
          end)
        end
      end
    end

    # The code of written bytes: Shift_JIS forms as their bytes (one or two),
    # EUC forms as their bytes, 0x8F triples as (b2 & 0x7F) << 8 | b3, and
    # JIS forms in the EUC form of the set they designate, JIS X 0213's
    # plane 1 (ESC $ ( Q) as (b0 | 0x80) << 8 | b1 (a form EUC has not),
    # its plane 2 (ESC $ ( P) as an EUC triple.
    def code_of(m, s)
      b = s.bytes
      if m.jis?
        return b[0] if b.size == 1
        return 0x8E00 | (b[3] | 0x80) if s.start_with?("\e(I") && b.size == 4
        return ((b[3] | 0x80) << 8) | (b[4] | 0x80) if s.start_with?("\e$B") && b.size == 5
        return ((b[4] | 0x80) << 8) | b[5] if s.start_with?("\e$(Q") && b.size == 6
        return (b[4] << 8) | (b[5] | 0x80) if s.start_with?("\e$(P") && b.size == 6
      else
        return b[0] if b.size == 1
        return (b[0] << 8) | b[1] if b.size == 2
        return ((b[1] & 0x7F) << 8) | b[2] if b.size == 3 && b[0] == 0x8F
      end
      fail!(m, s, "written bytes the tables cannot hold")
    end

    # [codes, sequences]: codes[u] the code m writes for scalar u;
    # sequences[[u, v]] the one code it writes for the two, where u alone has
    # a code too (the writer holds u back to see what follows).
    def writer_codes(m)
      codes = {}
      sequences = {}
      m.writer.each do |scalars, bytes|
        fail!(m, bytes, "written for #{TextForm.scalars_text(scalars)}: the tables hold one or two scalars a code") unless
          scalars.size.between?(1, 2) && scalars.all? { |u| scalar?(u) }
        (scalars.size == 1 ? codes : sequences)[scalars.size == 1 ? scalars[0] : scalars] = code_of(m, bytes)
      end
      sequences.each_key do |(u, v)|
        fail!(m, m.writer[[u, v]], "written for #{TextForm.scalars_text([u, v])}, whose first scalar it does not write alone") unless codes.key?(u)
      end
      [codes, sequences]
    end

    # Whether m reads the bytes 00-7F as U+0000-U+007F and writes those as
    # the bytes (JIS reads them by rule and its writer refuses ESC, SO and SI
    # by rule; Shift_JIS-2004 reads 5C as YEN SIGN).
    def ascii_as_is?(m)
      (0..0x7F).all? do |b|
        next true if m.jis? && [0x0E, 0x0F, 0x1B].include?(b)

        (m.jis? || m.reader[b.chr.b] == [b]) && m.writer[[b]] == b.chr.b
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
      read_sequences = Pool.new
      table = TABLE_CODES.to_h { |c| [c, table_reader(by_code.fetch(c), rows, read_sequences)] }
      jis = JIS_CODES.to_h { |c| [c, jis_reader(by_code.fetch(c), rows, read_sequences)] }

      per = CODES.to_h { |c| [c, writer_codes(by_code.fetch(c))] }
      # masks[u][code]: the codes (bits in CODES order) that write u as code.
      masks = Hash.new { |h, u| h[u] = Hash.new(0) }
      per.each_with_index { |(_, (codes, _)), bit| codes.each { |u, c| masks[u][c] |= 1 << bit } }
      tag_masks = Pool.new
      blocks = Pool.new
      pages = per.transform_values do |(codes, sequences)|
        begins = sequences.keys.to_h { |(u, _)| [u, BEGINS_SEQUENCE] }
        (0...PAGES).map do |page|
          blocks.add((0...256).map do |low|
            u = (page << 8) | low
            next 0 if codes[u].nil?

            index = tag_masks.add(masks[u][codes[u]])
            raise "gen_unicode_tables: more tag masks than a writer entry indexes" if index >= MASK_INDEXES
            DEFINED | begins.fetch(u, 0) | (index << 16) | codes[u]
          end)
        end
      end
      write_sequences = per.values.map { |(_, sequences)| sequences.sort }
      ascii_as_is = CODES.each_with_index.sum { |c, bit| ascii_as_is?(by_code.fetch(c)) ? 1 << bit : 0 }

      out = +<<~HEAD
        // Generated by tools/gen_unicode_tables.rb from the mappings in tools/tables/
        // (taken from String#encode, as their headers say); do not edit.
        // Reader rows: a scalar, 0x4000xxxx the pair xxxx of kReadSequences, 0x00000000
        // undefined, 0xFFFFFFFF invalid (the byte is read again), 0xFFFFFFFE opens a third
        // byte, 0xFFFFFFFD invalid with the lead alone (the bytes after it read again).
        // Writer entries: bit 31 set when defined, bit 30 when the scalar begins a
        // sequence of kWriterSequences, bits 16-29 the index in kWriterTagMasks of the
        // writers that write the scalar so (bit i = writer i), low 16 bits the code.
        #include "unicode_tables.h"

        namespace zum_unicode {

      HEAD
      out << format("// The table writers (bit i: writer i) that read and write ASCII as it is.\nconst uint32_t kAsciiAsIs = 0x%X;\n\n", ascii_as_is)
      out << "const uint32_t kReadSequences[#{[read_sequences.rows.size, 1].max}][2] = {\n"
      out << (read_sequences.rows.empty? ? "  {0, 0},\n" : read_sequences.rows.map { |(u, v)| format("  {0x%05X, 0x%05X},\n", u, v) }.join)
      out << "};\n\n"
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
      out << "};\n\n// Rows of the two-byte sets under ESC $ B, ESC $ @, ESC $ ( Q and ESC $ ( P\n// by the 7-bit lead byte (0: an invalid lead).\n"
      out << "const uint16_t kJisRows[kJisReaders][kJisSets][128] = {\n"
      jis.each do |c, both|
        out << "  { // #{c}\n"
        both.each { |leads| out << "   {" << number_rows(leads, "    ") << "},\n" }
        out << "  },\n"
      end
      out << "};\n\nconst uint32_t kWriterTagMasks[#{tag_masks.rows.size}] = {\n  "
      out << hex_rows(tag_masks.rows, 8, 8, "  ") << "\n};\n\n"
      out << "// The sequences each writer writes as one code: first, second, code; by writer,\n"
      out << "// then by the scalars. kWriterSequenceStart: where each writer's begin.\n"
      all = write_sequences.flatten(1)
      out << "const WriterSequence kWriterSequences[#{[all.size, 1].max}] = {\n"
      out << (all.empty? ? "  {0, 0, 0},\n" : all.map { |((u, v), c)| format("  {0x%05X, 0x%05X, 0x%04X},\n", u, v, c) }.join)
      out << "};\n\nconst uint16_t kWriterSequenceStart[kTableWriters + 1] = {"
      out << write_sequences.each_with_object([0]) { |seqs, starts| starts << starts.last + seqs.size }.join(",") << "};\n"
      out << "\nconst uint32_t kWriterBlocks[#{blocks.rows.size}][256] = {\n"
      blocks.rows.each { |blk| out << "  {" << hex_rows(blk, 8, 8, "   ") << "},\n" }
      out << "};\n\n// Blocks by the scalar's bits 8-20, for each writer\n"
      out << "// (#{CODES.join(', ')}).\n"
      out << "const uint16_t kWriterPages[kTableWriters][kWriterPageCount] = {\n"
      pages.each { |c, pg| out << "  { // #{c}\n   " << number_rows(pg, "   ") << "},\n" }
      out << "};\n\n}  // namespace zum_unicode\n"
    end
  end
end
