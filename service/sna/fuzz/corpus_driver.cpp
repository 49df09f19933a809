// Runs the SNA fuzz targets' bodies over files, without libFuzzer: the seed corpus under ctest
// (sna.fuzz_corpus), or a crash input saved by the fuzzer in a normal build.
//
//   sna_fuzz_corpus [--link PATH]... [--nlp PATH]... [--session PATH]... [--ru PATH]...
//
// A PATH is a file or a folder of files. Exits 0 when every input passed, 2 on a usage error or
// when a PATH holds no input; a broken input aborts in the target body.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "oracle.h"

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

std::vector<std::filesystem::path> inputs_at(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
  } else if (std::filesystem::is_regular_file(path, ec)) {
    files.push_back(path);
  }
  return files;
}

bool run_inputs(Target target, const std::filesystem::path& path) {
  const auto files = inputs_at(path);
  if (files.empty()) {
    std::fprintf(stderr, "sna_fuzz_corpus: no input at %s\n", path.c_str());
    return false;
  }
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    target(bytes.data(), bytes.size());
  }
  std::printf("%s: %zu inputs passed\n", path.c_str(), files.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(stderr,
                 "usage: sna_fuzz_corpus [--link PATH]... [--nlp PATH]... [--session PATH]... "
                 "[--ru PATH]...\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    Target target = nullptr;
    if (option == "--link") target = tavrin_fuzz_sna_link;
    if (option == "--nlp") target = tavrin_fuzz_sna_nlp;
    if (option == "--session") target = tavrin_fuzz_sna_session;
    if (option == "--ru") target = tavrin_fuzz_sna_ru;
    if (target == nullptr) {
      std::fprintf(stderr, "sna_fuzz_corpus: unknown option %s\n", argv[i]);
      return 2;
    }
    if (!run_inputs(target, argv[i + 1])) return 2;
  }
  return 0;
}
