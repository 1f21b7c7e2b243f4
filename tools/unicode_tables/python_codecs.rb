# The codes whose tables come from Python's codecs rather than from
# String#encode, which has no converter for them (Ruby 3.1 knows
# EUC-JIS-2004 as an encoding only): the JIS X 0213 codes, each by the name
# of its Python codec and, for JIS, the designations of its two-byte sets.
module UnicodeTables
  PYTHON_CODECS = {
    "EUC-JIS-2004" => ["euc_jis_2004"],
    "Shift_JIS-2004" => ["shift_jis_2004"],
    "ISO-2022-JP-2004" => ["iso2022_jp_2004", "\e$B", "\e$(Q", "\e$(P"]
  }.freeze

  # What the header of a code's file says besides its differences from
  # iconv (iconv_differences.rb).
  PYTHON_NOTES = {
    "Shift_JIS-2004" => <<~TEXT,
      # 5C and 7E are YEN SIGN and OVERLINE (JIS X 0201 Roman), as in iconv's
      # SHIFT_JISX0213: ASCII does not go across as it is.
    TEXT
    "ISO-2022-JP-2004" => <<~TEXT
      # Read: ESC ( B, ESC $ B (JIS X 0208), ESC $ ( Q (plane 1), ESC $ ( P (plane 2);
      # Python refuses ESC ( J, ESC $ @ and ESC $ ( O. Written: JIS X 0208's characters
      # after ESC $ B, the rest of plane 1 after ESC $ ( Q.
      # In every set the bytes below 0x20 but ESC are read as themselves, SO and SI
      # too (no shifts here); ESC, which Python writes as it is, ZUM refuses to write.
      # Not glibc's ISO-2022-JP-3, which writes the rest of plane 1 after ESC $ ( O
      # (JIS X 0213:2000), ESC $ ( Q only for the ten characters the 2004 edition
      # added: Python's reader refuses that text, so that name is not taken.
    TEXT
  }.freeze
end
