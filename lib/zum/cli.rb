# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
# Only the native core: the Ruby API of lib/zum.rb is not needed here, and
# not loading it shortens every start of the command.
require_relative "version"
require "zum/zum"

module ZUM
  # The +zum+ command: converts files or standard input with the option
  # letters of ZUM.zum and writes the result to standard output, a file, or
  # back into the files.
  #
  # Every argument that starts with a single '-' belongs to the option string
  # and is passed to ZUM.zum unchanged (<tt>zum -s notes.txt</tt>,
  # <tt>zum -Z1 -f72 -e</tt>); the command's own options are long ones. A file
  # is read whole and converted in one call: escape state, MIME encoded-words
  # and characters held back until the input code is decided can span the
  # whole input, so it is not cut into pieces.
  #
  #   exit ZUM::CLI.new.run(ARGV)
  class CLI
    include Native

    # The one-line summary printed with usage errors.
    USAGE = "Usage: zum [-LETTERS... | --to=CODE [--from=CODE] [--replace[=TEXT]]] [--guess] " \
            "[--output FILE | --in-place [--force]] [--] [FILE...]".freeze

    # The command's own options. One that only prints may be shortened to any
    # prefix that names only it.
    LONG_OPTIONS = %w[guess output in-place force to from replace mime-encode list help version].freeze

    # Charsets that --mime-encode takes, by name.
    MIME_CHARSETS = { "jis" => :jis, "iso2022jp" => :jis, "utf8" => :utf8 }.freeze

    # The long options that write files: never taken from a prefix.
    SPELLED_IN_FULL = %w[output in-place force].freeze

    # Names that --guess prints for the results of ZUM.guess.
    GUESS_NAMES = { JIS => "JIS", EUC => "EUC", SJIS => "SJIS", BINARY => "BINARY", UNKNOWN => "UNKNOWN" }.freeze

    # One line for each letter of the option string, as --help lists them.
    LETTERS = [
      ["-j", "JIS output (ISO-2022-JP escapes); the default"],
      ["-e", "EUC-JP output"],
      ["-s", "Shift_JIS output"],
      ["-n, -M", "JIS output, as -j"],
      ["-E, -J", "input is JIS or EUC-JP (no detection)"],
      ["-S", "input is Shift_JIS (no detection); half-width kana composed"],
      ["-l", "input is ISO-8859-1 (JIS output only, not with -x)"],
      ["-X", "compose half-width kana into full-width characters"],
      ["-x", "keep half-width kana half-width"],
      ["-m0", "leave MIME encoded-words (=?charset?B?...?=) undecoded"],
      ["-m", "decode MIME encoded-words; the default"],
      ["-mB, -mQ", "decode the whole input as base64 / quoted-printable"],
      ["-Z", "narrow full-width letters, digits and symbols to ASCII"],
      ["-Z1", "as -Z, and the ideographic space to one space"],
      ["-Z2", "as -Z, and the ideographic space to two spaces"],
      ["-f[N]", "fold lines to N columns (1-8191, otherwise 60)"],
      ["-r", "ROT13 on ASCII letters, ROT47 on JIS X 0208 characters"],
      ["-c", "write CR before every LF"],
      ["-d", "drop every CR"],
      ["-B", "repair JIS text whose ESC bytes were lost"],
      ["-B1", "as -B, and an unknown escape final still designates a set"],
      ["-B2", "as -B, and every LF returns to ASCII"],
      ["-oB, -oJ, -oH", "final of the JIS escape back to ASCII (default B)"],
      ["-iB, -i@", "final of the JIS escape to JIS X 0208 (default B)"],
      ["-b, -t, -u", "accepted, no effect"]
    ].freeze

    # What may follow the '-' of a letter argument: the letters ZUM.zum
    # knows, each with the argument it takes. Anything else is a usage error,
    # so that a mistyped -h or -v is not quietly taken for a conversion.
    LETTER = /[bcdejlnrstuxEJMSX]|f(?:\s*[-+]?\d+)?|i[B@]?|m[BQ0]?|o[BJH]?|[BZ]\d?/.freeze

    # One argument of letters, such as -eZ1f72.
    LETTER_RUN = /\A(?:#{LETTER})+\z/.freeze

    # Short names of the codes for --to and --from, beside the names of the
    # encodings (ZUM::ENCODING_CODES).
    CODE_ALIASES = { "jis" => :jis, "euc" => :euc, "sjis" => :sjis, "utf8" => :utf8 }.freeze

    # Encoding names that stand for whatever the machine's setting is, and so
    # name no code of their own.
    DYNAMIC_NAMES = %w[locale external filesystem internal].freeze

    # A failure that ends the run with exit status 2 after the usage line.
    class UsageError < StandardError; end

    # Writing the output failed: the run ends at once with exit status 1.
    class WriteError < StandardError; end

    # The outputs being written, which an interrupt must abort (the exit
    # that follows runs no finalizer).
    @outputs = []

    class << self
      # Registers +output+ as being written; returns it.
      def in_progress(output)
        @outputs.reject! { |o| o.equal?(output) }
        @outputs << output
        output
      end

      # Leaves every output being written as it was: its temporary file and
      # private folder removed. For the handler of Ctrl-C.
      def abort_outputs
        @outputs.each(&:abort)
        @outputs.clear
      end
    end

    # A command that reads standard input from +stdin+ and writes its output
    # and its messages to +stdout+ and +stderr+.
    def initialize(stdin: $stdin, stdout: $stdout, stderr: $stderr)
      @stdin = stdin
      @stdout = stdout
      @stderr = stderr
      @status = 0
    end

    # Runs the command with the arguments +argv+ and returns the exit status:
    # 0 on success, 1 when a file could not be read, converted or written
    # (the other files are still converted), 2 for a usage error, 141 when
    # the output is a closed pipe.
    def run(argv)
      parse(argv)
      if @text
        emit(@text)
      elsif @in_place
        @files.each { |name| rewrite(name) }
      elsif @output
        write_output
      else
        @files.each { |name| convert(name) }
      end
      flush_stdout
      @status
    rescue UsageError => e
      @stderr.write("zum: ".b << e.message.b << "\n" << USAGE << "\nTry 'zum --help' for more information.\n")
      2
    rescue Errno::EPIPE
      141
    rescue WriteError => e
      @stderr.write("zum: write error: #{e.message}\n")
      1
    end

    # The text that --help prints.
    def help
      width = LETTERS.map { |l, _| l.size }.max + 1
      letters = LETTERS.map { |l, text| "  #{l.ljust(width)} #{text}" }
      <<~HELP
        #{USAGE}

        Converts Japanese text between JIS (ISO-2022-JP), EUC-JP and Shift_JIS.
        Each FILE, or standard input when there is none or for '-', is converted
        and written to standard output. The input code is detected unless a
        letter names it; without one, a file that is valid non-ASCII UTF-8 is
        read as UTF-8 (a character outside JIS X 0208 is then an error; --to
        keeps it). Every argument that starts with one '-' is part of the
        option string (letters may be joined: -eZ1f72); the last letter wins.

        Option letters:
        #{letters.join("\n")}

        Long options:
          --guess          print each FILE's name and its guessed code
                           (JIS, EUC, SJIS, UTF8, BINARY or UNKNOWN) instead of converting
          --output=OUT     write to OUT instead of standard output, only once every
                           input has converted (OUT is left alone otherwise); a
                           symbolic link is followed to the file it names, a
                           dangling one or a loop is an error
          --in-place       rewrite each FILE with its conversion, keeping its owner,
                           mode, ACLs, attributes and flags; unchanged when the
                           conversion is identical; a file that looks binary or
                           has other hard links is skipped
          --force          with --in-place, convert files that look binary too;
                           with --in-place or --output, replace a file that has
                           other hard links (they keep the old text)
          --to=CODE        convert to CODE through ZUM.convert instead of the
                           letters (UTF-8, SHIFT_JIS, WINDOWS-31J, EUC-JP,
                           ISO-2022-JP, ... or utf8, sjis, euc, jis; zum --list)
          --from=CODE      with --to: the input is in CODE (detected otherwise)
          --replace[=TEXT] with --to: replace what cannot be converted (by TEXT)
                           instead of failing; without it such a file fails
                           and its destination is left alone
          --mime-encode[=jis|utf8]
                           write each line as a mail header field with RFC 2047
                           encoded-words (ISO-2022-JP or UTF-8), folded at 76
                           columns, instead of converting
          --list           print the codes --to and --from take, and exit
          -h, --help       print this help and exit
          -V, --version    print the version and exit
          --               end of options: later arguments are files

        --output and --in-place replace a file whole, through a new file made in
        its folder, so that folder must be writable. In a folder others can
        write, only your own links (or root's, in a folder root owns) are followed.

        Exit status: 0 on success, 1 if a file could not be read, converted or
        written, 2 for a usage error, 130 when interrupted, 141 when the output
        pipe was closed.
      HELP
    end

    private

    # ---- arguments

    def parse(argv)
      @letters = []
      @files = []
      only_files = false
      args = argv.map(&:b)
      while (arg = args.shift)
        if only_files || arg == "-" || !arg.start_with?("-")
          @files << arg
        elsif arg == "--"
          only_files = true
        elsif arg.start_with?("--")
          long_option(arg, args)
        else
          short_option(arg)
        end
        return if @text
      end
      check_modes
      @files << "-" if @files.empty?
      @options = @letters.join(" ")
    end

    def short_option(arg)
      case arg
      when "-h" then @text = help
      when "-V" then @text = version
      else
        letters = arg[1..]
        unless letters.match?(LETTER_RUN)
          bad = letters.gsub(LETTER, "")[0] || letters[0]
          raise UsageError, "unknown option letter '#{bad}' in #{arg}"
        end
        @letters << arg
      end
    end

    def long_option(arg, args)
      name, value = arg[2..].split("=", 2)
      option = long_option_name(arg, name)
      case option
      when "output" then return @output = option_value(option, value, args, "a file name")
      when "to" then return @to = code(option_value(option, value, args, "a code"))
      when "from" then return @from = code(option_value(option, value, args, "a code"))
      when "replace" then return @replace = value || true
      when "mime-encode" then return @mime_encode = mime_charset(value)
      end
      raise UsageError, "option --#{option} takes no argument" if value

      case option
      when "guess" then @guess = true
      when "in-place" then @in_place = true
      when "force" then @force = true
      when "list" then @text = code_list
      when "help" then @text = help
      when "version" then @text = version
      end
    end

    def mime_charset(value)
      MIME_CHARSETS.fetch((value || "jis").downcase.delete("-_")) do
        raise UsageError, "option --mime-encode takes jis or utf8, not #{value}"
      end
    end

    def option_value(option, value, args, what)
      value ||= args.shift
      raise UsageError, "option --#{option} needs #{what}" if value.nil? || value.empty?

      value
    end

    # The code named by a --to or --from argument, as ZUM.convert takes it.
    def code(name)
      load_api
      alias_code = CODE_ALIASES[name.downcase]
      return alias_code if alias_code

      encoding = Encoding.find(name.dup.force_encoding(Encoding::UTF_8))
      raise ArgumentError unless ENCODING_CODES.key?(encoding)

      encoding
    rescue ArgumentError
      raise UsageError, "unknown code: #{name} (zum --list names the codes)"
    end

    # What --list prints: each code --to and --from take, with its other names.
    def code_list
      load_api
      short = CODE_ENCODINGS.to_h { |sym, enc| [enc, sym] }
      ENCODING_CODES.keys.map do |enc|
        names = enc.names.reject { |n| DYNAMIC_NAMES.include?(n) || CODE_ALIASES.key?(n.downcase) }
        others = [short[enc]&.to_s, *names].compact.uniq - [enc.name]
        others.empty? ? "#{enc.name}\n" : "#{enc.name} (#{others.join(", ")})\n"
      end.join
    end

    # The Ruby API, loaded only for the options that convert through it.
    def load_api
      require "zum"
    end

    def long_option_name(arg, name)
      return name if LONG_OPTIONS.include?(name)

      matches = LONG_OPTIONS.select { |o| o.start_with?(name) }
      raise UsageError, "invalid option: #{arg}" if matches.empty?
      raise UsageError, "ambiguous option: #{arg} (#{matches.map { |m| "--#{m}" }.join(", ")})" if matches.size > 1
      raise UsageError, "option --#{matches[0]} must be spelled out, not #{arg}" if SPELLED_IN_FULL.include?(matches[0])

      matches[0]
    end

    def version
      "zum #{VERSION}\n"
    end

    def check_modes
      raise UsageError, "--force needs --in-place or --output" if @force && !@in_place && !@output
      raise UsageError, "--from needs --to" if @from && !@to
      raise UsageError, "--replace needs --to" if @replace && !@to
      raise UsageError, "option letters and --to exclude each other" if @to && !@letters.empty?
      return unless @in_place
      raise UsageError, "--in-place and --output exclude each other" if @output
      raise UsageError, "--in-place and --guess exclude each other" if @guess
      raise UsageError, "--in-place needs FILE arguments" if @files.empty? || @files.include?("-")
    end

    # ---- the three ways to run

    # Standard output: each result written as soon as it is made.
    def convert(name)
      result = produce(name) or return
      emit(result)
    end

    # --output: each result goes into OUT as it is made. A file (or a new
    # name) is replaced only once every input has converted, so an input
    # that fails leaves it as it was; a pipe or a device receives what was
    # converted before the failure, as standard output does.
    def write_output
      out = CLI.in_progress(open_output(@output, @force))
      replacing = out.replacing?
      @files.each do |name|
        result = produce(name)
        if result.nil? && replacing
          out&.abort
          out = nil
        elsif out && result
          out.write(result)
        end
      end
      return report(@output, "not written, as an input failed") unless out

      out.finish
    rescue Native::FileError => e
      out&.abort
      file_error(@output, e)
    end

    # --in-place: the path walked one folder at a time, the file read through
    # the folder it is in and written back through that same folder, so a
    # folder swapped meanwhile is never written to.
    def rewrite(name)
      folder_fd, base, fd = open_for_rewrite(name)
      File.open(fd, "rb") do |file|
        clean_folder(folder_fd)
        return report(name, "not a regular file") unless file.stat.file?
        return unless single_link?(name, file.stat)

        source = file.read
        return report(name, "looks binary, not converted (--force converts it)") if binary?(source)

        result = convert_source(name, source) or return
        replace(folder_fd, base, name, [result], file.fileno) unless result == source
      end
    rescue Native::FileError => e
      file_error(name, e)
    rescue SystemCallError => e
      fail_with(name, e)
    rescue NoMemoryError
      report(name, "too large to convert")
    ensure
      IO.for_fd(folder_fd).close if folder_fd
    end

    # Replacing a file with other names would leave them holding the old
    # text: done only with --force, and then said.
    def single_link?(name, stat)
      return true if stat.nlink == 1
      unless @force
        report(name, "has #{stat.nlink} hard links; not rewritten (--force rewrites it and splits them)")
        return false
      end

      @stderr.write("zum: #{name.b}: had #{stat.nlink} hard links; the others keep the old text\n".b)
      true
    end

    # A killed run leaves its private folder behind; the first rewrite in a
    # folder removes those of this user that no run holds.
    def clean_folder(folder_fd)
      stat = IO.for_fd(folder_fd, autoclose: false).stat
      key = [stat.dev, stat.ino]
      return if (@cleaned ||= {}).key?(key)

      @cleaned[key] = true
      remove_stale_folders(folder_fd)
    end

    # ---- one source

    # What one input gives: its conversion, or with --guess its line; nil
    # (reported) when it cannot be read or converted.
    def produce(name)
      source = read(name) or return
      @guess ? guess_line(name, source) : convert_source(name, source)
    end

    def guess_line(name, source)
      code = ZUM.guess(source)
      name.b + ": " + (code != JIS && utf8_text?(source) ? "UTF8" : GUESS_NAMES.fetch(code)) + "\n"
    end

    # Letters that name the input code; without one, UTF-8 input is read as UTF-8.
    INPUT_LETTERS = %w[E J S l].freeze

    # Non-ASCII text that is valid UTF-8 (a UTF-8 file, most likely, since
    # text in the other codes is that only by chance, and hardly ever whole).
    def utf8_text?(source)
      !source.ascii_only? && String.new(source, encoding: Encoding::UTF_8).valid_encoding?
    end

    def input_letter?
      @input_letter ||= @letters.any? { |arg| (arg[1..].scan(LETTER) & INPUT_LETTERS).any? } ? :yes : :no
      @input_letter == :yes
    end

    # UTF-8 input with option letters: read as UTF-8 into the EUC-JP that
    # ZUM.zum carries (a leading byte-order mark dropped), then converted
    # by the letters. A character outside JIS X 0208 and half-width kana is
    # reported rather than changed.
    def convert_utf8(name, source)
      load_api
      text = source.b.delete_prefix("\xEF\xBB\xBF".b)
      euc = ZUM.convert(text, from: :utf8, to: Encoding::EUC_JP, kana: :keep, mime: false)
      return zum_lean("#{@options} -E", euc) unless euc.b.include?("\x8F".b)

      # Only on this error path are the characters walked, to name the first.
      at = 0
      String.new(text, encoding: Encoding::UTF_8).each_char do |c|
        break if c.encode(Encoding::EUC_JP).getbyte(0) == 0x8F

        at += c.bytesize
      end
      char = String.new(text.byteslice(at..), encoding: Encoding::UTF_8)[0]
      report(name, "byte #{at + source.bytesize - text.bytesize}: #{char.dump} has no place in the codes of " \
                   "the option letters (JIS X 0208); use --to")
    rescue Encoding::InvalidByteSequenceError, Encoding::UndefinedConversionError => e
      report(name, conversion_error(e))
    end

    # The one place where a source becomes its conversion; nil (reported)
    # when it cannot be converted. With option letters the bytes are
    # ZUM.zum's (only the first output buffer is smaller, so that large files
    # fit in less memory); with --to, ZUM.convert's.
    def convert_source(name, source)
      return mime_encode(name, source) if @mime_encode

      return convert_code(name, source) if @to
      return convert_utf8(name, source) if !input_letter? && utf8_text?(source)

      zum_lean(@options, source)
    rescue NoMemoryError
      report(name, "too large to convert")
    end

    def mime_encode(name, source)
      load_api
      Mail.encode_fields(source, charset: @mime_encode)
    rescue EncodingError, ArgumentError => e
      report(name, e.message)
    end

    def convert_code(name, source)
      options = { to: @to }
      options[:from] = @from if @from
      if @replace
        options.update(invalid: :replace, undef: :replace)
        options[:replace] = @replace.dup.force_encoding(Encoding::UTF_8) if @replace.is_a?(String)
      end
      ZUM.convert(source, **options).b
    rescue Encoding::InvalidByteSequenceError, Encoding::UndefinedConversionError => e
      report(name, conversion_error(e))
    end

    # "byte 1234: "\x82" is not Shift_JIS", the offset where it is known.
    def conversion_error(error)
      offset = error.respond_to?(:byte_offset) && error.byte_offset
      at = offset ? "byte #{offset}: " : ""
      if error.is_a?(Encoding::InvalidByteSequenceError)
        "#{at}#{error.error_bytes.b.dump} is not #{error.source_encoding_name}"
      else
        "#{at}#{error.error_char.dump} has no place in #{error.destination_encoding_name}"
      end
    end

    def binary?(source)
      !@force && ZUM.guess(source) == BINARY
    end

    def read(name)
      name == "-" ? @stdin.binmode.read : File.binread(name)
    rescue SystemCallError => e
      fail_with(name, e)
    rescue NoMemoryError
      report(name, "too large to convert")
    end

    # ---- writing

    def emit(bytes)
      raise WriteError, error_text(Errno::EBADF.new) if stdout_closed?

      @stdout.binmode.write(bytes)
    rescue Errno::EPIPE
      raise
    rescue SystemCallError, IOError => e
      raise WriteError, error_text(e)
    end

    # Started with standard output closed (zum f >&-), the command finds on
    # descriptor 1 the pipe the interpreter puts in place of a closed one,
    # which nobody reads. Before anything is written nobody can have stopped
    # reading a real output yet (zum | head), so such a pipe at the start is
    # a closed output: a write error, as cat reports it, not a quiet end.
    def stdout_closed?
      return @stdout_closed unless @stdout_closed.nil?

      @stdout_closed = @stdout.respond_to?(:fileno) && @stdout.fileno == 1 && pipe_without_reader?(1)
    end

    # Output left in the stream's buffer must reach the file now, where a
    # failure can still be reported and change the exit status.
    def flush_stdout
      @stdout.flush
    rescue Errno::EPIPE
      raise
    rescue SystemCallError, IOError => e
      raise WriteError, error_text(e)
    end

    def replace(folder_fd, base, name, pieces, attr_fd)
      replace_file(folder_fd, base, pieces, attr_fd)
    end

    # ---- messages

    # The errors of output that does not fit: a full disk or quota, a
    # file-size limit.
    FULL = [Errno::ENOSPC::Errno, Errno::EDQUOT::Errno, Errno::EFBIG::Errno].freeze

    # What a failure of the file helpers says. Writing the data failing (a
    # full disk, a size limit) ends the run, as on standard output.
    def file_error(name, error)
      case error.refusal
      when :link_refused then return report(name, "a link in a folder others can write; not followed")
      when :dangling then return report(name, "dangling symbolic link, not followed")
      when :hard_links
        return report(name, "has #{error.links} hard links; not replaced (--force replaces it and splits them)")
      when :keeps_changing then return report(name, "changed while it was opened; left alone")
      end
      text = SystemCallError.new(nil, error.errno).message
      raise Errno::EPIPE if error.errno == Errno::EPIPE::Errno
      if error.step == :write || (FULL.include?(error.errno) && !%i[attribute flags].include?(error.step))
        raise WriteError, "#{name.b}: #{text}"
      end

      case error.step
      when :folder
        text += " (its folder is not writable; zum replaces a file whole, through a new file in that folder)" if
          error.errno == Errno::EACCES::Errno
      when :attribute then text = "cannot copy its attribute #{error.attribute}: #{text}; left as it was"
      when :flags then text = "cannot copy its file flags: #{text}; left as it was"
      end
      report(name, text)
    end

    # Reports a system error on +name+ the way cat does: its text, without
    # Ruby's call-site suffix.
    def fail_with(name, error)
      raise error if error.is_a?(Errno::EPIPE)

      report(name, error_text(error))
    end

    def error_text(error)
      return error.message unless error.is_a?(SystemCallError)

      SystemCallError.new(nil, error.errno).message
    end

    def report(name, text)
      @stderr.write("zum: ".b << name.b << ": " << text.b << "\n")
      @status = 1
      nil
    end
  end

  # The native helpers of the command line (in zum.so) are for ZUM::CLI alone.
  private_constant :Native
end
