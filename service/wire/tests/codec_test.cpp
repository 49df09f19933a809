// The byte codec both protocols are built on: exact bytes for each integer width and byte string,
// and a Reader that never reads past its input and, once failed, stays failed.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "wire/codec.h"

namespace {

using tavrin::wire::Reader;
using tavrin::wire::Writer;
using Bytes = std::vector<std::uint8_t>;

// The test values have differing bytes within each multi-byte integer, so a swapped or dropped
// byte shows up in the exact comparison. A string or byte string is a 32-bit length and then its
// bytes, so the empty one still takes four; -2 goes out in two's complement as FE FF FF FF.
TEST(Codec, WriterPutsIntegersLeastSignificantFirstAndStringsWithLength) {
  Writer w;
  w.put_u8(0xA1);
  w.put_u16(0x0102);
  w.put_u32(0x03040506);
  w.put_u64(0x0708090A0B0C0D0Eull);
  w.put_i32(-2);
  w.put_string("AB");
  w.put_bytes(Bytes{});
  EXPECT_EQ(w.bytes(), (Bytes{0xA1, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C, 0x0B,
                              0x0A, 0x09, 0x08, 0x07, 0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00,
                              0x00, 'A', 'B', 0x00, 0x00, 0x00, 0x00}));

  Reader r(w.bytes());
  std::uint8_t u8;
  std::uint16_t u16;
  std::uint32_t u32;
  std::uint64_t u64;
  std::int32_t i32;
  // Both targets start with old contents, so the checks below also show that a read replaces them
  // and does not append.
  std::string text = "old";
  Bytes empty{1, 2};
  // The reads must follow the order of the writes, since the bytes carry no type marks. The limits
  // 2 and 0 equal the lengths read, so a limit is inclusive.
  ASSERT_TRUE(r.get_u8(u8) && r.get_u16(u16) && r.get_u32(u32) && r.get_u64(u64) &&
              r.get_i32(i32) && r.get_string(text, 2) && r.get_bytes(empty, 0));
  EXPECT_EQ(u8, 0xA1);
  EXPECT_EQ(u16, 0x0102);
  EXPECT_EQ(u32, 0x03040506u);
  EXPECT_EQ(u64, 0x0708090A0B0C0D0Eull);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(text, "AB");
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(r.at_end());
}

TEST(Codec, ReaderStaysFailedAfterAShortRead) {
  const Bytes input{1, 2, 3};
  Reader r(input);
  std::uint32_t u32 = 0xDEADBEEF;
  EXPECT_FALSE(r.get_u32(u32));
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.at_end());
  // Three bytes are still there, but a failed reader hands out none of them.
  std::uint8_t u8 = 0;
  std::span<const std::uint8_t> view;
  EXPECT_FALSE(r.get_u8(u8));
  // Even a read of zero bytes, which needs no input, is refused once the reader has failed.
  EXPECT_FALSE(r.get_raw(0, view));
  EXPECT_EQ(r.remaining(), input.size());
  EXPECT_FALSE(r.ok());
}

TEST(Codec, ByteStringsLongerThanTheirLimitOrTheirInputFailTheReader) {
  struct Case {
    const char* what;
    Bytes input;
    std::size_t max_length;
  };
  // Each case isolates one check. In the first, all three bytes are present and only the limit of
  // 2 refuses them; in the third, the limit is the largest possible, so only the comparison with
  // the input can.
  const Case cases[] = {
      {"over the limit", {3, 0, 0, 0, 'a', 'b', 'c'}, 2},
      {"longer than what follows", {4, 0, 0, 0, 'a', 'b', 'c'}, 16},
      {"length of 2^32-1", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, std::numeric_limits<std::size_t>::max()},
      {"short length field", {1, 0, 0}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.input);
    std::string text = "kept";
    EXPECT_FALSE(r.get_string(text, c.max_length));
    EXPECT_FALSE(r.ok());
    std::uint8_t u8;
    EXPECT_FALSE(r.get_u8(u8));  // and stays failed
  }
}

TEST(Codec, RawReadsOfHugeCountsFailWithoutWrapping) {
  const Bytes input{1, 2, 3, 4};
  Reader r(input);
  std::uint8_t u8;
  // Moves the position to 1 first: 1 plus the largest size_t wraps to 0, which a check of the form
  // position + count <= size would let through.
  ASSERT_TRUE(r.get_u8(u8));
  std::span<const std::uint8_t> view;
  EXPECT_FALSE(r.get_raw(std::numeric_limits<std::size_t>::max(), view));
  EXPECT_FALSE(r.ok());
}

}  // namespace
