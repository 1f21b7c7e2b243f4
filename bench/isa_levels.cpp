// Every direction at every instruction-set level this CPU runs, in one
// process, through the host-free core: the conversions of ZUM.zum between the
// byte codes and those of ZUM.convert from and to UTF-8 and between the byte
// codes, on each sample given. Each output buffer is made once and reused, so
// the figures are the conversion alone (no page faults, no host). Every
// level's output is compared with the scalar level's, and the transcoder's
// with its plain path; a difference is printed and fails the run.
//
//   isa_levels [--min-time=SECONDS] [--only=TEXT] [--levels=NAME,...] SAMPLE=DIR/PREFIX ...
//
// PREFIX.euc, PREFIX.sjis, PREFIX.jis and PREFIX.utf8 hold one text in each
// code (bench/isa_levels.rb writes them). Prints one line per direction and
// sample: MB/s of source at scalar, sse2, avx2, avx512 (MB = 10^6 bytes), the
// best of at least five runs of each, the levels taken in turn, and min-time
// seconds in all. --only=TEXT keeps the
// directions whose title holds TEXT, --levels=avx2,avx512 those levels (for a
// profile of one).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isa.h"
#include "conversion.h"
#include "transcode.h"

namespace {

using namespace zum_transcode;

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "isa_levels: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<unsigned char> core_buffer;

void grow_core(void *, ConvState &s, size_t extra) {
  core_buffer.resize(core_buffer.size() + extra);
  s.out_ptr = core_buffer.data();
  s.out_cap = core_buffer.size();
}

// The bytes a conversion wrote, in the buffer it wrote them to.
struct Written {
  const unsigned char *ptr;
  size_t len;
  std::string str() const { return std::string(reinterpret_cast<const char *>(ptr), len); }
};

// ZUM.zum with `opts`.
Written convert_core(const std::string &opts, const std::string &src) {
  ConvState s;
  const size_t n = run_conversion(s, reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                                  reinterpret_cast<const unsigned char *>(src.data()), src.size(),
                                  core_buffer.data(), core_buffer.size(), grow_core, nullptr);
  return {s.out_ptr, n};
}

std::vector<unsigned char> sink_buffer;

void grow_sink(Sink *sink, size_t need) {
  sink_buffer.resize(sink->len + need);
  sink->ptr = sink_buffer.data();
  sink->cap = sink_buffer.size();
}

// ZUM.convert's common call: kana composed, both readings of the wave-dash
// family taken from a byte code.
Written convert_transcoder(Reader reader, Writer writer, const std::string &src, bool plain) {
  const unsigned flags = kComposeKana | (reader == kReadUtf8 ? 0 : kOtherReadings) | (plain ? kPlainPath : 0);
  const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), reader, writer, flags, nullptr, 0};
  Sink sink{sink_buffer.data(), 0, sink_buffer.size(), grow_sink, nullptr};
  const Outcome o = transcode(q, &sink);
  if (o.status != kDone) {
    std::fprintf(stderr, "isa_levels: the transcoder stopped (status %d) at byte %zu\n", o.status, o.offset);
    std::exit(1);
  }
  return {sink.ptr, sink.len};
}

struct Direction {
  const char *title;
  const char *from;  // the file of the source
  const char *core_opts;  // ZUM.zum when not null, else the transcoder
  Reader reader;
  Writer writer;
};

// The codes as ZUM.convert's from: and to: name them.
constexpr Direction kDirections[] = {
    {"zum EUC→SJIS", "euc", "-s", kReadEucJp, kWriteUtf8},
    {"zum SJIS→EUC", "sjis", "-e", kReadEucJp, kWriteUtf8},
    {"zum EUC→JIS", "euc", "", kReadEucJp, kWriteUtf8},
    {"zum JIS→EUC", "jis", "-e", kReadEucJp, kWriteUtf8},
    {"zum SJIS→JIS", "sjis", "", kReadEucJp, kWriteUtf8},
    {"zum JIS→SJIS", "jis", "-s", kReadEucJp, kWriteUtf8},
    {"EUC→UTF-8", "euc", nullptr, kReadEucJp, kWriteUtf8},
    {"SJIS→UTF-8", "sjis", nullptr, kReadShiftJis, kWriteUtf8},
    {"JIS→UTF-8", "jis", nullptr, kReadFamilyJis, kWriteUtf8},
    {"UTF-8→EUC", "utf8", nullptr, kReadUtf8, kWriteFamilyEuc},
    {"UTF-8→SJIS", "utf8", nullptr, kReadUtf8, kWriteFamilySjis},
    {"UTF-8→JIS", "utf8", nullptr, kReadUtf8, kWriteFamilyJis},
    {"UTF-8→Shift_JIS", "utf8", nullptr, kReadUtf8, kWriteShiftJis},
    {"UTF-8→CP932", "utf8", nullptr, kReadUtf8, kWriteWindows31j},
    {"EUC→SJIS", "euc", nullptr, kReadEucJp, kWriteFamilySjis},
    {"SJIS→EUC", "sjis", nullptr, kReadShiftJis, kWriteFamilyEuc},
    {"EUC→JIS", "euc", nullptr, kReadEucJp, kWriteFamilyJis},
    {"JIS→EUC", "jis", nullptr, kReadFamilyJis, kWriteFamilyEuc},
    {"SJIS→JIS", "sjis", nullptr, kReadShiftJis, kWriteFamilyJis},
    {"JIS→SJIS", "jis", nullptr, kReadFamilyJis, kWriteFamilySjis},
};

