# The mappings of each code as this Ruby's String#encode (the oracle) has
# them: every byte sequence of the code read into UTF-8 (one, two and, after
# EUC's 0x8F, three bytes; the kanji sets of JIS under ESC $ B and ESC $ @),
# every scalar value U+0000-U+10FFFF written into the code, and every
# sequence of scalars that a reading gives written back.
require_relative "mapping"

module UnicodeTables
  module Oracle
    module_function

    def fail!(what) = raise("oracle: #{what}")

    # What String#encode makes of bytes read in enc: [:ok, scalars], [:undef],
    # [:incomplete], or [:invalid, error length, read-again length].
    def probe(bytes, enc)
      [:ok, bytes.dup.force_encoding(enc).encode(Encoding::UTF_8).codepoints]
    rescue Encoding::UndefinedConversionError
      [:undef]
    rescue Encoding::InvalidByteSequenceError => e
      return [:incomplete] if e.message.start_with?("incomplete")

      [:invalid, e.error_bytes.bytesize, e.readagain_bytes.to_s.bytesize]
    end

    # The reading of bytes whose prefix (all but the last byte) opens a
    # sequence, into reader; true when the bytes open a longer one. An
    # invalid last byte ends the sequence (the error: `error` bytes) and is
    # read again (JIS may also take it as the error's own).
    def continue(reader, bytes, enc, error)
      kind, a, b = probe(bytes, enc)
      case kind
      when :ok
        fail!("#{enc} reads #{bytes.unpack1('H*')} as nothing") if a.empty?
        reader[bytes] = a
      when :undef then reader[bytes] = :undefined
      when :invalid
        fail!("#{bytes.unpack1('H*')} in #{enc}: error #{a}, read again #{b}") unless a == error && (b == 1 || (b.zero? && JIS_CODES.include?(enc)))
      when :incomplete
        reader[bytes] = :lead
        return true
      end
      false
    end

    def table_reader(enc)
      reader = {}
      (0..255).each do |byte|
        kind, a, b = probe(byte.chr, enc)
        case kind
        when :ok then reader[byte.chr] = a
        when :undef then reader[byte.chr] = :undefined
        when :invalid then fail!("#{byte} in #{enc}: error #{a}, read again #{b}") unless a == 1 && b == 0
        when :incomplete
          reader[byte.chr] = :lead
          (0..255).each do |t|
            pair = byte.chr + t.chr
            next unless continue(reader, pair, enc, 1)

            fail!("#{enc}: a third byte after #{byte}") unless byte == 0x8F
            (0..255).each do |u|
              fail!("#{enc}: a fourth byte after #{pair.unpack1('H*')}") if continue(reader, pair + u.chr, enc, 2)
            end
          end
        end
      end
      reader
    end

    def jis_reader(enc)
      reader = {}
      %w[$B $@].each do |set|
        prefix = "\e#{set}".b
        (0..127).each do |lead|
          next if lead == 0x1B # opens an escape sequence

          kind, = probe(prefix + lead.chr, enc)
          next unless kind == :incomplete

          reader[prefix + lead.chr] = :lead
          (0..255).each do |t|
            fail!("#{enc}: a third byte after #{set} #{lead}") if continue(reader, prefix + lead.chr + t.chr, enc, 1)
          end
        end
      end
      reader
    end

    # One character's bytes as String#encode writes it into enc, or nil.
    def write(scalars, enc)
      s = scalars.pack("U*").encode(enc).b
      return s unless JIS_CODES.include?(enc)

      s = s.delete_suffix("\e(B".b)
      fail!("#{enc} writes #{scalars} as #{s.inspect}") unless s.match?(/\A(?:[\x00-\x7F]|\e\(I[\x21-\x5F]|\e\$B[\x21-\x7E]{2})\z/n)
      s
    rescue Encoding::UndefinedConversionError
      nil
    end

    def writer(enc, readings)
      out = {}
      (0..0xFFFF).each do |u|
        next if (0xD800..0xDFFF).cover?(u)

        b = write([u], enc)
        out[[u]] = b if b
      end
      # Beyond the BMP a plane chunk at a time, one by one where a chunk writes anything.
      (0x10000..0x10FFFF).step(0x1000) do |base|
        chunk = (base...base + 0x1000).to_a
        next if chunk.pack("U*").encode(enc, undef: :replace, replace: "").empty?

        chunk.each { |u| (b = write([u], enc)) && out[[u]] = b }
      end
      readings.each { |s| (b = write(s, enc)) && out[s] = b if s.size > 1 }
      out
    end

    def mapping(enc)
      reader = JIS_CODES.include?(enc) ? jis_reader(enc) : table_reader(enc)
      readings = reader.values.grep(Array).uniq
      Mapping.new(enc, reader, writer(enc, readings), header(enc))
    end

    def header(enc)
      <<~TEXT
        # #{enc}: its byte sequences as String#encode reads them into UTF-8 and the
        # scalar values as String#encode writes them into #{enc}.
        # Oracle: String#encode of #{RUBY_DESCRIPTION}
        # Made by: ruby tools/gen_unicode_tables.rb --probe (read every sequence of
        # one and two bytes#{JIS_CODES.include?(enc) ? ' under ESC $ B and ESC $ @' : ' and the third byte of every pair that opens one'};
        # wrote every scalar U+0000-U+10FFFF and every sequence a reading gives).
      TEXT
    end
  end
end
