// Deterministic mutation of valid frames: many thousands of truncated, bit-flipped, overwritten
// and extended variants of every sample payload go to the decoders. None may crash (run under a
// sanitizer build to see memory faults), and each one a decoder accepts must re-encode to a frame
// carrying exactly that payload (decoder_oracle.h). The seed is fixed so a failure repeats.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "decoder_oracle.h"
#include "wire_samples.h"

namespace {

using namespace tavrin::wire;
using Bytes = std::vector<std::uint8_t>;

constexpr int kVariantsPerSample = 4000;

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  Bytes variant_of(const Bytes& seed) {
    Bytes bytes = seed;
    const std::uint32_t steps = 1 + below(3);
    for (std::uint32_t i = 0; i < steps; ++i) mutate_once(bytes);
    return bytes;
  }

 private:
  // std::mt19937's output is fixed by the standard; the distributions are not, so none is used.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(rng_() % bound); }
  std::uint8_t any_byte() { return static_cast<std::uint8_t>(rng_()); }

  void mutate_once(Bytes& bytes) {
    // Values that sit on or next to the protocols' limits, for length and count fields.
    static constexpr std::uint32_t kEdges[] = {0,       1,          63,         64,      65,
                                               256,     257,        512,        513,     4096,
                                               4097,    0x10000,    0x10001,    0x80000, 0x80001,
                                               0x100000, 0x7FFFFFFF, 0xFFFFFFFF};
    const auto size = static_cast<std::uint32_t>(bytes.size());
    switch (below(7)) {
      case 0:  // truncate
        bytes.resize(below(size + 1));
        break;
      case 1:  // flip a bit
        if (size > 0) bytes[below(size)] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 2:  // replace a byte
        if (size > 0) bytes[below(size)] = any_byte();
        break;
      case 3: {  // overwrite a 32-bit field, least significant byte first
        if (size < 4) break;
        const std::uint32_t at = below(size - 3);
        const std::uint32_t value = kEdges[below(std::size(kEdges))];
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
      }
      case 4: {  // append
        const std::uint32_t count = 1 + below(8);
        for (std::uint32_t i = 0; i < count; ++i) bytes.push_back(any_byte());
        break;
      }
      case 5: {  // insert inside
        const std::uint32_t at = below(size + 1);
        const std::uint32_t count = 1 + below(8);
        for (std::uint32_t i = 0; i < count; ++i) {
          bytes.insert(bytes.begin() + at, any_byte());
        }
        break;
      }
      case 6: {  // erase a run
        if (size == 0) break;
        const std::uint32_t at = below(size);
        const std::uint32_t count = 1 + below(std::min<std::uint32_t>(8, size - at));
        bytes.erase(bytes.begin() + at, bytes.begin() + at + count);
        break;
      }
    }
  }

  std::mt19937 rng_;
};

std::string hex(const Bytes& bytes) {
  std::string text;
  char digits[4];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

struct Tally {
  int accepted = 0;
  int rejected = 0;
  int broken = 0;
};

template <class Check>
Tally mutate_all(const std::vector<Bytes>& frames, std::uint32_t seed, Check check) {
  Mutator mutator(seed);
  Tally tally;
  for (const auto& frame : frames) {
    const Bytes payload(frame.begin() + kFrameHeaderSize, frame.end());
    for (int i = 0; i < kVariantsPerSample; ++i) {
      const Bytes variant = mutator.variant_of(payload);
      const oracle::Finding finding = check(variant);
      switch (finding.verdict) {
        case oracle::Verdict::kAccepted: ++tally.accepted; break;
        case oracle::Verdict::kRejected: ++tally.rejected; break;
        case oracle::Verdict::kBroken:
          if (++tally.broken <= 5) ADD_FAILURE() << finding.reason << ": " << hex(variant);
          break;
      }
    }
  }
  return tally;
}

TEST(Mutation, LinkDecoderSurvivesMutatedFramesAndAcceptsOnlyWhatItCanReencode) {
  const Tally tally = mutate_all(samples::link_frames(), 0x5EED0001,
                                 [](const Bytes& p) { return oracle::check_link_payload(p); });
  EXPECT_EQ(tally.broken, 0);
  // Both paths ran: flipped bits in names, data and numbers leave frames valid.
  EXPECT_GT(tally.accepted, 1000);
  EXPECT_GT(tally.rejected, 10000);
}

TEST(Mutation, LocalDecodersSurviveMutatedFramesAndAcceptOnlyWhatTheyCanReencode) {
  const Tally tally = mutate_all(samples::local_frames(), 0x5EED0002,
                                 [](const Bytes& p) { return oracle::check_local_payload(p); });
  EXPECT_EQ(tally.broken, 0);
  EXPECT_GT(tally.accepted, 1000);
  EXPECT_GT(tally.rejected, 10000);
}

}  // namespace
