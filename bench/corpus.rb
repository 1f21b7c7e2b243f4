# Builds the benchmark corpus on demand and caches it under bench/cache/.
#
#   ruby bench/corpus.rb [--force]      # prints the manifest
#   require_relative "corpus"; BenchCorpus.ensure!  # => manifest Hash
#
# The mixed text is the Japanese manual pages of Debian's manpages-ja, read in
# file-name order, one line at a time. A line is kept only when
#   - it is valid UTF-8 without control bytes other than TAB and without
#     half-width kana (U+FF61..U+FF9F),
#   - glibc iconv takes it UTF-8 -> EUC-JP -> UTF-8 unchanged, and its EUC-JP
#     bytes are ASCII or two-byte JIS X 0208 characters only (no SS2/SS3),
#   - iconv takes its EUC-JP form to SHIFT_JIS and to ISO-2022-JP and back
#     unchanged, and String#encode converts it to Shift_JIS and ISO-2022-JP.
# Lines are taken until the EUC-JP text reaches TARGET_BYTES; it is then
# converted to Shift_JIS and ISO-2022-JP with iconv(1). The ASCII text has the
# same size as the EUC-JP one and comes from the English manual pages (lines of
# printable ASCII and TAB only).
#
# The UTF-8 text is the EUC-JP one through String#encode. The CP932
# (Windows-31J) text is the Shift_JIS one with a NEC or IBM extension
# character (CP932_EXTRAS, in turn) put before the line end of every
# CP932_EVERY-th line, through String#encode; its UTF-8 form is String#encode's
# reading of it as Windows-31J (where the wave-dash family are the full-width
# forms).
#
# Also written: a 60-byte mixed line and a text of about 1 KB in every code,
# for the per-call figures (the CP932 line has its first kanji replaced by an
# extension character, so it keeps its 60 bytes).
require "json"
require "zlib"
require "open3"
require "fileutils"
require "digest"

