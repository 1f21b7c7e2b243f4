// The codes ZUM converts, one row each: the one list that the transcoder's
// numbers, the table layout, the Ruby API's names and the command line's
// names all come from (registry/codes.h reads it into C++; the binding
// exports it to Ruby; tools/gen_unicode_tables.rb parses the ZUM_CODE rows,
// so each row stays on one line). A row's place is its number: codes come
// first, in the order of their numbers, then the families, then the
// transcoder's internal writers. Adding a code is one ZUM_CODE row here and
// its tables; nothing else holds its number.
//
// Included by a file that defines some of the three macros; the others are
// ignored, and all three are undefined at the end.
//
// ZUM_CODE(id, name, encoding, family, member, table, reference, microsoft, composes_kana, jis_readings, symbols, ruby_aliases, iconv_names)
//   id              the C++ name: kRead<id>, kWrite<id> (transcode.h), kTab<id> or kJis<id>, kW<id> (unicode_tables.h)
//   name            the name ZUM gives the code (--list, messages)
//   encoding        the Ruby Encoding that means the same code: results are tagged with it;
//                   ASCII-8BIT where Ruby has none (Shift_JIS-2004, ISO-2022-JP-2004), and
//                   such a code is then named by its name, its symbols and iconv's names only
//   family          Jis, Euc, Sjis or Utf8 (a ZUM_FAMILY row)
//   member          its place in the order its family's writer tries the members; -1: not tried
//   table           the tables the generator makes for it: Jis (rows under ESC $ B / ESC $ @),
//                   Bytes (single bytes, lead rows, 0x8F triples), None (read and written without tables);
//                   codes with tables come before those without (a writer's tag bit is its number)
//   reference       the transcoder its tables are taken from and its errors are compared with:
//                   StringEncode (Ruby's String#encode), or PythonCodecs where String#encode does not
//                   convert the code whole (JIS X 0213's: Ruby 3.1 has no converter for two of them
//                   and reads neither combining sequences nor the 2004 additions in EUC-JIS-2004)
//   microsoft       1 where its JIS X 0208 readings are Microsoft's (the wave-dash family)
//   composes_kana   1 where the code itself writes half-width kana as full-width ones (CP50220): they are
//                   composed on the way in, whatever kana: asks
//   jis_readings    1 where the JIS readings of the wave-dash family (〜 ‖ − ¢ £ ¬) are taken from UTF-8
//                   as well, as iconv and Python write them, where the reference transcoder refuses them
//   symbols         the Ruby API's symbols for this code alone, space-separated
//   ruby_aliases    Ruby's other names of the encoding (Encoding#names less the machine's settings and
//                   "SJIS", which names the Shift_JIS family here, as in iconv)
//   iconv_names     the names glibc's `iconv -l` lists for the same code (its gconv-modules aliases);
//                   glibc's SJIS is the family, its IBM932 and IBM943 IBM's codes, so neither is here
//
// ZUM_FAMILY(id, symbol, own_reader, own_writer)
//   symbol          the Ruby API's symbol (and, upper case, the command line's short name)
//   own_reader      1: a reader of its own (kReadFamily<id>) that reads the first member with what the
//                   others add; 0: the family reads as its first member
//   own_writer      1: a writer of its own (kWriteFamily<id>) that takes each character from the first
//                   member that has it and tags the result with the first that reads it all; 0: the
//                   family writes as its first member
//
// ZUM_INTERNAL_WRITER(id, symbol, code)
//   a writer of the transcoder's own (kWrite<id>), whose result is in the code <code> (a ZUM_CODE id)
#ifndef ZUM_CODE
#define ZUM_CODE(id, name, encoding, family, member, table, reference, microsoft, composes_kana, jis_readings, symbols, ruby_aliases, iconv_names)
#endif
#ifndef ZUM_FAMILY
#define ZUM_FAMILY(id, symbol, own_reader, own_writer)
#endif
#ifndef ZUM_INTERNAL_WRITER
#define ZUM_INTERNAL_WRITER(id, symbol, code)
#endif

ZUM_CODE(Iso2022Jp, "ISO-2022-JP", "ISO-2022-JP", Jis, 0, Jis, StringEncode, 0, 0, 0, "", "ISO2022-JP", "ISO-2022-JP ISO2022JP CSISO2022JP")
ZUM_CODE(Cp50220, "CP50220", "CP50220", Jis, -1, Jis, StringEncode, 1, 1, 0, "", "", "")
ZUM_CODE(Cp50221, "CP50221", "CP50221", Jis, 1, Jis, StringEncode, 1, 0, 0, "", "", "")
ZUM_CODE(EucJp, "EUC-JP", "EUC-JP", Euc, 0, Bytes, StringEncode, 0, 0, 0, "", "eucJP", "EUC-JP EUCJP UJIS CSEUCPKDFMTJAPANESE OSF00030010")
ZUM_CODE(Cp51932, "CP51932", "CP51932", Euc, 1, Bytes, StringEncode, 1, 0, 0, "", "", "")
ZUM_CODE(EucJpMs, "eucJP-ms", "eucJP-ms", Euc, 2, Bytes, StringEncode, 1, 0, 1, "", "euc-jp-ms", "EUC-JP-MS EUCJP-MS EUCJP-OPEN EUCJP-WIN")
ZUM_CODE(ShiftJis, "Shift_JIS", "Shift_JIS", Sjis, 0, Bytes, StringEncode, 0, 0, 0, "", "", "SHIFT_JIS SHIFT-JIS MS_KANJI CSSHIFTJIS")
ZUM_CODE(Windows31j, "Windows-31J", "Windows-31J", Sjis, 1, Bytes, StringEncode, 1, 0, 1, "cp932 windows31j", "CP932 csWindows31J PCK", "CP932 WINDOWS-31J MS932 SJIS-OPEN SJIS-WIN CSWINDOWS31J")
ZUM_CODE(EucJis2004, "EUC-JIS-2004", "EUC-JIS-2004", Euc, -1, Bytes, PythonCodecs, 0, 0, 0, "euc_jis_2004", "EUC-JISX0213", "EUC-JISX0213")
ZUM_CODE(ShiftJis2004, "Shift_JIS-2004", "ASCII-8BIT", Sjis, -1, Bytes, PythonCodecs, 0, 0, 0, "shift_jis_2004", "", "SHIFT_JISX0213 SHIFTJISX0213")
ZUM_CODE(Iso2022Jp2004, "ISO-2022-JP-2004", "ASCII-8BIT", Jis, -1, Jis, PythonCodecs, 0, 0, 0, "iso2022_jp_2004", "", "")
ZUM_CODE(Utf8, "UTF-8", "UTF-8", Utf8, 0, None, StringEncode, 0, 0, 0, "", "CP65001", "UTF-8 UTF8 ISO-10646/UTF-8/ ISO-10646/UTF8/")

ZUM_FAMILY(Jis, "jis", 1, 1)
ZUM_FAMILY(Euc, "euc", 0, 1)
ZUM_FAMILY(Sjis, "sjis", 0, 1)
ZUM_FAMILY(Utf8, "utf8", 0, 0)

// The repertoire ZUM.zum converts (ASCII, JIS X 0208, half-width kana) in EUC-JP form.
ZUM_INTERNAL_WRITER(CoreEuc, "core_euc", EucJp)

#undef ZUM_CODE
#undef ZUM_FAMILY
#undef ZUM_INTERNAL_WRITER
