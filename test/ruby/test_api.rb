require_relative "test_helper"
require "open3"
require "zum/cli"

# The Ruby API around ZUM.zum: ZUM.convert, ZUM.detect, encodings, UTF-8,
# and the signatures and documentation that come with it. String#encode is
# the reference for every code.
class TestApi < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)

  TEXT = "日本語のテキスト、カタカナ。ＡＢＣ　１２３「記号」※\nabc\r\n".freeze
  ENCODINGS = {
    jis: Encoding::ISO_2022_JP, euc: Encoding::EUC_JP, sjis: Encoding::Shift_JIS, utf8: Encoding::UTF_8
  }.freeze

  def utf8(text, **options)
    ZUM.convert(text, to: :utf8, **options)
  end

  def test_every_code_to_every_code_matches_string_encode
    failures = []
    ENCODINGS.each do |from, from_encoding|
      source = TEXT.encode(from_encoding)
      ENCODINGS.each do |to, to_encoding|
        expected = TEXT.encode(to_encoding)
        # detected from the bytes (UTF-8 from the tag), named by symbol, by Encoding
        [[source.b, {}], [source.b, { from: from }], [source, { from: from_encoding }]].each do |input, from_option|
          next if from == :utf8 && from_option.empty? # bytes alone are never taken for UTF-8

          got = ZUM.convert(input, to: to, **from_option)
          failures << "#{from} #{from_option} -> #{to}: #{got.b.inspect}" unless got.b == expected.b
          failures << "#{from} -> #{to}: tagged #{got.encoding}" unless got.encoding == to_encoding
        end
      end
    end
    assert_empty failures
  end

  def test_to_and_from_take_symbols_encodings_and_names
    source = TEXT.encode("Shift_JIS").b
    expected = TEXT.encode("EUC-JP")
    [:euc, Encoding::EUC_JP, "EUC-JP", "eucJP"].each do |to|
      assert_equal expected, ZUM.convert(source, to: to), to.inspect
    end
    # a variant is converted as its code and tagged as asked
    assert_equal Encoding::Windows_31J, ZUM.convert(source, to: Encoding::Windows_31J).encoding
    assert_equal Encoding::CP51932, ZUM.convert(source, to: "CP51932").encoding
    assert_equal TEXT, ZUM.convert(source, to: :euc, from: Encoding::Windows_31J).encode("UTF-8")
  end

  def test_results_in_each_code_encode_to_utf8
    source = TEXT.encode("Shift_JIS").b
    %i[jis euc sjis].each do |to|
      assert_equal TEXT, ZUM.convert(source, to: to).encode("UTF-8"), to.inspect
    end
  end

  # Bytes that fit two codes: the tag decides, or from:, else detection.
  def test_the_tag_of_the_source_names_its_code
    kana = "ｱｲ".encode("Shift_JIS") # B1 B2: a half-width pair, or the EUC-JP kanji 渦
    assert_equal "アイ", utf8(kana)
    assert_equal "アイ", utf8(kana.b, from: :sjis)
    assert_equal "渦", utf8(kana.b)
    assert_equal "渦", utf8(kana, from: :euc), "from: wins over the tag"

    # A UTF-8 string counts as UTF-8 only when valid and not plain ASCII:
    # escapes in an ASCII literal and Shift_JIS bytes read as UTF-8 are detected.
    assert_equal "亜", utf8("\e$B0!\e(B")
    assert_equal TEXT, utf8(String.new(TEXT.encode("Shift_JIS").b, encoding: "UTF-8"))
  end

  def test_utf8_errors_and_replacement_as_string_encode
    ["①", "髙", "～", "😀"].each do |char|
      assert_raises(Encoding::UndefinedConversionError, char) { ZUM.convert("a#{char}", to: Encoding::EUC_JP) }
      assert_equal "a?", ZUM.convert("a#{char}", to: Encoding::EUC_JP, undef: :replace).encode("UTF-8")
      assert_equal "a〓", ZUM.convert("a#{char}", to: Encoding::Shift_JIS, undef: :replace, replace: "〓").encode("UTF-8")
    end
    assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert("a\xFFb", to: :euc, from: :utf8) }
    assert_equal "a?b", ZUM.convert("a\xFFb", to: :euc, from: :utf8, invalid: :replace).b

    # fallback: as String#encode takes it, a Hash or anything with call
    [{ "①" => "(1)" }, ->(c) { "(#{c.ord - 0x245F})" }].each do |fallback|
      assert_equal "a(1)b".encode("EUC-JP"), ZUM.convert("a①b", to: Encoding::EUC_JP, fallback: fallback)
      assert_equal "a①b".encode("EUC-JP", fallback: fallback), ZUM.convert("a①b", to: Encoding::EUC_JP, fallback: fallback)
    end
    assert_raises(Encoding::UndefinedConversionError) { ZUM.convert("a①b", to: Encoding::EUC_JP, fallback: {}) }
  end

  # Each keyword against what it does to a text, in UTF-8 for readability.
  def test_treatment_keywords
    b64 = ["\e$B0!\e(B"].pack("m0")
    rows = [
      ["=?ISO-2022-JP?B?#{b64}?=", {}, "亜"],
      ["=?ISO-2022-JP?B?#{b64}?=", { mime: true }, "亜"],
      ["a=b ==?ISO-2022-JP?B?#{b64}?=", {}, "a=b =亜"],
      ["=?ISO-2022-JP?B?#{b64}?=", { mime: false }, "=?ISO-2022-JP?B?#{b64}?="],
      [b64, { mime: :b }, "亜"],
      ["=1B$B0!=1B(B", { mime: :q }, "亜"],
      ["ｶﾞｯﾂ".encode("Shift_JIS"), {}, "ガッツ"],
      ["ｶﾞｯﾂ".encode("Shift_JIS"), { kana: :compose }, "ガッツ"],
      ["ｶﾞｯﾂ".encode("Shift_JIS"), { kana: :keep }, "ｶﾞｯﾂ"],
      ["ｶﾞｯﾂ", { kana: :keep }, "ｶﾞｯﾂ"],
      ["ｶﾞｯﾂ", {}, "ガッツ"],
      ["ＡＢＣ　１２３！", { narrow: true }, "ABC　123!"],
      ["ＡＢＣ　１２３！", { narrow: :space }, "ABC 123!"],
      ["ＡＢＣ　１２３！", { narrow: :two_spaces }, "ABC  123!"],
      ["ＡＢＣ　１２３！", { narrow: false }, "ＡＢＣ　１２３！"],
      ["aaaa bbbb cccc", { fold: 10 }, "aaaa bbbb \ncccc\n"],
      ["a\nb\r\nc\r", { newline: :crlf }, "a\r\nb\r\nc\r\n"],
      ["a\nb\r\nc\r", { newline: :lf }, "a\nb\nc\n"],
      ["a\nb\r\nc\r", { newline: :keep }, "a\nb\r\nc\r"],
      ["Hello, World", { rot: true }, "Uryyb, Jbeyq"],
      ["$B0!(BA", {}, "$B0!(BA"],
      ["$B0!(BA", { repair: true }, "亜A"],
      ["\e$A0!\e(B", { repair: true }, "\e$A0!"],
      ["\e$A0!\e(B", { repair: :escapes }, "亜"],
      ["\e$B0!\n0!", { repair: :newlines }, "亜\n0!"],
      ["\e$A0!\n0!", { repair: %i[escapes newlines] }, "亜\n0!"]
    ]
    failures = rows.filter_map do |text, options, expected|
      got = utf8(text, **options)
      "#{text.inspect} #{options}: #{got.inspect}, expected #{expected.inspect}" unless got == expected
    end
    assert_empty failures
  end

  def test_rot_and_fold_on_japanese_text
    euc = TEXT.encode("EUC-JP")
    rotated = ZUM.convert(euc, to: :euc, rot: true)
    refute_equal euc, rotated
    assert_equal euc, ZUM.convert(rotated, to: :euc, rot: true)

    long = "長い行の折り返し。" * 20
    assert_equal ZUM.convert(long, to: :utf8, fold: 60), ZUM.convert(long, to: :utf8, fold: true), "fold: true is 60"
    assert_equal [30] * 12, ZUM.convert(long, to: :utf8, fold: 30).lines.first(12).map { |l| l.chomp.size * 2 }
  end

  def test_jis_escape_finals
    jis = ZUM.convert("亜a", to: :jis, ascii_escape: "J", kanji_escape: "@")
    assert_equal "\e$@0!\e(Ja".b, jis.b
    assert_equal "\e$B0!\e(Ha".b, ZUM.convert("亜a", to: :jis, ascii_escape: :H).b
    assert_equal "亜a", jis.encode("UTF-8")
  end

  def test_unknown_keywords_and_bad_values_raise_argument_error
    error = assert_raises(ArgumentError) { ZUM.convert("x", to: :euc, mim: false, folding: 3) }
    assert_match(/unknown keywords: :mim, :folding/, error.message)
    assert_match(/missing keyword: :to/, assert_raises(ArgumentError) { ZUM.convert("x") }.message)

    rows = [
      { to: :latin1 }, { to: "no-such-code" }, { to: Encoding::UTF_16LE }, { to: :euc, from: 3 },
      { to: :euc, mime: :x }, { to: :euc, kana: true }, { to: :euc, narrow: :wide },
      { to: :euc, fold: 0 }, { to: :euc, fold: 8192 }, { to: :euc, fold: "72" },
      { to: :euc, newline: :cr }, { to: :euc, rot: 1 }, { to: :euc, repair: :all },
      { to: :euc, ascii_escape: "X" }, { to: :euc, kanji_escape: "J" }
    ]
    rows.each do |options|
      keyword = options.keys.last
      error = assert_raises(ArgumentError, options.inspect) { ZUM.convert("x", **options) }
      assert_match(/\A#{keyword}: /, error.message, options.inspect)
    end
  end

  def test_text_argument
    euc = "亜".encode("EUC-JP")
    text = Object.new
    text.define_singleton_method(:to_str) { "\x88\x9F".b }
    assert_equal euc, ZUM.convert(text, to: :euc)
    assert_equal Encoding::Shift_JIS, ZUM.detect(text)
    [nil, 42, :sym, ["x"]].each do |bad|
      assert_raises(TypeError, bad.inspect) { ZUM.convert(bad, to: :euc) }
      assert_raises(TypeError, bad.inspect) { ZUM.detect(bad) }
    end

    source = "\x88\x9F".b.freeze
    result = ZUM.convert(source, to: :euc)
    assert_equal "\x88\x9F".b, source
    refute_same source, ZUM.convert(source, to: :sjis)
    refute result.frozen?
    assert_equal "", ZUM.convert("", to: :utf8)
    assert_equal Encoding::UTF_8, ZUM.convert("", to: :utf8).encoding
  end

  def test_detect
    rows = [
      ["\e$B0!\e(B", Encoding::ISO_2022_JP],
      [TEXT.encode("EUC-JP"), Encoding::EUC_JP],
      [TEXT.encode("Shift_JIS"), Encoding::Shift_JIS],
      [TEXT.encode("Shift_JIS").force_encoding("EUC-JP"), Encoding::Shift_JIS], # the tag plays no part
      ["plain ASCII\n", nil],
      ["", nil],
      ["\x00\x01binary".b, nil],
      ["\xB1".b, Encoding::Shift_JIS] # the half-width kana ｱ; in EUC-JP the first byte of a pair
    ]
    failures = rows.reject { |text, expected| ZUM.detect(text).equal?(expected) }
    assert_empty failures.map { |text, expected| "#{text.inspect}: #{ZUM.detect(text).inspect}, expected #{expected.inspect}" }
  end

  def test_module_function_forms
    host = Class.new { include ZUM }.new
    assert_equal "亜".encode("EUC-JP"), host.__send__(:convert, "\x88\x9F".b, to: :euc)
    assert_equal Encoding::Shift_JIS, host.__send__(:detect, "\x88\x9F".b)
  end

  # The names that sig/zum.rbs leaves out: public methods of ZUM and
  # ZUM::CLI, and constants of ZUM. Run apart, so the suite's other
  # definitions cannot meet the RBS parser.
  SIGNATURE_GAPS = <<~'RUBY'.freeze
    require "rbs"
    require "zum/cli"
    loader = RBS::EnvironmentLoader.new
    loader.add(path: Pathname("sig"))
    env = RBS::Environment.from_loader(loader).resolve_type_names
    builder = RBS::DefinitionBuilder.new(env: env)
    zum = RBS::TypeName.new(name: :ZUM, namespace: RBS::Namespace.root)
    cli = RBS::TypeName.new(name: :CLI, namespace: RBS::Namespace.parse("::ZUM"))
    declared = (env.constant_decls.keys + env.class_decls.keys).map(&:name)
    gaps = ZUM.singleton_methods(false) - builder.build_singleton(zum).methods.keys
    gaps += ZUM::CLI.public_instance_methods(false) - builder.build_instance(cli).methods.keys
    gaps += ZUM.constants - declared
    puts gaps.inspect
  RUBY

  def test_signatures
    out, status = Open3.capture2e(RbConfig.ruby, "-e", 'load Gem.bin_path("rbs", "rbs")', "--", "-I", "sig",
                                  "validate", chdir: ROOT)
    assert status.success?, out.lines.last(5).join

    out, status = Open3.capture2e(RbConfig.ruby, "-Ilib", "-e", SIGNATURE_GAPS, chdir: ROOT)
    assert status.success?, out
    assert_equal "[]\n", out, "public names without a signature"
  end

  # Every public class, module, constant and method of the Ruby files has
  # its RDoc comment.
  def test_documentation_coverage
    out, status = Open3.capture2e(RbConfig.ruby, "-S", "rdoc", "--coverage-report", "--quiet", "lib",
                                  chdir: ROOT)
    assert status.success?, out
    assert_match(/100(\.0+)?% documented/, out, out)
  end
end
