// A file of pseudo-random bytes for the copy tests: the same size always gives the same bytes
// (splitmix64 seeded with the size), so a test that copies it can compare the copy with the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin::test {

inline void write_random_file(const std::string& path, std::uint64_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::uint64_t state = size;
  std::vector<std::uint64_t> chunk(1 << 17);
  while (size > 0) {
    for (auto& word : chunk) {
      std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
    const std::uint64_t bytes = std::min<std::uint64_t>(size, chunk.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(bytes));
    size -= bytes;
  }
}

}  // namespace tavrin::test
