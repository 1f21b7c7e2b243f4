// Runs one conversion through the host-free core, for callgrind:
//
//   callgrind_driver OPTIONS FILE
//
// The output buffer (3n+10 bytes) is allocated and touched before the
// conversion, so that bench/callgrind.sh, which collects only inside
// zum_bench_convert_once, counts the conversion alone.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion.h"

namespace {
std::vector<unsigned char> buffer;

void grow_buffer(void *, ConvState &s, size_t extra) {
  buffer.resize(buffer.size() + extra);
  s.out_ptr = buffer.data();
  s.out_cap = buffer.size();
}
}  // namespace

extern "C" __attribute__((noinline)) size_t zum_bench_convert_once(const std::string &opts, const std::string &src) {
  ConvState s;
  return run_conversion(s, reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                        reinterpret_cast<const unsigned char *>(src.data()), src.size(), buffer.data(),
                        buffer.size(), grow_buffer, nullptr);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: callgrind_driver OPTIONS FILE\n");
    return 2;
  }
  std::ifstream f(argv[2], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "callgrind_driver: cannot read %s\n", argv[2]);
    return 2;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  std::string src = ss.str(), opts = argv[1];
  size_t cap = 0;
  if (!initial_capacity(src.size(), &cap)) return 2;
  buffer.assign(cap, 0);
  size_t n = zum_bench_convert_once(opts, src);
  std::printf("source_bytes=%zu output_bytes=%zu\n", src.size(), n);
  return 0;
}
