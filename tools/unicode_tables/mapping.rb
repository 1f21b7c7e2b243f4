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

module UnicodeTables
  JIS_CODES = CodeList.encodings("Jis")
  TABLE_CODES = CodeList.encodings("Bytes")
  # Every code with tables, in the order of the registry (the order of the tables).
  CODES = CodeList.rows.reject { |r| r.table == "None" }.map(&:encoding).freeze
  # The codes with tables of each family, by its name upper case.
  FAMILIES = CodeList.rows.reject { |r| r.table == "None" }.group_by { |r| r.family.upcase }
                     .transform_values { |rows| rows.map(&:encoding).freeze }.freeze
  TABLES_DIR = File.expand_path("../tables", __dir__)
  DESIGNATIONS = ["$B", "$@", "(I"].freeze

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
      #   BYTES lead             a lead whose every continuation is invalid
      # Every other sequence is invalid. Several U+ on a line are one sequence of
      # scalars (a code that stands for two characters, such as a kana and a mark).
      # Bytes in hex; the kanji sets of JIS after their escape ($B: ESC $ B, $@:
      # ESC $ @), its half-width kana after (I (ESC ( I).
    TEXT

    module_function

    def bytes_text(b)
      b = b.b
      return "#{b[1, 2]} #{b[3..].unpack1("H*").upcase}" if b.bytesize > 3 && b.start_with?("\e") && DESIGNATIONS.include?(b[1, 2])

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

        first, last = run
        rows << [first, first == last ? "#{bytes_text(first)} undefined" : "#{bytes_text(first)}..#{bytes_text(last).split.last} undefined"]
        run = nil
      end
      m.reader.keys.sort_by { |k| bytes_text(k) }.each do |k|
        v = m.reader[k]
        if v == :undefined && run && k.bytesize == run[1].bytesize && k[0...-1] == run[1][0...-1] &&
           k.getbyte(-1) == run[1].getbyte(-1) + 1
          run[1] = k
          next
        end
        flush.call
        case v
        when :undefined then run = [k, k]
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
        when /\A(.+?)\.\.([0-9A-F]+) undefined\z/
          first = parse_bytes($1)
          last = [$2].pack("H*")
          plain = first.bytesize > 3 && first.start_with?("\e") ? first[3..] : first
          raise ArgumentError, "#{code}.txt:#{no}: a run goes along the last byte" unless
            last.bytesize == plain.bytesize && last[0...-1] == plain[0...-1] && last.getbyte(-1) >= plain.getbyte(-1)
          (first.getbyte(-1)..last.getbyte(-1)).each { |b| reader[first[0...-1] + b.chr] = :undefined }
        when /\A(.+) undefined\z/ then reader[parse_bytes($1)] = :undefined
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
        (1...k.bytesize).each { |n| reader[k[0, n]] ||= :lead unless k.start_with?("\e") && n <= 3 }
      end
      Mapping.new(code, reader, writer, nil)
    end
  end
end
