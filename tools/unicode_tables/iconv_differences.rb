# Where glibc's iconv, under the name it gives the same code, reads and
# writes otherwise than a mapping taken from Python's codecs: every
# sequence the mapping reads is read by iconv, one a line, and every scalar
# U+0000-U+10FFFF written. The lines go into the header of the code's file
# in tools/tables/ ("named differences"), and test_jis_x0213.rb makes them
# again and compares.
#
# Python's EUC-JIS-2004 reads (and writes some of) JIS X 0212 behind 0x8F
# where plane 2 of JIS X 0213 has no character; iconv rejects those. They
# are one class, named once: each is read as EUC-JP reads the same bytes.
require "open3"
require_relative "mapping"

module UnicodeTables
  module IconvDifferences
    # The code's iconv name, for the codes that have one that means them.
    ICONV_NAMES = { "EUC-JIS-2004" => "EUC-JISX0213", "Shift_JIS-2004" => "SHIFT_JISX0213" }.freeze

    module_function

    def run(args, input)
      out, status = Open3.capture2("iconv", "-c", *args, stdin_data: input, binmode: true)
      raise "iconv #{args.join(' ')} failed" unless status.success? || !out.empty?

      out
    end

    # Readings iconv gives for m's sequences and scalars it writes, each
    # differing entry as [kind, key, ours, iconv's].
    def compute(m, iconv_name)
      reads = m.reader.select { |k, v| v.is_a?(Array) && !k.include?("\n") }
      got = run(["-f", iconv_name, "-t", "UTF-8"], reads.keys.join("\n")).force_encoding("UTF-8").split("\n", -1)
      out = []
      reads.keys.each_with_index do |k, i|
        theirs = got[i].to_s.codepoints
        out << [:read, k, reads[k], theirs] unless theirs == reads[k]
      end
      scalars = (1..0x10FFFF).reject { |u| u == 0x0A || (0xD800..0xDFFF).cover?(u) }
      written = run(["-f", "UTF-8", "-t", iconv_name], scalars.pack("U*").split("").join("\n")).split("\n".b, -1)
      scalars.each_with_index do |u, i|
        theirs = written[i].to_s.b
        theirs = nil if theirs.empty?
        ours = m.writer[[u]]
        out << [:write, [u], ours, theirs] unless ours == theirs
      end
      out
    end

    def jis_x0212?(m, euc_jp, entry)
      kind, key, ours, = entry
      return euc_jp.reader[key] == ours if kind == :read
      key.size == 1 && euc_jp.writer[key] == ours && ours&.start_with?("\x8F".b)
    end

    # The header lines: each difference but those of the JIS X 0212 class,
    # which is counted.
    def lines(m, euc_jp)
      name = ICONV_NAMES.fetch(m.code)
      entries = compute(m, name)
      x0212, named = entries.partition { |e| euc_jp && jis_x0212?(m, euc_jp, e) }
      text = ->(v) { v.nil? || v.empty? ? "-" : v.is_a?(Array) ? TextForm.scalars_text(v) : TextForm.bytes_text(v) }
      out = ["# Named differences from glibc iconv's #{name} (the same code: --from and --to take the name):"]
      named.each do |kind, key, ours, theirs|
        out << "#   #{kind} #{kind == :read ? TextForm.bytes_text(key) : TextForm.scalars_text(key)}: #{text[ours]} (iconv #{text[theirs]})"
      end
      unless x0212.empty?
        reads = x0212.count { |e| e[0] == :read }
        out << "#   JIS X 0212 behind 0x8F where plane 2 has no character, read as EUC-JP reads it: " \
               "#{reads} sequences read, #{x0212.size - reads} scalars written (iconv: none)"
      end
      out.map { |l| "#{l}\n" }.join
    end
  end
end
