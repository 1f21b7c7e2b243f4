// Google Benchmark program: the host-free ZUM core beside glibc iconv(3) and
// ICU ucnv_convertEx, on the same bytes.
//
//   peers --case="LABEL|SRC|EXPECT|ZUM_OPTS|ICONV_FROM|ICONV_TO|ICU_FROM|ICU_TO" ...
//         [--memcpy="LABEL|SRC|BYTES" ...]
//         [--check-out=FILE] [benchmark flags, e.g. --benchmark_format=json]
//
// One benchmark per case and converter, named CONVERTER/LABEL, with
// bytes_per_second counted over the source. Every converter writes into a
// buffer of 3n+10 bytes that is allocated once per case and reused, so the
// figures are the conversion alone. Before timing, each output is compared
// with the file EXPECT (the iconv(1) conversion of the corpus); the result of
// the comparison goes to --check-out as one JSON object per line. ZUM_OPTS
// "!" leaves the core out of a case (the UTF-8 directions, which the Ruby
// API converts and the option string does not name).
//
// --memcpy times the limit of any converter that writes its result: memcpy of
// BYTES (SRC repeated) into fresh memory, mapped for each run in 4 KiB pages
// (memcpy_fresh) or advised into huge pages (memcpy_fresh_huge), and into a
// buffer already written (memcpy_reused). A fresh mapping's page faults are
// timed; giving it back is not.
//
// Built by bench/build.sh through the root CMake project (ZUM_BENCH=ON).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "conversion.h"

namespace {

struct Case {
  std::string label, src_path, expect_path, opts, iconv_from, iconv_to, icu_from, icu_to;
  std::string src, expect;
};

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "peers: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    parts.push_back(s.substr(start, i == std::string::npos ? std::string::npos : i - start));
    if (i == std::string::npos) return parts;
    start = i + 1;
  }
}

size_t out_capacity(size_t n) { return 3 * n + 10; }

// --- ZUM core ---------------------------------------------------------------
struct ZumBuffer {
  std::vector<unsigned char> buf;
};

void grow_vector(void *ctx, ConvState &s, size_t extra) {
  auto *b = static_cast<ZumBuffer *>(ctx);
  b->buf.resize(b->buf.size() + extra);
  s.out_ptr = b->buf.data();
  s.out_cap = b->buf.size();
}

size_t zum_run(const Case &c, ZumBuffer &b) {
  ConvState s;
  return run_conversion(s, reinterpret_cast<const unsigned char *>(c.opts.data()), c.opts.size(),
                        reinterpret_cast<const unsigned char *>(c.src.data()), c.src.size(),
                        b.buf.data(), b.buf.size(), grow_vector, &b);
}

// --- glibc iconv ------------------------------------------------------------
// Returns the output length, or -1 with errno set.
long iconv_run(iconv_t cd, const std::string &src, std::vector<char> &out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  char *in = const_cast<char *>(src.data());
  size_t inleft = src.size();
  char *o = out.data();
  size_t oleft = out.size();
  if (iconv(cd, &in, &inleft, &o, &oleft) == static_cast<size_t>(-1)) return -1;
  if (iconv(cd, nullptr, nullptr, &o, &oleft) == static_cast<size_t>(-1)) return -1;  // back to ASCII
  return o - out.data();
}

// --- ICU ----------------------------------------------------------------------
struct Icu {
  UConverter *from = nullptr, *to = nullptr;
  std::vector<UChar> pivot = std::vector<UChar>(1 << 16);
  ~Icu() {
    if (from) ucnv_close(from);
    if (to) ucnv_close(to);
  }
};

long icu_run(Icu &u, const std::string &src, std::vector<char> &out, UErrorCode *err) {
  *err = U_ZERO_ERROR;
  char *target = out.data();
  const char *source = src.data();
  UChar *ps = u.pivot.data(), *pt = u.pivot.data();
  ucnv_convertEx(u.to, u.from, &target, out.data() + out.size(), &source, src.data() + src.size(),
                 u.pivot.data(), &ps, &pt, u.pivot.data() + u.pivot.size(), true, true, err);
  if (U_FAILURE(*err)) return -1;
  return target - out.data();
}

FILE *check_out = nullptr;

void report_check(const Case &c, const char *peer, const char *data, long len, const char *error) {
  long first_diff = -1;
  if (len >= 0) {
    size_t n = std::min<size_t>(len, c.expect.size());
    for (size_t i = 0; i < n; ++i)
      if (data[i] != c.expect[i]) {
        first_diff = static_cast<long>(i);
        break;
      }
    if (first_diff < 0 && static_cast<size_t>(len) != c.expect.size()) first_diff = static_cast<long>(n);
  }
  bool equal = len >= 0 && first_diff < 0;
  if (check_out)
    std::fprintf(check_out,
                 "{\"case\":\"%s\",\"peer\":\"%s\",\"equal\":%s,\"out_len\":%ld,\"expect_len\":%zu,"
                 "\"first_diff\":%ld,\"error\":\"%s\"}\n",
                 c.label.c_str(), peer, equal ? "true" : "false", len, c.expect.size(), first_diff,
                 error ? error : "");
}

