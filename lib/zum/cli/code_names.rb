# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
module ZUM
  class CLI
    # The names --to and --from take, in any case: the short names of the
    # code families, every name glibc's `iconv -l` lists for the codes ZUM
    # converts, Ruby's names and aliases of those encodings, and the names of
    # the codes Ruby has no Encoding for (Shift_JIS-2004, ISO-2022-JP-2004)
    # and of their Symbols (Python's names of the JIS X 0213 codes).
    module CodeNames
      # The families, as ZUM.convert takes them.
      FAMILIES = Registry::FAMILY_SYMBOLS.to_h { |f| [f.to_s.upcase, f] }.freeze

      module_function

      # The family symbol, Encoding or Symbol that +name+ names, or nil. A trailing
      # "//" (as iconv -l writes every name) is allowed.
      def find(name)
        key = name.b.upcase.delete_suffix("//")
        FAMILIES[key] || iconv_table[key] || ruby_table[key]
      end

      # Each code with its other names, as --list prints them.
      def list
        short = FAMILIES.to_h { |n, code| [CODE_ENCODINGS.fetch(code), n.downcase] }
        Registry::CODES.map do |code|
          names = [short[code.encoding], *code.ruby_aliases, *code.iconv_names, *code.symbols.map(&:to_s)]
          names = names.compact.uniq(&:upcase).reject { |n| n.casecmp?(code.name) }
          names.empty? ? "#{code.name}\n" : "#{code.name} (#{names.join(", ")})\n"
        end.join
      end

      # The name a message and a hint use for a code: its --from spelling.
      def from_name(code)
        return code.to_s if code.is_a?(Symbol)

        code.name.downcase
      end

      # iconv's names, upper case, => Encoding.
      def iconv_table
        @iconv_table ||= Registry::CODES.flat_map { |c| c.iconv_names.map { |n| [n, key(c)] } }.to_h.freeze
      end

      # Ruby's names and aliases of the codes and their own Symbols, upper
      # case, => Encoding (or Symbol).
      def ruby_table
        @ruby_table ||= Registry::CODES.flat_map { |c| [c.name, *c.ruby_aliases, *c.symbols.map(&:to_s)].map { |n| [n.upcase, key(c)] } }
                                       .to_h.freeze
      end

      # What ZUM.convert takes for code c: its Encoding, or its Symbol where
      # Ruby has no Encoding of its own for it.
      def key(code) = Registry::ENCODING_IDS.key?(code.encoding) ? code.encoding : code.symbols.first
    end
  end
end
