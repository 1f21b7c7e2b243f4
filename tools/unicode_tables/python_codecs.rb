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
end