void register_case(Case *cp) {
  Case &c = *cp;
  if (c.opts != "!") {
    auto b = std::make_shared<ZumBuffer>();
    b->buf.resize(out_capacity(c.src.size()));
    size_t n = zum_run(c, *b);
    report_check(c, "zum_core", reinterpret_cast<const char *>(b->buf.data()), static_cast<long>(n), nullptr);
    benchmark::RegisterBenchmark(("zum_core/" + c.label).c_str(), [cp, b](benchmark::State &st) {
      for (auto _ : st) {
        size_t n = zum_run(*cp, *b);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
      }
      st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * cp->src.size());
    });
  }
  {
    iconv_t cd = iconv_open(c.iconv_to.c_str(), c.iconv_from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      report_check(c, "iconv", nullptr, -1, std::strerror(errno));
    } else {
      auto out = std::make_shared<std::vector<char>>(out_capacity(c.src.size()));
      long n = iconv_run(cd, c.src, *out);
      report_check(c, "iconv", out->data(), n, n < 0 ? std::strerror(errno) : nullptr);
      if (n >= 0)
        benchmark::RegisterBenchmark(("iconv/" + c.label).c_str(), [cp, cd, out](benchmark::State &st) {
          for (auto _ : st) {
            long n = iconv_run(cd, cp->src, *out);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
          }
          st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * cp->src.size());
        });
    }
  }
  {
    auto u = std::make_shared<Icu>();
    UErrorCode err = U_ZERO_ERROR;
    u->from = ucnv_open(c.icu_from.c_str(), &err);
    if (U_SUCCESS(err)) u->to = ucnv_open(c.icu_to.c_str(), &err);
    if (U_FAILURE(err)) {
      report_check(c, "icu", nullptr, -1, u_errorName(err));
    } else {
      auto out = std::make_shared<std::vector<char>>(out_capacity(c.src.size()));
      long n = icu_run(*u, c.src, *out, &err);
      report_check(c, "icu", out->data(), n, n < 0 ? u_errorName(err) : nullptr);
      if (n >= 0)
        benchmark::RegisterBenchmark(("icu/" + c.label).c_str(), [cp, u, out](benchmark::State &st) {
          UErrorCode e;
          for (auto _ : st) {
            long n = icu_run(*u, cp->src, *out, &e);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
          }
          st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * cp->src.size());
        });
    }
  }
}

// --- memcpy, the limit ---------------------------------------------------------
struct Copy {
  std::string label, src;
};

constexpr size_t kHugePage = size_t{2} << 20;

void register_memcpy(Copy *cp) {
  auto fresh = [cp](benchmark::State &st, bool huge) {
    const size_t n = cp->src.size();
    const size_t len = n + (huge ? kHugePage : 0);
    for (auto _ : st) {
      void *map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (map == MAP_FAILED) {
        st.SkipWithError("mmap failed");
        break;
      }
      char *dst = static_cast<char *>(map);
      if (huge) {  // huge pages only fill aligned 2 MiB ranges
        dst = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(map) + kHugePage - 1) & ~(kHugePage - 1));
        madvise(dst, n, MADV_HUGEPAGE);
      }
      std::memcpy(dst, cp->src.data(), n);
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
      st.PauseTiming();
      munmap(map, len);
      st.ResumeTiming();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * n);
  };
  benchmark::RegisterBenchmark(("memcpy_fresh/" + cp->label).c_str(), [fresh](benchmark::State &st) { fresh(st, false); });
  benchmark::RegisterBenchmark(("memcpy_fresh_huge/" + cp->label).c_str(), [fresh](benchmark::State &st) { fresh(st, true); });
  auto dst = std::make_shared<std::vector<char>>(cp->src.size(), 1);
  benchmark::RegisterBenchmark(("memcpy_reused/" + cp->label).c_str(), [cp, dst](benchmark::State &st) {
    for (auto _ : st) {
      std::memcpy(dst->data(), cp->src.data(), cp->src.size());
      benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * cp->src.size());
  });
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> rest;
  std::vector<std::unique_ptr<Case>> cases;
  std::vector<std::unique_ptr<Copy>> copies;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--case=", 0) == 0) {
      auto p = split(a.substr(7), '|');
      if (p.size() != 8) {
        std::fprintf(stderr, "peers: --case needs 8 fields: %s\n", argv[i]);
        return 2;
      }
      auto c = std::make_unique<Case>();
      c->label = p[0], c->src_path = p[1], c->expect_path = p[2], c->opts = p[3];
      c->iconv_from = p[4], c->iconv_to = p[5], c->icu_from = p[6], c->icu_to = p[7];
      c->src = read_file(c->src_path);
      c->expect = read_file(c->expect_path);
      cases.push_back(std::move(c));
    } else if (a.rfind("--memcpy=", 0) == 0) {
      auto p = split(a.substr(9), '|');
      if (p.size() != 3) {
        std::fprintf(stderr, "peers: --memcpy needs 3 fields: %s\n", argv[i]);
        return 2;
      }
      auto c = std::make_unique<Copy>();
      c->label = p[0];
      std::string text = read_file(p[1]);
      size_t bytes = std::stoull(p[2]);
      if (text.empty() || bytes == 0) {
        std::fprintf(stderr, "peers: --memcpy needs a text and a size: %s\n", argv[i]);
        return 2;
      }
      c->src.reserve(bytes);
      while (c->src.size() < bytes) c->src.append(text, 0, std::min(text.size(), bytes - c->src.size()));
      copies.push_back(std::move(c));
    } else if (a.rfind("--check-out=", 0) == 0) {
      check_out = std::fopen(a.substr(12).c_str(), "w");
    } else {
      rest.push_back(argv[i]);
    }
  }
  for (auto &c : cases) register_case(c.get());
  for (auto &c : copies) register_memcpy(c.get());
  if (check_out) std::fclose(check_out), check_out = nullptr;
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
