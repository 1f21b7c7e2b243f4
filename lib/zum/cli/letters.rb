# encoding: utf-8
module ZUM
  class CLI
    # The option letters of one command line, read as the command's model
    # has them: the output letter names a code family (-j, -e, -s), an input
    # letter limits the codes the text is read in (-E/-J, -S, -l), and every
    # other letter names a treatment, given to ZUM.convert as its keyword.
    # The letters as written are kept too, for --raw, which hands them to
    # ZUM.zum.
    class Letters
      # The families of the output letters, as ZUM.convert's +to:+ takes them.
      OUTPUT = { "j" => :jis, "n" => :jis, "M" => :jis, "e" => :euc, "s" => :sjis }.freeze

      # What each input letter lets the text be read in.
      INPUT = { "E" => :jis_euc, "J" => :jis_euc, "S" => :sjis, "l" => :latin1 }.freeze

      # The letter a --help line and a message use for each input limit.
      INPUT_NAMES = { jis_euc: "-E", sjis: "-S", latin1: "-l" }.freeze

      # The letters whose treatment ZUM.zum alone applies, on ASCII, JIS X
      # 0208 and half-width kana: with one of them other characters fail.
      CORE_TREATMENTS = %i[narrow fold rot repair ascii_escape kanji_escape].freeze

      # Accepted and without effect, as in ZUM.zum.
      NO_EFFECT = %w[b u].freeze

      # The widths -f takes.
      FOLD_WIDTHS = ZUM.const_get(:OPTION_GRAMMAR).fetch(:fold_widths)

      # The letters of +run+ (what follows a '-') as [letter, argument]
      # pairs, by the grammar ZUM.zum reads them with: argument "" for a
      # letter without one, nil for a byte that is no letter.
      def self.read(run) = ZUM.__send__(:option_letters, run)

      # The output family (:jis, :euc, :sjis) of the last output letter, or nil.
      attr_reader :output

      # What the last input letter limits the reading to (:jis_euc, :sjis,
      # :latin1), or nil.
      attr_reader :input

      # The arguments of letters as given.
      attr_reader :words

      # No letters: every setting at its default.
      def initialize
        @words = []
        @output = nil
        @input = nil
        @kana = nil
        @mime = nil
        @narrow = 0
        @repair = 0
        @fold = nil
        @rot = false
        @add_cr = false
        @strip_cr = false
        @ascii_escape = nil
        @kanji_escape = nil
      end

      # True when no letter was given.
      def empty? = @words.empty?

      # The option string of ZUM.zum, for --raw.
      def option_string = @words.join(" ")

      # Adds one argument of letters ("-eZ1f72"), each a letter ZUM.zum
      # knows; raises ArgumentError for a fold width out of range.
      def add(word)
        Letters.read(word[1..]).each { |letter, argument| take(letter, argument) }
        @words << word
      end

      # The keywords of ZUM.convert for the treatments the letters ask for
      # (those left at their defaults are left out).
      def treatments
        keywords = {}
        keywords[:kana] = @kana if @kana
        keywords[:mime] = @mime unless @mime.nil?
        keywords[:narrow] = narrow unless @narrow.zero?
        keywords[:fold] = @fold if @fold
        keywords[:newline] = :crlf if @add_cr
        keywords[:newline] = :lf if @strip_cr && !@add_cr
        keywords[:rot] = true if @rot
        keywords[:repair] = repair unless @repair.zero?
        keywords[:ascii_escape] = @ascii_escape if @ascii_escape
        keywords[:kanji_escape] = @kanji_escape if @kanji_escape
        keywords
      end

      # The kana treatment alone (for --mime-encode).
      def kana = @kana

      # True when a treatment that only works on JIS X 0208 is asked for.
      def core_treatment?
        !(treatments.keys & CORE_TREATMENTS).empty?
      end

      private

      # One letter with its argument, applied last-one-wins as ZUM.zum does.
      def take(head, arg)
        arg = arg.strip
        if OUTPUT.key?(head) then @output = OUTPUT[head]
        elsif INPUT.key?(head) then @input = INPUT[head]
        else
          treatment(head, arg)
        end
      end

      # A letter that names a treatment, with its argument.
      def treatment(head, arg)
        case head
        when "x" then @kana = :keep
        when "X" then @kana = :compose
        when "m" then @mime = { "" => true, "0" => false, "B" => :b, "Q" => :q }.fetch(arg)
        when "Z" then @narrow |= 1 << arg.to_i
        when "B" then @repair |= 1 << arg.to_i
        when "f" then @fold = fold_width(arg)
        when "r" then @rot = true
        when "c" then @add_cr = true
        when "d" then @strip_cr = true
        when "o" then @ascii_escape = arg unless arg.empty?
        when "i" then @kanji_escape = arg unless arg.empty?
        end
      end

      # The width of -f, -f72 or "-f 72"; true for the default of 60.
      def fold_width(arg)
        return true if arg.empty?

        width = Integer(arg, 10)
        return width if FOLD_WIDTHS.cover?(width)

        raise ArgumentError, "fold width #{width} is out of #{FOLD_WIDTHS.min}-#{FOLD_WIDTHS.max}"
      end

      # -Z sets bit 0, -Z1 bit 1 (one space), -Z2 bit 2 (two spaces); the
      # space bits are read in that order.
      def narrow
        return :space if @narrow.anybits?(2)
        return :two_spaces if @narrow.anybits?(4)

        true
      end

      # -B, -B1 (escapes), -B2 (newlines): each bit is one repair.
      def repair
        kinds = [true]
        kinds << :escapes if @repair.anybits?(2)
        kinds << :newlines if @repair.anybits?(4)
        kinds.size == 1 ? true : kinds
      end
    end
  end
end
