# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
# Only the native core: the Ruby API of lib/zum.rb is not needed here, and
# not loading it shortens every start of the command.
require_relative "version"
require "zum/zum"
require_relative "registry"
require_relative "cli/letters"
require_relative "cli/contract"
require_relative "cli/text_kind"
require_relative "cli/streaming"

module ZUM
  # The +zum+ command: converts files or standard input and writes the
  # result to standard output, a file, or back into the files.
  #
  # The option letters of ZUM.zum (<tt>zum -s notes.txt</tt>,
  # <tt>zum -Z1 -f72 -e</tt>) name the output code family and the
  # treatments; the conversion is ZUM.convert's, which changes nothing
  # silently (ZUM::CLI::Contract). --to and --from name codes and combine
  # with the letters; --raw hands the letters to ZUM.zum unchanged. The
  # command's own options are long ones. A file is read whole and converted
  # in one call: escape state and MIME encoded-words can span the whole
  # input, so it is not cut into pieces.
  #
  #   exit ZUM::CLI.new.run(ARGV)
  class CLI
    include Native
    include Streaming

    # The one-line summary printed with usage errors.
    USAGE = "Usage: zum [-LETTERS...] [--to=CODE] [--from=CODE] [--replace[=TEXT]] [--raw] [--guess] " \
            "[--output FILE | --in-place [--force]] [--] [FILE...]".freeze

    # The command's own options. One that only prints may be shortened to any
    # prefix that names only it.
    LONG_OPTIONS = %w[guess output in-place force to from replace raw mime-encode list help version].freeze

    # Charsets that --mime-encode takes, by name.
    MIME_CHARSETS = { "jis" => :jis, "iso2022jp" => :jis, "utf8" => :utf8 }.freeze

    # The long options that write files: never taken from a prefix.
    SPELLED_IN_FULL = %w[output in-place force].freeze

    # Names that --guess --raw prints for the results of ZUM.guess.
    GUESS_NAMES = { JIS => "JIS", EUC => "EUC", SJIS => "SJIS", BINARY => "BINARY", UNKNOWN => "UNKNOWN" }.freeze

    # One line for each letter of the option string, as --help lists them.
    LETTERS = [
      ["-j", "JIS output (ISO-2022-JP, CP50221 where needed); the default"],
      ["-e", "EUC-JP output (CP51932, eucJP-ms where needed)"],
      ["-s", "Shift_JIS output (Windows-31J where needed)"],
      ["-n, -M", "JIS output, as -j"],
      ["-E, -J", "input is JIS or EUC-JP (CP51932, eucJP-ms), not detected"],
      ["-S", "input is Shift_JIS (Windows-31J), not detected"],
      ["-l", "input is ISO-8859-1"],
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
      ["-c", "every line end becomes CR LF (with --raw: CR before every LF)"],
      ["-d", "every line end becomes LF (with --raw: drop every CR)"],
      ["-B", "repair JIS text whose ESC bytes were lost"],
      ["-B1", "as -B, and an unknown escape final still designates a set"],
      ["-B2", "as -B, and every LF returns to ASCII"],
      ["-oB, -oJ, -oH", "final of the JIS escape back to ASCII (default B)"],
      ["-iB, -i@", "final of the JIS escape to JIS X 0208 (default B)"],
      ["-b, -u", "accepted, no effect"]
    ].freeze

    # The families of the codes --to and --from name.
    FAMILIES = Registry::SYMBOL_FAMILIES

    # What the input letters let --from name.
    INPUT_FAMILIES = { jis_euc: %i[jis euc], sjis: %i[sjis], latin1: [] }.freeze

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

        Converts Japanese text between JIS (ISO-2022-JP), EUC-JP, Shift_JIS
        (CP932) and UTF-8. Each FILE, or standard input when there is none or
        for '-', is converted and written to standard output. The code of the
        whole input is detected (as --guess prints it) unless --from or an
        input letter names it; every character is read in that code and
        written in the output code, or the file fails with the byte and the
        codes named. Every argument that starts with one '-' is option
        letters (they may be joined: -eZ1f72; the last one wins); a letter's
        number may be the next argument (-f 72).

        Option letters:
        #{letters.join("\n")}

        Long options:
          --guess          print each FILE's name and the code it is read in
                           (JIS, EUC, SJIS, CP932, UTF8; BINARY for bytes no code
                           reads as text, UNKNOWN where nothing tells the code)
          --output=OUT     write to OUT instead of standard output; a file is
                           replaced once every input has converted (left alone
                           otherwise); a symbolic link is followed to the file
                           it names, a dangling one or a loop is an error
          --in-place       rewrite each FILE with its conversion, keeping its owner,
                           mode, ACLs, attributes and flags; unchanged when the
                           conversion is identical; a file that is not text
                           (BINARY) or has other hard links is skipped, with
                           exit status 1
          --force          with --in-place, convert files that are not text where
                           they convert; with --in-place or --output, replace a
                           file that has other hard links (they keep the old text)
          --to=CODE        the output code (UTF-8, SHIFT_JIS, WINDOWS-31J, EUC-JP,
                           ISO-2022-JP, ... or utf8, sjis, euc, jis; zum --list);
                           the letters then name treatments only
          --from=CODE      the input is in CODE (detected otherwise)
          --replace[=TEXT] replace what cannot be converted (by TEXT) instead of
                           failing; without it such a file fails and its
                           destination is left alone
          --raw            give the letters to ZUM.zum as they are: its bytes,
                           whatever they are (no check of the input)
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
      @letters = Letters.new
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
          short_option(arg, args)
        end
        return if @text
      end
      check_modes
      @files << "-" if @files.empty?
    end

    def short_option(arg, args)
      case arg
      when "-h" then @text = help
      when "-V" then @text = version
      else
        # Only the letters ZUM.zum knows, each with the argument it takes
        # (Letters.read): anything else is a usage error, so that a mistyped
        # -h or -v is not quietly taken for a conversion.
        letters = Letters.read(arg[1..])
        if letters.empty? || (bad = letters.index { |_, argument| argument.nil? })
          at = letters.first(bad.to_i).sum { |letter, argument| letter.bytesize + argument.bytesize }
          raise UsageError, "unknown option letter '#{arg[1..].byteslice(at..)[0]}' in #{arg}"
        end
        raise UsageError, "-t names no code here: the output code is --to=CODE" if letters.assoc("t")

        arg += letter_argument(letters.last.join, args)
        @letters.add(arg)
      end
    rescue ArgumentError => e
      raise UsageError, "#{e.message} in #{arg}"
    end

    # The separate argument a last letter takes, as getopt gives it: the
    # width of a bare -f ("-f 40"). Where iconv's, sed's or a compiler's
    # habit would read the next argument as a code or a file (-f SHIFT_JIS,
    # -o out.txt, -i notes.txt), that is a usage error, never a conversion.
    def letter_argument(letter, args)
      following = args.first
      return "" if following.nil? || (following.start_with?("-") && following != "-")

      case letter
      when "f"
        return args.shift if following.match?(/\A\d+\z/)
        raise UsageError, "-f folds lines; the input code is --from=#{following}" if CodeNames.find(following)
      when "o"
        raise UsageError, "-o takes B, J or H (the final of the escape to ASCII); to write a file use --output=#{following}"
      when "i"
        raise UsageError, "-i takes B or @ (the final of the escape to JIS X 0208); to rewrite files use --in-place"
      end
      ""
    end

    def long_option(arg, args)
      name, value = arg[2..].split("=", 2)
      option = long_option_name(arg, name)
      case option
      when "output" then return @output = option_value(option, value, args, "a file name")
      when "to" then return @to = code(@to_name = option_value(option, value, args, "a code"))
      when "from" then return @from = code(@from_name = option_value(option, value, args, "a code"))
      when "replace" then return @replace = value || true
      when "mime-encode" then return @mime_encode = mime_charset(value)
      end
      raise UsageError, "option --#{option} takes no argument" if value

      case option
      when "guess" then @guess = true
      when "in-place" then @in_place = true
      when "force" then @force = true
      when "raw" then @raw = true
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
      CodeNames.find(name) or raise UsageError, "unknown code: #{name} (zum --list names the codes)"
    end

    # What --list prints: each code --to and --from take, with its other names.
    def code_list
      load_api
      CodeNames.list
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
      check_raw if @raw
      check_codes
      return unless @in_place
      raise UsageError, "--in-place and --output exclude each other" if @output
      raise UsageError, "--in-place and --guess exclude each other" if @guess
      raise UsageError, "--in-place needs FILE arguments" if @files.empty? || @files.include?("-")
    end

    # --raw is ZUM.zum's own path: its letters and nothing that the contract adds.
    def check_raw
      given = { "--to" => @to, "--from" => @from, "--replace" => @replace, "--mime-encode" => @mime_encode }
      named = given.select { |_, v| v }.keys
      raise UsageError, "--raw gives the letters to ZUM.zum; #{named.join(", ")} #{named.size > 1 ? "belong" : "belongs"} to the conversion without it" unless named.empty?
    end

    # An output letter and --to, or an input letter and --from, must name
    # the same family: -e --to=cp51932 is EUC-JP output, -e --to=utf8 two codes.
    def check_codes
      if @to && @letters.output && family(@to) != @letters.output
        raise UsageError, "#{output_letter} and --to=#{@to_name} name two output codes"
      end
      return unless @from && @letters.input && !INPUT_FAMILIES.fetch(@letters.input).include?(family(@from))

      raise UsageError, "#{Letters::INPUT_NAMES.fetch(@letters.input)} and --from=#{@from_name} name two input codes"
    end

    def family(code)
      FAMILIES[code] || ENCODING_CODES.fetch(code)
    end

    def output_letter
      "-#{Letters::OUTPUT.key(@letters.output)}"
    end

    # ---- the three ways to run

    # Standard output: each result written as soon as it is made.
    def convert(name)
      return stream_to_stdout(name) if streamed?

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
        result = streamed? ? stream_output(name, out) : produce(name)
        if result.nil? && replacing
          out&.abort
          out = nil
        elsif out && result.is_a?(String)
          out.write(result)
        end
      end
      return report(@output, "not written, as an input failed") unless out

      out.finish
    rescue Native::FileError => e
      out&.abort
      file_error(@output, e)
    end

    # One input into the --output +out+ (nil once aborted), piece by piece;
    # true, or nil when the input failed.
    def stream_output(name, out)
      open_input(name) { |io| stream(name, io) { |piece| out&.write(piece) } }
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

        return stream_rewrite(name, folder_fd, base, file) if streamed?

        source = file.read
        return report(name, NOT_TEXT) if binary?(source)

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

    # What --in-place says of a file that no code reads as text.
    NOT_TEXT = "looks binary, not converted (--force converts it)"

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
      return open_input(name) { |io| guess_line(name, guess_sample(io)) } if @guess && !@raw

      source = read(name) or return
      @guess ? guess_line(name, source) : convert_source(name, source)
    end

    # NAME: CODE, the code the conversion reads the text in (TextKind.name);
    # with --raw, ZUM.guess's answer.
    def guess_line(name, source)
      load_api unless @raw
      name.b + ": " + (@raw ? GUESS_NAMES.fetch(ZUM.guess(source)) : TextKind.name(source)) + "\n"
    end

    # The one place where a source becomes its conversion; nil (reported)
    # when it cannot be converted. With --raw the bytes are ZUM.zum's (only
    # the first output buffer is smaller, so that large files fit in less
    # memory); otherwise ZUM.convert's, under its contract.
    def convert_source(name, source)
      return mime_encode(name, source) if @mime_encode
      return zum_lean(@letters.option_string, source) if @raw

      convert_code(name, source)
    rescue NoMemoryError
      report(name, "too large to convert")
    end

    # --mime-encode: the text read in its code (kana composed unless -x),
    # then written as header fields.
    def mime_encode(name, source)
      text = contract(to: :utf8, treatments: { mime: false, kana: @letters.kana }.compact).convert(source)
      Mail.encode_fields(text.force_encoding(Encoding::UTF_8), charset: @mime_encode)
    rescue Encoding::UndefinedConversionError => e
      char = e.error_char.encode(Encoding::UTF_8)
      report(name, format("U+%04X %s has no place in ISO-2022-JP; --mime-encode=utf8 writes it", char.ord, char.dump))
    rescue Contract::Failure, EncodingError, ArgumentError => e
      report(name, e.message)
    end

    # The letters and --to/--from through ZUM.convert.
    def convert_code(name, source)
      contract.convert(source)
    rescue Contract::Failure => e
      report(name, e.message)
    end

    def contract(**options)
      load_api
      @contract ||= {}
      @contract[options] ||= Contract.new(@letters, **{ to: @to, from: @from, replace: @replace }.merge(options))
    end

    # A file that no code reads as text is left alone by --in-place, unless
    # --force asks to convert it where it converts.
    def binary?(source)
      !@force && TextKind.binary?(source)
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
