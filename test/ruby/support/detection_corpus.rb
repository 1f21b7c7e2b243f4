# Whole real files for the checks of code detection, each in the code it was
# written in and in the other codes as glibc iconv writes them: the Japanese
# manual pages (Debian package manpages-ja, UTF-8), the EDICT dictionaries
# (edict: edict and compdic, EUC-JP with JIS X 0212) and the SKK dictionary
# (skkdic, EUC-JP). Nothing here is produced by ZUM.
#
# iconv runs once per source and code over all the files of that source
# joined by a separator line, with -c, so a character the code cannot hold is
# left out of that form of the file instead of ending the run: each form is
# text that the code reads.
require "open3"
require "zlib"

module DetectionCorpus
  MAN_DIR = "/usr/share/man/ja"

  # [name, Debian package, code of the files, how to list them]
  SOURCES = [
    ["manual pages", "manpages-ja", :utf8, -> { Dir.glob("#{MAN_DIR}/**/*.gz").reject { |p| File.symlink?(p) }.sort }],
    ["edict", "edict", :euc, -> { %w[/usr/share/edict/edict /usr/share/edict/compdic] }],
    ["SKK", "skkdic", :euc, -> { %w[/usr/share/skk/SKK-JISYO.L] }],
  ].freeze

  # Codes of the forms, by the name iconv knows them under.
  ICONV_NAMES = { utf8: "UTF-8", euc: "EUC-JP", sjis: "SHIFT_JIS", jis: "ISO-2022-JP" }.freeze

  # An ASCII line that no file holds, so iconv keeps it and the split finds it.
  SEPARATOR = "\n\x0C--zum detection corpus file boundary--\x0C\n".b

  # A source that is not installed, with the package that brings it.
  class Unavailable < StandardError; end

  # One file in one code.
  Sample = Struct.new(:source, :path, :code, :bytes)

  module_function

  def missing
    SOURCES.select { |_, _, _, list| list.call.empty? || !list.call.all? { |p| File.readable?(p) } }
           .map { |name, package, _, _| "#{name} (Debian package #{package})" }
  end

  def read(path)
    data = File.binread(path)
    path.end_with?(".gz") ? Zlib.gunzip(data).b : data
  end

  def iconv(from, to, bytes)
    out, err, status = Open3.capture3("iconv", "-c", "-f", ICONV_NAMES.fetch(from), "-t", ICONV_NAMES.fetch(to),
                                      stdin_data: bytes, binmode: true)
    # -c ends with status 1 when it left characters out; anything else is a failure.
    raise "iconv #{from} -> #{to}: #{err.strip}" unless status.success? || status.exitstatus == 1

    out.b
  rescue Errno::ENOENT
    raise Unavailable, "glibc iconv is missing (Debian package libc-bin)"
  end

  # Every file of every installed source in every code, as Samples. Files
  # whose text is plain ASCII are left out: no code is right for them.
  def samples
    gone = missing
    raise Unavailable, "not installed: #{gone.join(", ")}; bin/setup installs config/debian-packages" unless gone.empty?

    @samples ||= SOURCES.flat_map do |name, _, code, list|
      paths = list.call
      originals = paths.map { |p| read(p) }
      keep = originals.each_index.reject { |i| originals[i].ascii_only? }
      joined = keep.map { |i| originals[i] }.join(SEPARATOR)
      ICONV_NAMES.keys.flat_map do |to|
        parts = to == code ? keep.map { |i| originals[i] } : iconv(code, to, joined).split(SEPARATOR, -1)
        raise "#{name}: iconv to #{to} lost a file boundary" unless parts.size == keep.size

        keep.each_index.map { |k| Sample.new(name, paths[keep[k]], to, parts[k].freeze) }
      end
    end.freeze
  end
end
