# Reference data for the checks against independent converters: the JIS X 0208
# table as glibc iconv maps it, and a corpus of real Japanese text (the SKK
# dictionary of Debian's skkdic) in EUC-JP, Shift_JIS and ISO-2022-JP, every
# form made by iconv. Nothing here is produced by ZUM.
#
# The corpus is cached under test/corpus/ (git-ignored) and rebuilt when its
# source or this file's format changes. `rake corpus` builds it ahead of the
# tests; the tests build it on first use otherwise.
require "open3"
require "json"
require "fileutils"

module ZumCorpus
  ROOT = File.expand_path("../../..", __dir__)
  DIR = File.join(ROOT, "test", "corpus")
  FORMAT = 1

  # Real text in EUC-JP, with the Debian package that ships it.
  SOURCES = [
    { package: "skkdic", path: "/usr/share/skk/SKK-JISYO.L" },
  ].freeze

  # Corpus forms: key => [iconv name, cache file].
  FORMS = {
    euc: ["EUC-JP", "euc-jp.txt"],
    sjis: ["SHIFT_JIS", "shift_jis.txt"],
    jis: ["ISO-2022-JP", "iso-2022-jp.txt"],
  }.freeze

  # Raised when a reference tool or a source text is missing; tests skip on it.
  class Unavailable < StandardError; end

  # One JIS X 0208 character in each code, as iconv writes it.
  Char = Struct.new(:euc, :sjis, :jis, :utf8) do
    def row_cell
      format("%02X%02X", euc.getbyte(0) & 0x7F, euc.getbyte(1) & 0x7F)
    end
  end

  module_function

  # Runs glibc iconv over bytes. With discard, unconvertible characters are
  # dropped (iconv -c) instead of ending the conversion.
  def iconv(from, to, bytes, discard: false)
    args = ["iconv", *(discard ? ["-c"] : []), "-f", from, "-t", to]
    out, err, status = Open3.capture3(*args, stdin_data: bytes.b, binmode: true)
    ok = status.success? || (discard && status.exitstatus == 1)
    raise "#{args.join(" ")} failed: #{err.strip}" unless ok
    out.b
  rescue Errno::ENOENT
    raise Unavailable, "glibc iconv is missing (Debian package libc-bin)"
  end

  # Every row/cell 0x21-0x7E that glibc's EUC-JP converter maps, in row/cell
  # order, with the Shift_JIS and ISO-2022-JP forms iconv makes from the
  # EUC-JP form. Each character is one line of the iconv input, so a
  # character iconv cannot map leaves an empty line behind.
  def jisx0208
    @jisx0208 ||= begin
      all = (0xA1..0xFE).flat_map { |r| (0xA1..0xFE).map { |c| [r, c].pack("C2") } }
      utf8 = iconv("EUC-JP", "UTF-8", all.map { |e| e + "\n" }.join, discard: true).split("\n", -1)
      euc = all.each_index.reject { |i| utf8[i].empty? }.map { |i| all[i] }
      text = euc.map { |e| e + "\n" }.join
      forms = {
        utf8: iconv("EUC-JP", "UTF-8", text),
        sjis: iconv("EUC-JP", "SHIFT_JIS", text),
        jis: iconv("EUC-JP", "ISO-2022-JP", text),
      }.transform_values { |t| t.split("\n") }
      back = iconv("UTF-8", "EUC-JP", forms[:utf8].map { |u| u + "\n" }.join).split("\n")
      raise "iconv EUC-JP <-> UTF-8 is not lossless on JIS X 0208" unless back == euc
      euc.each_index.map { |i| Char.new(euc[i], forms[:sjis][i], forms[:jis][i], forms[:utf8][i]) }.freeze
    end
  end

  # 0xA1A1..0xFEFE => true for the pairs iconv maps.
  def mapped_pairs
    @mapped_pairs ||= jisx0208.to_h { |c| [c.euc, true] }.freeze
  end

  PLAIN_LINE = /\A(?:[\t\x20-\x7E]|[\xA1-\xFE][\xA1-\xFE])*\z/n

  # A line of ASCII (printable and TAB) and JIS X 0208 characters that iconv
  # maps: no half-width kana, no JIS X 0212, no control bytes.
  def plain_jisx0208?(line)
    return false unless PLAIN_LINE.match?(line)
    line.scan(/[\xA1-\xFE]{2}/n).all? { |pair| mapped_pairs[pair] }
  end

  def manifest_path = File.join(DIR, "manifest.json")

  def source_stamp
    SOURCES.map { |s| { "path" => s[:path], "size" => File.size(s[:path]), "mtime" => File.mtime(s[:path]).to_i } }
  end

  def missing_sources
    SOURCES.reject { |s| File.readable?(s[:path]) }
  end

  def unavailable_reason
    missing = missing_sources
    return nil if missing.empty?
    "corpus text missing: #{missing.map { |s| "#{s[:path]} (Debian package #{s[:package]})" }.join(", ")}; " \
      "bin/setup --test installs the packages listed in config/debian-packages-test"
  end

  def fresh?
    return false unless File.exist?(manifest_path)
    m = JSON.parse(File.read(manifest_path))
    m["format"] == FORMAT && m["sources"] == source_stamp &&
      FORMS.each_value.all? { |_, file| File.exist?(File.join(DIR, file)) }
  rescue JSON::ParserError
    false
  end

  # Builds the cache unless it is fresh; returns the manifest (line and byte
  # counts). Raises Unavailable when the source text or iconv is missing.
  def build(force: false)
    reason = unavailable_reason
    raise Unavailable, reason if reason
    return JSON.parse(File.read(manifest_path)) if !force && fresh?

    lines = SOURCES.flat_map { |s| File.binread(s[:path]).split("\n") }
    total = lines.size
    kept = lines.select { |l| plain_jisx0208?(l) }
    # Keep only the lines that come back unchanged from UTF-8, Shift_JIS and
    # ISO-2022-JP, all through iconv.
    text = kept.map { |l| l + "\n" }.join
    forms = { euc: text }
    %i[sjis jis].each { |k| forms[k] = iconv("EUC-JP", FORMS[k][0], text) }
    utf8 = iconv("EUC-JP", "UTF-8", text)
    backs = [iconv("UTF-8", "EUC-JP", utf8), iconv("SHIFT_JIS", "EUC-JP", forms[:sjis]),
             iconv("ISO-2022-JP", "EUC-JP", forms[:jis])].map { |t| t.split("\n", -1) }
    lossless = kept.each_index.select { |i| backs.all? { |b| b[i] == kept[i] } }
    if lossless.size != kept.size
      kept = lossless.map { |i| kept[i] }
      text = kept.map { |l| l + "\n" }.join
      forms = { euc: text }
      %i[sjis jis].each { |k| forms[k] = iconv("EUC-JP", FORMS[k][0], text) }
    end
    counts = forms.transform_values { |t| t.count("\n") }
    raise "iconv changed the line count: #{counts}" unless counts.values.uniq == [kept.size]

    FileUtils.mkdir_p(DIR)
    FORMS.each { |k, (_, file)| File.binwrite(File.join(DIR, file), forms[k]) }
    manifest = {
      "format" => FORMAT, "sources" => source_stamp, "source_lines" => total,
      "lines" => kept.size, "bytes" => forms.to_h { |k, t| [k.to_s, t.bytesize] },
      "characters" => kept.sum { |l| l.bytesize - l.scan(/[\xA1-\xFE]{2}/n).size },
    }
    File.write(manifest_path, JSON.pretty_generate(manifest) + "\n")
    manifest
  end

  # The corpus forms as binary strings, built on first use.
  def texts
    @texts ||= begin
      build
      FORMS.to_h { |k, (_, file)| [k, File.binread(File.join(DIR, file)).freeze] }.freeze
    end
  end

  # Text that points at the first difference of two outputs: offset, line
  # number and the bytes of that line in both, in hex.
  # With the input given, its line of that number is shown too.
  def first_difference(expected, actual, input: nil, context: 24)
    limit = [expected.bytesize, actual.bytesize].min
    at = 0
    at += 4096 while at + 4096 <= limit && expected.byteslice(at, 4096) == actual.byteslice(at, 4096)
    at += 1 while at < limit && expected.getbyte(at) == actual.getbyte(at)
    line_no = expected.byteslice(0, at).count("\n") + 1
    start = (expected.byteslice(0, at).rindex("\n") || -1) + 1
    from = [start, at - 8].max
    hex = ->(s) { s.to_s.unpack1("H*").scan(/../).join(" ") }
    "first difference at byte #{at}, line #{line_no} (line starts at byte #{start}):\n" \
      "  expected #{hex[expected.byteslice(from, context)]}\n" \
      "  actual   #{hex[actual.byteslice(from, context)]}\n" \
      "  lengths: expected #{expected.bytesize}, actual #{actual.bytesize}" +
      (input ? "\n  input line #{line_no}: #{hex[input.lines[line_no - 1].to_s.byteslice(0, 48)]}" : "")
  end
end
