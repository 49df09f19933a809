// Writes the seed corpus of the fuzz targets under DIR (link/ and local/), one payload file per
// sample of tests/wire_samples.h's seed_frames(). Run it over service/wire/fuzz/corpus when a
// message layout or a sample changes:
//
//   wire_fuzz_seeds service/wire/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "wire_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wire_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const auto seeds = tavrin::wire::samples::seed_frames();
  for (const auto& [name, frame] : seeds) {
    const auto path = dir / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto payload = tavrin::wire::samples::payload_of(frame);
    out.write(reinterpret_cast<const char*>(payload.data()),
              static_cast<std::streamsize>(payload.size()));
    if (!out) {
      std::fprintf(stderr, "wire_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%zu seeds written under %s\n", seeds.size(), dir.c_str());
  return 0;
}
