# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
require "zum"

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
    # The one-line summary printed with usage errors.
    USAGE = "Usage: zum [-LETTERS...] [--guess] [--output FILE | --in-place] [--] [FILE...]".freeze

    # The command's own options. A long option may be shortened to any prefix
    # that names only one of them.
    LONG_OPTIONS = %w[guess output in-place help version].freeze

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

    # A failure that ends the run with exit status 2 after the usage line.
    class UsageError < StandardError; end

    # A command that reads standard input from +stdin+ and writes its output
    # and its messages to +stdout+ and +stderr+.
    def initialize(stdin: $stdin, stdout: $stdout, stderr: $stderr)
      @stdin = stdin
      @stdout = stdout
      @stderr = stderr
      @status = 0
    end

    # Runs the command with the arguments +argv+ and returns the exit status:
    # 0 on success, 1 when a file could not be read or written (the other
    # files are still converted), 2 for a usage error, 141 when the output
    # is a closed pipe.
    def run(argv)
      parse(argv)
      return 0 if @done

      if @in_place
        @files.each { |name| rewrite(name) }
      else
        with_output { |out| @files.each { |name| @guess ? guess(name, out) : convert(name, out) } }
      end
      @status
    rescue UsageError => e
      @stderr.puts "zum: #{e.message}", USAGE, "Try 'zum --help' for more information."
      2
    rescue Errno::EPIPE
      141
    rescue SystemCallError => e
      @stderr.puts "zum: write error: #{SystemCallError.new(nil, e.errno).message}"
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
        letter names it. Every argument that starts with one '-' is part of the
        option string (letters may be joined: -eZ1f72); the last letter wins.

        Option letters:
        #{letters.join("\n")}

        Long options:
          --guess          print each FILE's name and its guessed code
                           (JIS, EUC, SJIS, BINARY or UNKNOWN) instead of converting
          --output=OUT     write to OUT instead of standard output
          --in-place       rewrite each FILE with its conversion
          --help           print this help and exit
          --version        print the version and exit
          --               end of options: later arguments are files

        Exit status: 0 on success, 1 if a file could not be read or written,
        2 for a usage error, 130 when interrupted, 141 when the output pipe
        was closed.
      HELP
    end

    private

    def parse(argv)
      @letters = []
      @files = []
      only_files = false
      args = argv.dup
      while (arg = args.shift)
        if only_files || arg == "-" || !arg.start_with?("-")
          @files << arg
        elsif arg == "--"
          only_files = true
        elsif arg.start_with?("--")
          long_option(arg, args)
          return if @done
        else
          @letters << arg
        end
      end
      check_modes
      @files << "-" if @files.empty?
      @options = @letters.join(" ")
    end

    def long_option(arg, args)
      name, value = arg[2..].split("=", 2)
      matches = LONG_OPTIONS.select { |o| o.start_with?(name) }
      matches = [name] if matches.include?(name)
      raise UsageError, "invalid option: #{arg}" if matches.empty?
      raise UsageError, "ambiguous option: #{arg} (#{matches.map { |m| "--#{m}" }.join(", ")})" if matches.size > 1

      option = matches.first
      if option == "output"
        value ||= args.shift or raise UsageError, "option --output needs a file name"
        @output = value
        return
      end
      raise UsageError, "option --#{option} takes no argument" if value

      case option
      when "guess" then @guess = true
      when "in-place" then @in_place = true
      when "help" then finish(help)
      when "version" then finish("zum #{VERSION}\n")
      end
    end

    def finish(text)
      @stdout.write(text)
      @done = true
    end

    def check_modes
      return unless @in_place
      raise UsageError, "--in-place and --output exclude each other" if @output
      raise UsageError, "--in-place and --guess exclude each other" if @guess
      raise UsageError, "--in-place needs FILE arguments" if @files.empty? || @files.include?("-")
    end

    # Yields the stream to write to: standard output; or for --output a
    # temporary file beside the named file, renamed over it when all is
    # written; or, when the name is a device or a pipe, that file itself.
    def with_output(&block)
      return yield(@stdout.binmode) if @output.nil?

      target = File.exist?(@output) ? File.realpath(@output) : @output
      return File.open(target, "wb", &block) if File.exist?(target) && !File.file?(target)

      mode = File.stat(target).mode if File.file?(target)
      temp = create_temp(target)
      File.open(temp, "wb") do |out|
        yield out
        out.fsync
      end
      commit(temp, target, mode)
    rescue SystemCallError => e
      fail_with(@output, e)
    ensure
      remove(temp)
    end

    def convert(name, out)
      source = read(name) or return
      out.write(ZUM.zum(@options, source))
    rescue NoMemoryError
      report(name, "too large to convert")
    end

    def guess(name, out)
      source = read(name) or return
      out.write("#{name}: #{GUESS_NAMES.fetch(ZUM.guess(source))}\n")
    end

    # Rewrites one file through a temporary file in its folder, renamed over
    # it once complete, so an interrupted run leaves the file as it was.
    def rewrite(name)
      path = File.realpath(name)
      stat = File.stat(path)
      return report(name, "not a regular file") unless stat.file?

      source = File.binread(path)
      result = ZUM.zum(@options, source)
      temp = create_temp(path)
      File.open(temp, "wb") do |out|
        out.write(result)
        out.fsync
      end
      commit(temp, path, stat.mode)
    rescue SystemCallError => e
      fail_with(name, e)
    rescue NoMemoryError
      report(name, "too large to convert")
    ensure
      remove(temp)
    end

    def read(name)
      name == "-" ? @stdin.binmode.read : File.binread(name)
    rescue SystemCallError => e
      fail_with(name, e)
    rescue NoMemoryError
      report(name, "too large to convert")
    end

    def create_temp(path)
      dir = File.dirname(path)
      base = File.basename(path)
      10.times do |i|
        temp = File.join(dir, ".#{base}.zum#{Process.pid}-#{i}")
        File.open(temp, File::WRONLY | File::CREAT | File::EXCL, 0o600).close
        return temp
      rescue Errno::EEXIST
        next
      end
      raise Errno::EEXIST, path
    end

    # Gives the finished temporary file the mode of the file it replaces (or
    # that of a new file) and renames it over +path+.
    def commit(temp, path, mode)
      File.chmod(mode ? mode & 0o7777 : 0o666 & ~File.umask, temp)
      File.rename(temp, path)
    end

    def remove(temp)
      File.unlink(temp) if temp && File.exist?(temp)
    rescue SystemCallError
      nil
    end

    # Reports a system error on +name+ the way cat does: its text, without
    # Ruby's call-site suffix.
    def fail_with(name, error)
      raise error if error.is_a?(Errno::EPIPE)

      report(name, SystemCallError.new(nil, error.errno).message)
    end

    def report(name, text)
      @stderr.puts "zum: #{name}: #{text}"
      @status = 1
      nil
    end
  end
end
