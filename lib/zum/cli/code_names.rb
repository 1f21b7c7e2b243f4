# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
module ZUM
  class CLI
    # The names --to and --from take, in any case: the short names of the
    # code families, every name glibc's `iconv -l` lists for the codes ZUM
    # converts, and Ruby's names and aliases of those encodings.
    module CodeNames
      # The families, as ZUM.convert takes them.
      FAMILIES = { "JIS" => :jis, "EUC" => :euc, "SJIS" => :sjis, "UTF8" => :utf8 }.freeze

      # Names from glibc's `iconv -l` (its gconv-modules aliases), by the
      # Ruby encoding that means the same code. glibc's SJIS is Shift_JIS
      # (FAMILIES reads it so); its IBM932 and IBM943 are IBM's codes, not
      # Windows', and so are not here.
      ICONV = {
        "Shift_JIS" => %w[SHIFT_JIS SHIFT-JIS MS_KANJI CSSHIFTJIS],
        "Windows-31J" => %w[CP932 WINDOWS-31J MS932 SJIS-OPEN SJIS-WIN CSWINDOWS31J],
        "EUC-JP" => %w[EUC-JP EUCJP UJIS CSEUCPKDFMTJAPANESE OSF00030010],
        "eucJP-ms" => %w[EUC-JP-MS EUCJP-MS EUCJP-OPEN EUCJP-WIN],
        "ISO-2022-JP" => %w[ISO-2022-JP ISO2022JP CSISO2022JP],
        "UTF-8" => %w[UTF-8 UTF8 ISO-10646/UTF-8/ ISO-10646/UTF8/]
      }.freeze

      # Ruby's names that stand for the machine's setting, not for a code.
      DYNAMIC = %w[locale external filesystem internal].freeze

      module_function

      # The family symbol or Encoding that +name+ names, or nil. A trailing
      # "//" (as iconv -l writes every name) is allowed.
      def find(name)
        key = name.b.upcase.delete_suffix("//")
        FAMILIES[key] || iconv_table[key] || ruby_table[key]
      end

      # Each code with its other names, as --list prints them.
      def list
        short = FAMILIES.to_h { |n, code| [CODE_ENCODINGS.fetch(code), n.downcase] }
        ENCODING_CODES.keys.map do |enc|
          names = [short[enc], *ruby_names(enc), *ICONV.fetch(enc.name, [])]
          names = names.compact.uniq { |n| n.upcase } - [enc.name]
          names.reject! { |n| n.casecmp?(enc.name) }
          names.empty? ? "#{enc.name}\n" : "#{enc.name} (#{names.join(", ")})\n"
        end.join
      end

      # The name a message and a hint use for a code: its --from spelling.
      def from_name(code)
        return code.to_s if code.is_a?(Symbol)

        code.name.downcase
      end

      # iconv's names, upper case, => Encoding.
      def iconv_table
        @iconv_table ||= ICONV.flat_map { |enc, names| names.map { |n| [n, Encoding.find(enc)] } }.to_h.freeze
      end

      # Ruby's names and aliases of the codes, upper case, => Encoding.
      def ruby_table
        @ruby_table ||= ENCODING_CODES.keys.flat_map { |enc| ruby_names(enc).map { |n| [n.upcase, enc] } }.to_h.freeze
      end

      # Ruby's names of +enc+ other than the dynamic ones; "SJIS", which Ruby
      # gives to Windows-31J, is the Shift_JIS family here, as in iconv.
      def ruby_names(enc)
        enc.names.reject { |n| DYNAMIC.include?(n) || FAMILIES.key?(n.upcase) }
      end
    end
  end
end
