# Every character of each code as String#encode reads it, found by trying
# every byte sequence: [bytes, UTF-8 character] pairs, and the sequences that
# are well formed but no character. Built once per process.
module Repertoire
  BYTE_ENCODINGS = %w[ISO-2022-JP CP50220 CP50221 EUC-JP CP51932 eucJP-ms Shift_JIS Windows-31J]
                   .map { |n| Encoding.find(n) }.freeze
  JIS = BYTE_ENCODINGS.first(3).freeze

  # The wave-dash family: JIS reading => Microsoft reading, one JIS code each.
  READING_PAIRS = { "〜" => "～", "‖" => "∥", "−" => "－", "¢" => "￠", "£" => "￡", "¬" => "￢", "—" => "―" }.freeze
  OTHER_READING = READING_PAIRS.merge(READING_PAIRS.invert).freeze
  # Taken from UTF-8 into these encodings also in their JIS reading (as iconv does).
  PEER_READINGS = READING_PAIRS.reject { |jis, _| jis == "—" }.keys.freeze
  PEER_ENCODINGS = [Encoding::Windows_31J, Encoding::EucJP_ms].freeze

  module_function

  def read(bytes, enc)
    [:ok, bytes.dup.force_encoding(enc).encode(Encoding::UTF_8)]
  rescue Encoding::UndefinedConversionError
    [:undef]
  rescue Encoding::InvalidByteSequenceError
    [:invalid]
  end

  # { encoding => [[bytes, char], ...] } and the undefined sequences, in code order.
  def characters = (@characters ||= build).first
  def undefined = (@characters ||= build).last

  # Loads every transcoder the suites use while the process has one thread:
  # Ruby 3.1 has been seen to hang loading a transcoder library on first use
  # late in a run (the main thread waiting on a lock it holds).
  def load_transcoders
    (BYTE_ENCODINGS + [Encoding::UTF_8]).each do |from|
      (BYTE_ENCODINGS + [Encoding::UTF_8]).each { |to| "a".encode(to, from) }
    end
  end

  def build
    chars = {}
    undefs = {}
    BYTE_ENCODINGS.each do |enc|
      found = []
      undef_seqs = []
      sequences(enc).each do |seq|
        kind, char = read(seq, enc)
        found << [seq, char] if kind == :ok && !char.empty?
        undef_seqs << seq if kind == :undef
      end
      chars[enc] = found.freeze
      undefs[enc] = undef_seqs.freeze
    end
    [chars.freeze, undefs.freeze]
  end

  def sequences(enc)
    if JIS.include?(enc)
      ascii = (0x00..0x7F).reject { |b| [0x0E, 0x0F, 0x1B].include?(b) }.map(&:chr)
      kanji = (0x21..0x7E).to_a.product((0x21..0x7E).to_a).map { |a, b| "\e$B#{a.chr}#{b.chr}\e(B" }
      kana = enc == Encoding::ISO_2022_JP ? [] : (0x21..0x5F).map { |b| "\e(I#{b.chr}\e(B" }
      return (ascii + kanji + kana).map(&:b)
    end
    seqs = (0..255).map(&:chr)
    (0x80..0xFF).each do |lead|
      next unless read(lead.chr, enc).first == :invalid && lead.chr.force_encoding(enc).valid_encoding? == false

      (0..255).each do |trail|
        two = lead.chr + trail.chr
        seqs << two
        next unless lead == 0x8F && (0xA1..0xFE).cover?(trail) && enc != Encoding::Shift_JIS && enc != Encoding::Windows_31J

        (0xA1..0xFE).each { |third| seqs << two + third.chr }
      end
    end
    seqs.map(&:b)
  end

  # The characters of UTF-8 tried against the writers: every scalar of the
  # BMP but the surrogates, and one of each astral plane in use.
  def scalars
    @scalars ||= ((0..0xD7FF).to_a + (0xE000..0xFFFF).to_a + [0x1F600, 0x20000, 0x2A6D6, 0xE0100, 0x10FFFF])
                 .map { |u| u.chr(Encoding::UTF_8) }.freeze
  end

  # Whether enc writes char (String#encode, or the JIS reading iconv also takes).
  def writable?(char, enc)
    @writable ||= {}
    (@writable[enc] ||= scalars.select { |c| encodes?(c, enc) }.to_h { |c| [c, true] })[char] || false
  end

  def encodes?(char, enc)
    char.encode(enc)
    true
  rescue Encoding::UndefinedConversionError
    PEER_ENCODINGS.include?(enc) && PEER_READINGS.include?(char)
  end
end

# Built while the process has one thread, for the reason given above.
Repertoire.load_transcoders
Repertoire.characters
Repertoire::BYTE_ENCODINGS.each { |enc| Repertoire.writable?("a", enc) }
