// One conversion: reset, options, set-up, the loop, the end marker.
#include "conversion.h"

#include <cstdint>
#include <cstring>

#include "eight_bit.h"
#include "fast_path.h"
#include "loop.h"
#include "options.h"
#include "writers.h"

namespace {

// Every field of s takes its start-of-call value here, so that a call's
// result depends on its own arguments only, also when s served a call that
// the host abandoned half-way (see ConvState for the values and what is left).
void reset_conversion(ConvState &s, const unsigned char *src, size_t src_len, unsigned char *out, size_t out_cap,
                      GrowHook grow_hook, void *grow_ctx) {
  select_output(s, OutputCode::kJis);
  s.input_code_option = kInputDetect;
  s.x0201_policy = kX0201Default;
  s.ascii_escape = zum_codec::JisSet::kAscii;
  s.kanji_escape = zum_codec::JisSet::kKanji1983;
  s.mime_enabled = 1;
  s.mime_pinned = 0;
  s.iso8859_flag = 0;
  s.repair_flags = 0;
  s.narrow_flags = 0;
  s.rot_enabled = 0;
  s.strip_cr = 0;
  s.add_cr = 0;
  s.fold_enabled = 0;
  s.fold_width = kFoldWidthDefault;

  s.iso8859_at_start = 0;
  s.fast_path = 0;

  s.code_settled = 0;
  s.input_converter = write_jis;
  s.input_charset = kSetAscii;
  s.so_active = kSoOff;
  s.first_byte = 0;
  s.output_charset = kSetAscii;
  s.mime_state = kMimeOff;
  s.fold_column = 0;
  s.fold_last = 0;
  s.mime_ring_put = 0;
  s.mime_ring_get = 0;
  s.pending_len = 0;
  s.filter_low = 0;

  s.in_ptr = src;
  s.in_len = src_len;
  s.in_pos = 0;
  s.out_ptr = out;
  s.out_len = 0;
  s.out_cap = out_cap;
  s.grow_step = 32;
  s.grow_hook = grow_hook;
  s.grow_ctx = grow_ctx;
  s.pause = nullptr;
  s.block_end = SIZE_MAX;
  s.kernels = nullptr;
  load_carried(s);
}

// What the settings imply before the first byte is read.
void set_up(ConvState &s) {
  // ISO-8859-1 input works only with JIS output and kana composition on.
  if (s.iso8859_flag && !(s.output_code == OutputCode::kJis && s.x0201_policy != kX0201Keep)) {
    s.iso8859_flag = 0;
  }
  s.iso8859_at_start = s.iso8859_flag;

  // The input code an option forces is decided from the start.
  switch (s.input_code_option) {
    case kInputEucOrJis:
    case kInputLatin1:
      s.code_settled = 1;
      s.input_converter = s.output_converter;
      break;
    case kInputSjis:
      s.code_settled = 1;
      s.input_converter = sjis_input_pair;
      break;
    default:
      s.input_converter = s.output_converter;
      break;
  }
  // Tiny results are not worth the room the bulk steps keep free.
  s.fast_path = fast_path_applies(s) && s.out_cap >= 64;
}

}  // namespace

bool initial_capacity(size_t src_len, size_t *cap) {
  if (src_len > (SIZE_MAX - 10) / 3) return false;
  *cap = src_len * 3 + 10;
  return true;
}

void start_conversion(ConvState &s, const unsigned char *opts, size_t opts_len,
                      const unsigned char *src, size_t src_len,
                      unsigned char *out, size_t out_cap,
                      GrowHook grow_hook, void *grow_ctx) {
  reset_conversion(s, src, src_len, out, out_cap, grow_hook, grow_ctx);
  apply_options(s, opts, opts_len);
  set_up(s);
}

size_t finish_conversion(ConvState &s) {
  convert_loop(s);
  s.input_converter(s, -1, 0);
  store_carried(s);
  return s.out_len;
}

size_t run_conversion(ConvState &s, const unsigned char *opts, size_t opts_len,
                      const unsigned char *src, size_t src_len,
                      unsigned char *out, size_t out_cap,
                      GrowHook grow_hook, void *grow_ctx) {
  start_conversion(s, opts, opts_len, src, src_len, out, out_cap, grow_hook, grow_ctx);
  return finish_conversion(s);
}

size_t unchanged_prefix(const unsigned char *opts, size_t opts_len, const unsigned char *src, size_t src_len) {
  ConvState s;
  start_conversion(s, opts, opts_len, src, src_len, nullptr, 0, nullptr, nullptr);
  return unchanged_prefix_length(s);
}

size_t run_conversion_after(ConvState &s, size_t prefix, const unsigned char *opts, size_t opts_len,
                            const unsigned char *src, size_t src_len,
                            unsigned char *out, size_t out_cap,
                            GrowHook grow_hook, void *grow_ctx, const ConvPause *pause) {
  start_conversion(s, opts, opts_len, src, src_len, out, out_cap, grow_hook, grow_ctx);
  if (prefix > src_len) prefix = src_len;
  while (s.out_cap < prefix) sink_grow(s);
  std::memcpy(s.out_ptr, src, prefix);
  s.out_len = prefix;
  s.in_pos = prefix;
  if (pause != nullptr) {
    s.pause = pause;
    s.block_end = block_end_after(s, prefix);
  }
  return finish_conversion(s);
}
