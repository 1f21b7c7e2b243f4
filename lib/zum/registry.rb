# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
require "zum/zum"

module ZUM
  # The codes ZUM converts, as the extension's registry lists them
  # (ext/zum/registry/code_list.h; ZUM::CODE_REGISTRY is its export): the
  # Ruby layer takes every number of a code, every name and every family
  # from here.
  module Registry # :nodoc:
    table = CODE_REGISTRY

    # One entry per code, in the order of their numbers.
    Code = Struct.new(:name, :encoding, :family, :member, :number, :reference, :microsoft, :composes_kana, :jis_readings, :symbols,
                      :ruby_aliases, :iconv_names, keyword_init: true)
    CODES = table[:codes].map { |entry| Code.new(**entry).freeze }.freeze

    # The transcoder's number for each Symbol of the Ruby API, as from: and as to:.
    READERS = table[:readers]
    WRITERS = table[:writers]
    # The codes whose tables are Python's codecs': String#encode does not
    # convert them (whole), so neither checks nor errors lean on it.
    PEER_TABLES = CODES.select { |c| c.reference == :python_codecs }.map(&:number).freeze
    # The number of each code by its Encoding (the same as reader and as
    # writer); not the codes Ruby has no Encoding for (ASCII-8BIT tags
    # their results, and names no code).
    ENCODING_IDS = table[:encodings]
    # Those codes by their names (ZUM's, iconv's), upper case.
    NAMED_IDS = CODES.reject { |c| ENCODING_IDS.key?(c.encoding) }
                     .flat_map { |c| [c.name, *c.ruby_aliases, *c.iconv_names, *c.symbols.map(&:to_s)].map { |n| [n.upcase, c.number] } }
                     .to_h.freeze
    # The Encoding and the family of each reader's and each writer's number.
    READER_ENCODINGS = table[:reader_encodings]
    WRITER_ENCODINGS = table[:writer_encodings]
    # The code of each reader's and writer's number as errors name it: its
    # Encoding, or the code's name where String#encode does not convert it
    # (the error then has no details of String#encode's).
    READER_NAMES = READER_ENCODINGS.to_h { |r, e| [r, PEER_TABLES.include?(r) ? CODES.fetch(r).name : e] }.freeze
    WRITER_NAMES = WRITER_ENCODINGS.to_h { |w, e| [w, PEER_TABLES.include?(w) ? CODES.fetch(w).name : e] }.freeze
    READER_FAMILIES = table[:reader_families]
    WRITER_FAMILIES = table[:writer_families]

    UTF8 = ENCODING_IDS.fetch(Encoding::UTF_8)
    # The writer of the repertoire ZUM.zum converts, in EUC-JP form.
    CORE_EUC = table[:internal_writers].fetch(:core_euc)
    # Readers whose JIS X 0208 readings are Microsoft's.
    MICROSOFT_READERS = CODES.select(&:microsoft).map(&:number).freeze
    # Writers of a code that writes half-width kana as full-width ones: they
    # are composed on the way in.
    KANA_COMPOSING_WRITERS = CODES.select(&:composes_kana).map(&:number).freeze
    # Writers that are a single code (not a family's choice, not internal).
    CODE_WRITERS = CODES.map(&:number).freeze

    # The families whose writer chooses among members: each one's members,
    # in the order its writer tries them.
    FAMILY_MEMBERS = table[:families].select { |f| f[:chooses] }.to_h { |f| [f[:family], f[:members]] }.freeze
    # Each family writer and the writer of its first member.
    FIRST_MEMBERS = table[:families].select { |f| f[:chooses] }
                                    .to_h { |f| [f[:writer], ENCODING_IDS.fetch(f[:members].first)] }.freeze
    # Each family writer and its members as the transcoder's tags (bit i
    # for the member whose number is i): the members a text starts with.
    FAMILY_TAGS = table[:families].select { |f| f[:chooses] }
                                  .to_h { |f| [f[:writer], f[:members].sum { |m| 1 << ENCODING_IDS.fetch(m) }] }.freeze
    # The family symbols, as ZUM.convert takes them.
    FAMILY_SYMBOLS = table[:families].map { |f| f[:family] }.freeze
    # The family of each Symbol of the Ruby API.
    SYMBOL_FAMILIES = READERS.transform_values { |r| READER_FAMILIES.fetch(r) }.freeze
  end
  private_constant :Registry

  # The codes that ZUM reads and writes, by the symbol the Ruby API uses, and
  # the Encoding each stands for.
  CODE_ENCODINGS = Registry::READERS.transform_values { |r| Registry::READER_ENCODINGS.fetch(r) }.freeze

  # Encodings accepted for +to:+ and +from:+, with the code family of each.
  # (The codes Ruby has no Encoding for, Shift_JIS-2004 and ISO-2022-JP-2004,
  # are named by their Symbols and names: ZUM.convert(text, to: "Shift_JIS-2004").)
  ENCODING_CODES = Registry::CODES.select { |code| Registry::ENCODING_IDS.key?(code.encoding) }
                                  .to_h { |code| [code.encoding, code.family] }.freeze
end
