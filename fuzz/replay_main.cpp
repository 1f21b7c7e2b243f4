// main() for the fuzz targets without libFuzzer: runs each file named on the
// command line (directories are walked) through LLVMFuzzerTestOneInput once.
// Built by the root CMakeLists.txt with g++ and run by CTest on the seed corpus
// of each target (rake core_test), so the targets keep compiling without
// clang and the seed corpus and past findings can be replayed anywhere.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int run_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int errors = 0;
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> files;
      for (const auto &e : std::filesystem::recursive_directory_iterator(arg)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto &f : files) errors += run_file(f), ++count;
    } else {
      errors += run_file(arg), ++count;
    }
  }
  std::printf("replay: %zu inputs, %d unreadable\n", count, errors);
  return errors == 0 ? 0 : 1;
}