// s, then spaces to `width` characters (the arrows are three bytes each).
void print_padded(const char *s, size_t width) {
  size_t chars = 0;
  for (const char *p = s; *p; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  std::printf("%s%*s", s, static_cast<int>(chars < width ? width - chars : 0), "");
}

constexpr Isa kLevels[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512};

// At least this many runs of each level.
constexpr int kRounds = 5;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv) {
  double min_time = 1.0;
  std::string only, levels;
  std::vector<std::pair<std::string, std::string>> samples;
  for (int a = 1; a < argc; ++a) {
    const char *arg = argv[a];
    if (std::strncmp(arg, "--min-time=", 11) == 0) {
      min_time = std::atof(arg + 11);
    } else if (std::strncmp(arg, "--levels=", 9) == 0) {
      levels = arg + 9;
    } else if (std::strncmp(arg, "--only=", 7) == 0) {
      only = arg + 7;
    } else if (const char *eq = std::strchr(arg, '=')) {
      samples.emplace_back(std::string(arg, eq), std::string(eq + 1));
    } else {
      std::fprintf(stderr, "usage: isa_levels [--min-time=SECONDS] [--only=TEXT] [--levels=NAME,...] SAMPLE=DIR/PREFIX ...\n");
      return 2;
    }
  }
  const Isa saved = isa_in_use();
  print_padded("direction", 16);
  std::printf(" %-12s", "sample");
  for (Isa l : kLevels) std::printf(" %8s", isa_name(l));
  std::printf("   MB/s of source\n");
  bool differ = false;
  for (const Direction &d : kDirections) {
    if (std::strstr(d.title, only.c_str()) == nullptr) continue;
    for (const auto &[name, prefix] : samples) {
      const std::string src = read_file(prefix + "." + d.from);
      core_buffer.assign(3 * src.size() + 64, 0);
      sink_buffer.assign(output_bound(d.reader, d.writer, src.size(), 0), 0);
      auto once = [&] {
        return d.core_opts ? convert_core(d.core_opts, src) : convert_transcoder(d.reader, d.writer, src, false);
      };
      std::string reference;
      if (!d.core_opts) reference = convert_transcoder(d.reader, d.writer, src, true).str();
      print_padded(d.title, 16);
      std::printf(" %-12s", name.c_str());
      // The levels run in turn, round after round, so that a busy moment of
      // the machine falls on all of them alike; each keeps its best run.
      std::vector<Isa> run_levels;
      for (Isa l : kLevels) {
        if ((levels.empty() || levels.find(isa_name(l)) != std::string::npos) && use_isa(l)) run_levels.push_back(l);
      }
      double best[4] = {0, 0, 0, 0};
      for (Isa l : run_levels) {
        use_isa(l);
        const std::string out = once().str();
        if (reference.empty()) reference = out;
        if (out != reference) {
          differ = true;
          std::fprintf(stderr, "isa_levels: %s on %s at %s differs from the %s\n", d.title, name.c_str(), isa_name(l),
                       d.core_opts ? "scalar level" : "plain path");
        }
        best[static_cast<int>(l)] = 1e30;
      }
      double total = 0;
      for (int round = 0; round < kRounds || total < min_time; ++round) {
        for (Isa l : run_levels) {
          use_isa(l);
          const double t0 = now();
          once();
          const double t = now() - t0;
          total += t;
          double &b = best[static_cast<int>(l)];
          if (t < b) b = t;
        }
      }
      for (Isa l : kLevels) {
        const double b = best[static_cast<int>(l)];
        if (b == 0) std::printf(" %8s", "-");
        else std::printf(" %8.0f", src.size() / b / 1e6);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  use_isa(saved);
  return differ ? 1 : 0;
}
