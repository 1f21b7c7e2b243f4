# uchardet (libuchardet, Debian package uchardet) for the figures of the tools
# that measure code detection.
require "fiddle"

# uchardet through its C library, one detector reused for every line.
class Uchardet
  NAMES = { "EUC-JP" => :euc, "SHIFT_JIS" => :sjis, "ISO-2022-JP" => :jis, "UTF-8" => :utf8 }.freeze

  def initialize
    lib = Fiddle.dlopen("libuchardet.so.0")
    fn = ->(name, args, ret) { Fiddle::Function.new(lib[name], args, ret) }
    @reset = fn["uchardet_reset", [Fiddle::TYPE_VOIDP], Fiddle::TYPE_VOID]
    @handle = fn["uchardet_handle_data", [Fiddle::TYPE_VOIDP, Fiddle::TYPE_VOIDP, Fiddle::TYPE_SIZE_T], Fiddle::TYPE_INT]
    @end = fn["uchardet_data_end", [Fiddle::TYPE_VOIDP], Fiddle::TYPE_VOID]
    @charset = fn["uchardet_get_charset", [Fiddle::TYPE_VOIDP], Fiddle::TYPE_VOIDP]
    @ud = fn["uchardet_new", [], Fiddle::TYPE_VOIDP].call
  end

  # The charset name uchardet gives ("" when it finds none).
  def detect(bytes)
    @reset.call(@ud)
    @handle.call(@ud, bytes, bytes.bytesize)
    @end.call(@ud)
    @charset.call(@ud).to_s.upcase
  end
end
