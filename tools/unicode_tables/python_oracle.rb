# The mappings of the JIS X 0213 codes as Python's codecs have them
# (tools/unicode_tables/python_probe.py asks; PYTHON_CODECS names the codec
# of each code): every byte sequence of the code read, every scalar value
# U+0000-U+10FFFF written, and every sequence of scalars a reading gives
# written back.
require "open3"
require_relative "mapping"
require_relative "iconv_differences"

module UnicodeTables
  module PythonOracle
    PROBE = File.expand_path("python_probe.py", __dir__)

    module_function

    def fail!(what) = raise("python oracle: #{what}")

    def probe(code)
      codec, *designations = PYTHON_CODECS.fetch(code)
      out, err, status = Open3.capture3("python3", PROBE, codec, *designations, binmode: true)
      fail!("#{codec}: #{err.strip}") unless status.success?
      out
    end

    def mapping(code)
      reader, writer = raw(code)
      compose_iso2022_pairs(writer) if code == "ISO-2022-JP-2004" && !iso2022_pairs?
      m = Mapping.new(code, reader, writer, nil)
      m.header = header(code, m)
      m
    end

    # Whether this Python's iso2022_jp_2004 writes the pairs of JIS X 0213
    # (か゚: two scalars, one code) as one code, as its euc_jis_2004 does.
    # Some CPython releases (3.11.2, Debian 12's) refuse such a pair there or
    # write it as two codes; later ones write the one code.
    def iso2022_pairs?
      return @iso2022_pairs unless @iso2022_pairs.nil?

      out, _, status = Open3.capture3("python3", "-c",
                                      "import sys; sys.stdout.write('\\u304b\\u309a'.encode('iso2022_jp_2004').hex())")
      @iso2022_pairs = status.success? && out.strip == "1b24285124771b2842"
    end

    # On such a Python, each pair that euc_jis_2004 writes as one code of
    # plane 1 is written as that code after ESC $ ( Q: the two codes carry the
    # same set, row and cell.
    def compose_iso2022_pairs(writer)
      _, euc = raw("EUC-JIS-2004")
      euc.each do |scalars, bytes|
        next unless scalars.size == 2 && bytes.bytesize == 2 && bytes.bytes.all? { |b| b >= 0xA1 }

        writer[scalars] = "\e$(Q".b + bytes.bytes.map { |b| b & 0x7F }.pack("C*")
      end
    end

    def raw(code)
      reader = {}
      writer = {}
      probe(code).each_line do |line|
        kind, *fields = line.split
        if kind == "R"
          bytes = [fields[0]].pack("H*")
          reader[bytes] = case fields[1]
                          when "lead" then :lead
                          when "undefined" then :undefined
                          when "lone" then :lone
                          else fields[1..].map { |u| u.to_i(16) }
                          end
        else
          bytes = [fields[-1]].pack("H*")
          bytes = bytes.delete_suffix("\e(B".b) if JIS_CODES.include?(code)
          writer[fields[0...-1].map { |u| u.to_i(16) }] = bytes
        end
      end
      # The two-byte sets of JIS: each lead after its designation, as the
      # text form implies it.
      reader.keys.each { |k| (d = TextForm.designation(k)) && reader[k[0, d.bytesize + 2]] ||= :lead }
      [reader, writer]
    end

    def version
      out, status = Open3.capture2("python3", "-c", "import sys; print(sys.version.split()[0])")
      status.success? ? out.strip : "?"
    end

    def header(code, m)
      codec, *designations = PYTHON_CODECS.fetch(code)
      sets = designations.map { |d| TextForm.bytes_text(d + "!!").split.first }
      <<~TEXT
        # #{code}: its byte sequences as Python's codec #{codec} reads them and the
        # scalar values as it writes them (String#encode has no converter for it).
        # Oracle: Python #{version} codecs
        # Made by: ruby tools/gen_unicode_tables.rb --probe, which runs
        # python3 tools/unicode_tables/python_probe.py (read every sequence of
        # #{designations.empty? ? "one and two bytes and the third byte of every pair that opens one" : "two bytes after #{sets.join(', ')}"};
        # wrote every scalar U+0000-U+10FFFF and every sequence a reading gives).
      TEXT
        .then { |text| text + PYTHON_NOTES.fetch(code, "") }
        .then { |text| IconvDifferences::ICONV_NAMES.key?(code) ? text + IconvDifferences.lines(m, euc_jp(code)) : text }
    end

    # EUC-JP's committed mapping, for the JIS X 0212 that EUC-JIS-2004 reads behind 0x8F.
    def euc_jp(code) = code.start_with?("EUC") ? Mapping.load("EUC-JP") : nil
  end
end
