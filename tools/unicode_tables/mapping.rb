# The mappings of one code as the generator takes them from its oracle, and
# their text form (tools/tables/<code>.txt), which is what a reviewer reads:
# one line a byte sequence, sorted by the bytes.
#
#   reader: bytes => [scalar, ...] | :undefined | :lead   (missing: invalid)
#   writer: [scalar, ...] => bytes                         (missing: not written)
#
# Bytes are binary Strings. The kanji sets of JIS are keyed with their
# escape sequence in front ("\e$B" + two 7-bit bytes); JIS output is kept as
# one character's bytes after the escape that designates its set ("A",
# "\e(I" + one byte, "\e$B" + two), without the return to ASCII.
require_relative "code_list"
require_relative "python_codecs"

module UnicodeTables
  JIS_CODES = CodeList.names("Jis")
  TABLE_CODES = CodeList.names("Bytes")
  # Every code with tables, in the order of the registry (the order of the tables).
  CODES = CodeList.rows.reject { |r| r.table == "None" }.map(&:name).freeze
  # The codes of String#encode with tables of each family, by its name upper
  # case (those of JIS X 0213 stand apart from the families).
  FAMILIES = CodeList.rows.reject { |r| r.table == "None" || r.reference == "PythonCodecs" }.group_by { |r| r.family.upcase }
                     .transform_values { |rows| rows.map(&:name).freeze }.freeze
  # The codes whose tables are Python's codecs' (PYTHON_CODECS names each one's codec).
  PEER_CODES = CodeList.rows.select { |r| r.reference == "PythonCodecs" }.map(&:name).freeze
  abort "unicode_tables: no Python codec for #{(PEER_CODES - PYTHON_CODECS.keys).join(', ')}" unless (PEER_CODES - PYTHON_CODECS.keys).empty?
  TABLES_DIR = File.expand_path("../tables", __dir__)
  # The designations a JIS code's bytes are written after, in the order of
  # the generated tables' sets (kJisRows) but for the kana set last.
  KANJI_SETS = ["$B", "$@", "$(Q", "$(P"].freeze
  DESIGNATIONS = [*KANJI_SETS, "(I"].freeze

  Mapping = Struct.new(:code, :reader, :writer, :header) do
    def self.path(code) = File.join(TABLES_DIR, "#{code}.txt")

    def self.load(code) = TextForm.parse(code, File.read(path(code), encoding: "UTF-8"))

    def jis? = JIS_CODES.include?(code)

    # Each entry where got (another reading of the same code) differs from
    # self, named: "EUC-JP read A1BD: expected U+2014, got U+2015".
    def differences(got)
      show = ->(v) { v.is_a?(Array) ? TextForm.scalars_text(v) : v.nil? ? "invalid" : v.to_s }
      reads = (reader.keys | got.reader.keys).sort_by { |k| TextForm.bytes_text(k) }.filter_map do |k|
        next if reader[k] == got.reader[k]

        "#{code} read #{TextForm.bytes_text(k)}: expected #{show[reader[k]]}, got #{show[got.reader[k]]}"
      end
      writes = (writer.keys | got.writer.keys).sort.filter_map do |s|
        next if writer[s] == got.writer[s]

        bytes = ->(b) { b ? TextForm.bytes_text(b) : "not written" }
        "#{code} write #{TextForm.scalars_text(s)}: expected #{bytes[writer[s]]}, got #{bytes[got.writer[s]]}"
      end
      reads + writes
    end
  end

  module TextForm
    LEGEND = <<~TEXT.freeze
      #   BYTES U+XXXX           BYTES read as U+XXXX, and U+XXXX written as BYTES
      #   BYTES U+XXXX <         read only: U+XXXX is written as other bytes, or not at all
      #   BYTES U+XXXX >         written only: BYTES read as something else, or are not
      #                          read from this file (JIS reads ASCII and ESC ( I by rule)
      #   FIRST..LAST undefined  well-formed sequences without a character
      #   FIRST..LAST lone       sequences whose first byte alone is invalid: the bytes
      #                          after it are read again (Python's reading of 0x8F)
      #   BYTES lead             a lead whose every continuation is invalid
      # Every other sequence is invalid. Several U+ on a line are one sequence of
      # scalars (a code that stands for two characters, such as a kana and a mark).
      # Bytes in hex; the kanji sets of JIS after their escape ($B: ESC $ B, $@:
      # ESC $ @, $(Q: ESC $ ( Q, $(P: ESC $ ( P), its half-width kana after
      # (I (ESC ( I).
    TEXT

    # The readings kept as runs along the last byte.
    RUNS = %i[undefined lone].freeze

    module_function

    # The escape sequence in front of b (a JIS character's bytes), or nil.
    def designation(b)
      return nil unless b.start_with?("\e")

      DESIGNATIONS.find { |d| b.bytesize > d.bytesize + 1 && b[1, d.bytesize] == d }
    end

    def bytes_text(b)
      b = b.b
      d = designation(b)
      return "#{d} #{b[d.bytesize + 1..].unpack1("H*").upcase}" if d

      b.unpack1("H*").upcase
    end

    def parse_bytes(text)
      prefix, hex = text.include?(" ") ? text.split(" ", 2) : [nil, text]
      raise ArgumentError, "bad bytes #{text.inspect}" unless hex.match?(/\A(?:[0-9A-F]{2})+\z/) &&
                                                             (prefix.nil? || DESIGNATIONS.include?(prefix))

      (prefix ? "\e#{prefix}" : "").b + [hex].pack("H*")
    end

    def scalars_text(scalars) = scalars.map { |u| format("U+%04X", u) }.join(" ")

    # The lines of m, without the header.
    def lines(m)
      implied = m.reader.keys.select { |k| k.bytesize > 1 }.to_h { |k| [k[0...-1], true] }
      rows = []
      run = nil
      flush = lambda do
        next unless run

        first, last, kind = run
        rows << [first, first == last ? "#{bytes_text(first)} #{kind}" : "#{bytes_text(first)}..#{bytes_text(last).split.last} #{kind}"]
        run = nil
      end
      m.reader.keys.sort_by { |k| bytes_text(k) }.each do |k|
        v = m.reader[k]
        if RUNS.include?(v) && run && run[2] == v && k.bytesize == run[1].bytesize && k[0...-1] == run[1][0...-1] &&
           k.getbyte(-1) == run[1].getbyte(-1) + 1
          run[1] = k
          next
        end
        flush.call
        case v
        when :undefined, :lone then run = [k, k, v]
        when :lead then rows << [k, "#{bytes_text(k)} lead"] unless implied[k]
        else rows << [k, "#{bytes_text(k)} #{scalars_text(v)}#{m.writer[v] == k ? '' : ' <'}"]
        end
      end
      flush.call
      m.writer.each { |s, b| rows << [b, "#{bytes_text(b)} #{scalars_text(s)} >"] unless m.reader[b] == s }
      rows.sort_by.with_index { |(k, _), i| [bytes_text(k), i] }.map { |_, line| line }
    end

    def write(m) = m.header + LEGEND + "\n" + lines(m).join("\n") + "\n"

    def parse(code, text)
      reader = {}
      writer = {}
      text.each_line.with_index(1) do |line, no|
        line = line.chomp
        next if line.start_with?("#") || line.empty?

        case line
        when /\A(.+?)\.\.([0-9A-F]+) (undefined|lone)\z/
          first = parse_bytes($1)
          last = [$2].pack("H*")
          kind = $3.to_sym
          d = designation(first)
          plain = d ? first[d.bytesize + 1..] : first
          raise ArgumentError, "#{code}.txt:#{no}: a run goes along the last byte" unless
            last.bytesize == plain.bytesize && last[0...-1] == plain[0...-1] && last.getbyte(-1) >= plain.getbyte(-1)
          (first.getbyte(-1)..last.getbyte(-1)).each { |b| reader[first[0...-1] + b.chr] = kind }
        when /\A(.+) (undefined|lone)\z/ then reader[parse_bytes($1)] = $2.to_sym
        when /\A(.+) lead\z/ then reader[parse_bytes($1)] = :lead
        when /\A(.+?) ((?:U\+[0-9A-F]{4,6} ?)+?)( [<>])?\z/
          bytes = parse_bytes($1)
          scalars = $2.split.map { |u| u[2..].to_i(16) }
          reader[bytes] = scalars unless $3 == " >"
          writer[scalars] = bytes unless $3 == " <"
        else raise ArgumentError, "#{code}.txt:#{no}: cannot read #{line.inspect}"
        end
      end
      # The leads the sequences show.
      reader.keys.each do |k|
        d = designation(k)
        (1...k.bytesize).each { |n| reader[k[0, n]] ||= :lead unless d && n <= d.bytesize + 1 }
      end
      Mapping.new(code, reader, writer, nil)
    end
  end
end
