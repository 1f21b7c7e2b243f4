# encoding: utf-8
module ZUM
  class CLI
    # What --guess prints for a text, and whether --in-place takes it for
    # text at all.
    module TextKind
      # Control bytes that no text in these codes holds: NUL to BEL, DLE to
      # EM and FS to US. Backspace (overstrike in formatted manual pages),
      # TAB, the line ends, VT, FF, SO and SI (JIS kana), SUB (the end of old
      # MS-DOS files) and ESC (JIS) are text. Compressed files, images, PDFs
      # and executables hold such bytes within their first few hundred.
      CONTROL = /[\x00-\x07\x10-\x19\x1C-\x1F]/n.freeze

      # The names --guess prints for the codes of ZUM::Detection.code.
      NAMES = { jis: "JIS", euc: "EUC", sjis: "SJIS", cp932: "CP932", utf8: "UTF8" }.freeze

      module_function

      # True for bytes that no code reads as text.
      def binary?(source)
        CONTROL.match?(source)
      end

      # BINARY for bytes that no code reads as text; otherwise the code the
      # conversion reads the text in (ZUM.detect's decision), or UNKNOWN
      # where nothing decides it: plain ASCII, an empty text, or bytes that
      # neither EUC-JP nor Shift_JIS tells apart.
      def name(source)
        return "BINARY" if binary?(source)

        NAMES.fetch(Detection.code(source), "UNKNOWN")
      end
    end
  end
end
