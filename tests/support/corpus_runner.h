// Runs fuzz target bodies over files, without libFuzzer: what a corpus driver's main does for the
// seed corpus under ctest, or for a crash input saved by the fuzzer in a normal build.
//
//   PROGRAM [--OPTION PATH]...
//
// Each option names one target body; a PATH is a file or a folder of files. run_corpus returns
// 0 when every input passed, 2 on a usage error or when a PATH holds no input; a broken input
// aborts in the target body. Nothing here knows a target: the driver passes its table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test {

using CorpusTarget = int (*)(const std::uint8_t*, std::size_t);

struct CorpusOption {
  std::string_view option;  // "--link"
  CorpusTarget target;
};

inline std::vector<std::filesystem::path> corpus_inputs_at(const std::filesystem::path& path) {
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

inline int run_corpus(const char* program, std::initializer_list<CorpusOption> options, int argc,
                      char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::string usage = std::string("usage: ") + program;
    for (const auto& o : options) usage += " [" + std::string(o.option) + " PATH]...";
    std::fprintf(stderr, "%s\n", usage.c_str());
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    CorpusTarget target = nullptr;
    for (const auto& o : options) {
      if (o.option == argv[i]) target = o.target;
    }
    if (target == nullptr) {
      std::fprintf(stderr, "%s: unknown option %s\n", program, argv[i]);
      return 2;
    }
    const std::filesystem::path path = argv[i + 1];
    const auto files = corpus_inputs_at(path);
    if (files.empty()) {
      std::fprintf(stderr, "%s: no input at %s\n", program, path.c_str());
      return 2;
    }
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
      target(bytes.data(), bytes.size());
    }
    std::printf("%s: %zu inputs passed\n", path.c_str(), files.size());
  }
  return 0;
}

}  // namespace tavrin::test
