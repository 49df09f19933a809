// The committed seed corpus of the fuzz targets is exactly what wire_fuzz_seeds writes from the
// sample messages, so the fuzzers start from valid frames of every kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "wire_samples.h"

namespace {

using namespace tavrin::wire;
using Bytes = std::vector<std::uint8_t>;

TEST(SeedCorpus, MatchesTheSampleMessages) {
  const std::filesystem::path corpus = TAVRIN_WIRE_CORPUS_DIR;
  std::map<std::string, Bytes> committed;
  for (const char* folder : {"link", "local"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      committed[std::string(folder) + "/" + entry.path().filename().string()] =
          Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  std::map<std::string, Bytes> expected;
  for (const auto& [name, frame] : samples::seed_frames()) {
    const auto payload = samples::payload_of(frame);
    expected[name] = Bytes(payload.begin(), payload.end());
  }
  EXPECT_EQ(samples::seed_frames().size(), samples::link_messages().size() + 8);
  EXPECT_TRUE(committed == expected)
      << "the seeds differ from the samples; rewrite them with wire_fuzz_seeds (fuzz/README.md)";
}

}  // namespace