module BenchCorpus
  VERSION = 2 # bump when the selection rules change: the cache is rebuilt
  DIR = File.expand_path("cache", __dir__)
  MANIFEST = File.join(DIR, "corpus.json")
  TARGET_BYTES = 6_000_000
  JA_MAN = "/usr/share/man/ja"
  EN_MAN = "/usr/share/man"
  CODES = %w[euc sjis jis].freeze
  ICONV_NAME = { "euc" => "EUC-JP", "sjis" => "SHIFT_JIS", "jis" => "ISO-2022-JP" }.freeze
  RUBY_NAME = { "euc" => "EUC-JP", "sjis" => "Shift_JIS", "jis" => "ISO-2022-JP" }.freeze
  # NEC row 13, NEC-selected and IBM extensions that have one code in CP932
  # (none of the NEC row-13 symbols that JIS X 0208 also holds).
  CP932_EXTRAS = "①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩ㍉㌔㌢㍍㌘㌧㌃㌶㍑㍗㌍㌦㌣㌫㍊㌻" \
                 "㎜㎝㎞㎎㎏㏄㎡㍻〝〟№㏍℡㊤㊥㊦㊧㊨㈱㈲㈹㍾㍽㍼ⅰⅱⅲⅳⅴⅵⅶⅷⅸⅹ￤＇＂纊褜鍈銈蓜俉炻昱棈鋹" \
                 "曻彅丨仡仼伀伃伹佖侒侊侚侔俍偀倢俿倞偆偰偂傔僴僘兊兤冝冾凬刕劜劦勀勛匀匇匤卲厓厲叝﨎咜" \
                 "咊咩哿喆坙坥垬埈埇﨏增墲夋奓奛奝奣妤妺孖寀甯寘寬尞岦岺峵崧嵓﨑嵂嵭嶸嶹巐弡弴彧德".chars.freeze
  CP932_EVERY = 8

  module_function

  def path(name) = File.join(DIR, name)

  # Returns the manifest, building the corpus first when it is missing or stale.
  def ensure!(force: false)
    unless force
      m = (JSON.parse(File.read(MANIFEST)) rescue nil)
      if m && m["version"] == VERSION && m["files"].values.all? { |f| File.exist?(path(f)) }
        return m
      end
    end
    build
  end

  def build
    FileUtils.mkdir_p(DIR)
    abort "bench/corpus.rb: #{JA_MAN} missing (Debian package manpages-ja)" unless Dir.exist?(JA_MAN)
    ja_files = Dir.glob(File.join(JA_MAN, "**", "*")).select { |f| File.file?(f) }.sort
    cand = []
    ja_files.each do |f|
      read_man(f).each_line do |l|
        l << "\n" unless l.end_with?("\n")
        next unless l.valid_encoding?
        next if l.match?(/[\x00-\x08\x0b-\x1f\x7f\u0080-\u009f\uff61-\uff9f]/)
        cand << l
      end
    end
    cand_utf8 = cand.join

    # UTF-8 -> EUC-JP -> UTF-8 with iconv, line by line (-c drops what it
    # cannot convert, so the line count is kept and a changed line shows it).
    euc_all = iconv(cand_utf8.b, "UTF-8", "EUC-JP", lossy: true)
    back = iconv(euc_all, "EUC-JP", "UTF-8", lossy: true).force_encoding("UTF-8")
    euc_lines = euc_all.lines
    back_lines = back.lines
    raise "line count changed in iconv round trip" unless euc_lines.size == cand.size && back_lines.size == cand.size

    jis0208 = /\A(?:[\x09\x0a\x20-\x7e]|[\xa1-\xfe][\xa1-\xfe])*\z/n
    kept = []
    cand.each_with_index do |u, i|
      e = euc_lines[i].b
      next unless back_lines[i] == u && e.match?(jis0208)
      kept << e
    end

    # EUC-JP -> SHIFT_JIS / ISO-2022-JP -> EUC-JP with iconv, and String#encode.
    kept_text = kept.join
    %w[sjis jis].each do |c|
      there = iconv(kept_text, "EUC-JP", ICONV_NAME[c], lossy: true)
      again = iconv(there, ICONV_NAME[c], "EUC-JP", lossy: true).lines
      raise "line count changed (#{c})" unless again.size == kept.size
      kept = kept.each_with_index.select { |e, i| again[i].b == e }.map(&:first)
      kept_text = kept.join
      again = nil
    end
    kept.select! do |e|
      s = e.dup.force_encoding("EUC-JP")
      s.encode("Shift_JIS") && s.encode("ISO-2022-JP")
    rescue EncodingError
      false
    end

    text = +"".b
    kept.each do |e|
      break if text.bytesize >= TARGET_BYTES
      text << e
    end
    raise "only #{text.bytesize} bytes of Japanese text found" if text.bytesize < TARGET_BYTES * 0.9

    files = {}
    File.binwrite(path(files["euc"] = "corpus.euc"), text)
    conv = {}
    %w[sjis jis].each do |c|
      conv[c] = iconv(text, "EUC-JP", ICONV_NAME[c])
      raise "#{c} round trip differs" unless iconv(conv[c], ICONV_NAME[c], "EUC-JP") == text
      File.binwrite(path(files[c] = "corpus.#{c}"), conv[c])
    end
    File.binwrite(path(files["utf8"] = "corpus.utf8"), utf8(text))
    cp932 = cp932_text(conv["sjis"])
    File.binwrite(path(files["cp932"] = "corpus.cp932"), cp932)
    File.binwrite(path(files["cp932.utf8"] = "corpus.cp932.utf8"), cp932_utf8(cp932))
    ascii = ascii_text(text.bytesize)
    File.binwrite(path(files["ascii"] = "corpus.ascii"), ascii)

    # Per-call samples: the first 60-byte line holding both ASCII and kanji, and
    # the whole lines from the 1000th line on that make up to 1024 bytes.
    line60 = text.each_line.find { |l| l.bytesize == 60 && l.match?(/[\x21-\x7e]{4}/n) && l.match?(/[\xa1-\xfe]{8}/n) }
    raise "no 60-byte mixed line" unless line60
    lines = text.lines
    k1 = +"".b
    lines.drop(1000).each { |l| break if k1.bytesize + l.bytesize > 1024; k1 << l }
    a1 = ascii.byteslice(0, 1024)
    { "line60" => line60, "text1k" => k1 }.each do |name, euc|
      File.binwrite(path(files["#{name}.euc"] = "#{name}.euc"), euc)
      %w[sjis jis].each do |c|
        File.binwrite(path(files["#{name}.#{c}"] = "#{name}.#{c}"), iconv(euc, "EUC-JP", ICONV_NAME[c]))
      end
      File.binwrite(path(files["#{name}.utf8"] = "#{name}.utf8"), utf8(euc))
      sjis = iconv(euc, "EUC-JP", "SHIFT_JIS")
      cp = name == "line60" ? cp932_first_kanji(sjis) : cp932_text(sjis)
      File.binwrite(path(files["#{name}.cp932"] = "#{name}.cp932"), cp)
      File.binwrite(path(files["#{name}.cp932.utf8"] = "#{name}.cp932.utf8"), cp932_utf8(cp))
    end
    File.binwrite(path(files["line60.ascii"] = "line60.ascii"), ascii.each_line.find { |l| l.bytesize == 60 } || ascii.byteslice(0, 59) + "\n")
    File.binwrite(path(files["text1k.ascii"] = "text1k.ascii"), a1)

    manifest = {
      "version" => VERSION,
      "source" => "#{JA_MAN} (#{ja_files.size} files, #{pkg_version('manpages-ja')}); ASCII: #{EN_MAN}/man*",
      "bytes" => text.bytesize,
      "lines" => text.count("\n"),
      "ascii_fraction" => (text.count("\x00-\x7f".b).fdiv(text.bytesize)).round(4),
      "lines_kept" => kept.size,
      "lines_candidate" => cand.size,
      "sizes" => files.transform_values { |f| File.size(path(f)) },
      "sha256" => files.transform_values { |f| Digest::SHA256.file(path(f)).hexdigest[0, 16] },
      "files" => files,
    }
    File.write(MANIFEST, JSON.pretty_generate(manifest) + "\n")
    manifest
  end

  # The corpus's text in three mixes, each about 6 MB, as UTF-8 Strings:
  #   mixed        the corpus itself (manual pages, 43% ASCII bytes)
  #   kanji-heavy  its lines of which at least 70% of the bytes are not ASCII
  #   ASCII-heavy  the English manual-page text with one Japanese line of the
  #                corpus after every 20 lines
  def mixes
    manifest = ensure!
    read = ->(name) { File.binread(path(manifest.fetch("files").fetch(name))) }
    utf8 = read.("utf8").force_encoding(Encoding::UTF_8)
    kanji = utf8.each_line.select { |l| l.bytes.count { |b| b >= 0x80 } >= 0.7 * l.bytesize }.join
    kanji *= (6_000_000 / kanji.bytesize) + 1 while kanji.bytesize < 6_000_000
    japanese = utf8.each_line.reject(&:ascii_only?)
    ascii = read.("ascii").force_encoding(Encoding::UTF_8)
    ascii_heavy = +""
    ascii.each_line.with_index do |l, i|
      ascii_heavy << l
      ascii_heavy << japanese[(i / 20) % japanese.size] if (i % 20) == 19
    end
    { "mixed" => utf8, "kanji-heavy" => kanji, "ASCII-heavy" => ascii_heavy }
  end

  # The mixes written as files, DIR/mix.NAME.{euc,sjis,jis,utf8} (through
  # String#encode), for the programs that read them; returns NAME => the
  # path without the code.
  def mix_files
    mixes.to_h do |name, text|
      prefix = path("mix.#{name}")
      { "euc" => "EUC-JP", "sjis" => "Shift_JIS", "jis" => "ISO-2022-JP", "utf8" => "UTF-8" }.each do |code, enc|
        file = "#{prefix}.#{code}"
        bytes = text.encode(enc).b
        File.binwrite(file, bytes) unless File.exist?(file) && File.binread(file) == bytes
      end
      [name, prefix]
    end
  end

  def utf8(euc) = euc.dup.force_encoding("EUC-JP").encode("UTF-8").b

  def cp932_utf8(cp932) = cp932.dup.force_encoding("Windows-31J").encode("UTF-8").b

  # The Shift_JIS text with an extension character before the end of every
  # CP932_EVERY-th line.
  def cp932_text(sjis)
    out = +"".b
    sjis.each_line.with_index do |l, i|
      if (i % CP932_EVERY) == CP932_EVERY - 1
        x = CP932_EXTRAS[(i / CP932_EVERY) % CP932_EXTRAS.size].encode("Windows-31J").b
        l = l.end_with?("\n") ? l.byteslice(0, l.bytesize - 1) + x + "\n" : l + x
      end
      out << l
    end
    out
  end

  def cp932_first_kanji(sjis)
    s = sjis.dup.force_encoding("Windows-31J").encode("UTF-8")
    s.sub(/[^\x00-\x7f]/) { CP932_EXTRAS.first }.encode("Windows-31J").b
  end

  def read_man(f)
    data = f.end_with?(".gz") ? Zlib::GzipReader.open(f, &:read) : File.binread(f)
    data.force_encoding("UTF-8")
  end

  def ascii_text(size)
    out = +"".b
    Dir.glob(File.join(EN_MAN, "man[1-8]", "*.gz")).sort.each do |f|
      Zlib::GzipReader.open(f, &:read).b.each_line do |l|
        next unless l.match?(/\A[\x09\x20-\x7e]*\n\z/n)
        out << l
        return out.byteslice(0, size - 1) << "\n" if out.bytesize >= size
      end
    end
    raise "only #{out.bytesize} bytes of ASCII text found"
  end

  def iconv(bytes, from, to, lossy: false)
    args = ["iconv", *(lossy ? ["-c"] : []), "-f", from, "-t", to]
    out, err, st = Open3.capture3(*args, stdin_data: bytes, binmode: true)
    # -c makes iconv exit 1 when it dropped characters: that is expected there.
    raise "#{args.join(' ')} failed: #{err}" unless st.success? || (lossy && st.exitstatus == 1)
    out.b
  end

  def pkg_version(pkg)
    v, = Open3.capture2("dpkg-query", "-W", "-f=${Version}", pkg)
    "#{pkg} #{v}"
  rescue StandardError
    pkg
  end

  # A text of at most n bytes, whole lines, with the mix of the source: the
  # source repeated when n is larger, otherwise lines picked evenly across it
  # (a line is taken whenever the text so far is not ahead of n/size of
  # the source read before that line).
  def scale_to(src, n)
    if n >= src.bytesize
      reps = (n + src.bytesize - 1) / src.bytesize
      big = src * reps
      return big.byteslice(0, cut_at_line(big, n))
    end
    out = +"".b
    seen = 0
    src.each_line do |l|
      take = out.bytesize * src.bytesize <= seen * n # decided before the line's own length counts
      seen += l.bytesize
      out << l if take && out.bytesize + l.bytesize <= n
    end
    out
  end

  def cut_at_line(s, n)
    return s.bytesize if n >= s.bytesize
    i = s.rindex("\n", n - 1)
    i ? i + 1 : n
  end
end

if $PROGRAM_NAME == __FILE__
  puts JSON.pretty_generate(BenchCorpus.ensure!(force: ARGV.include?("--force")))
end
