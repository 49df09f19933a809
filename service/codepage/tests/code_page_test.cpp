// Code page 037 tables and conversion under the two character sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavrin/blocks/convert.h"
#include "tavrin/codepage.h"

namespace {

using tavrin::codepage::convert_text;
using Bytes = std::vector<std::uint8_t>;
namespace cv = tavrin::convert;
namespace rc = tavrin::rc;

// Takes exactly text.size() bytes and no terminator, so "#INTER  " gives eight. A literal passed
// here ends at its first NUL, so the case with a 0x00 further down spells out its bytes.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Going both ways over all 256 values shows that the two tables are inverses and that no two bytes
// share a code. It can't show that the codes are the right ones; KnownCharacters pins those.
TEST(CodePage037, EveryByteRoundTripsBothWays) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(tavrin::codepage::to_host(tavrin::codepage::to_ebcdic(byte)), byte) << b;
    EXPECT_EQ(tavrin::codepage::to_ebcdic(tavrin::codepage::to_host(byte)), byte) << b;
  }
}

TEST(CodePage037, KnownCharacters) {
  struct Case {
    char host;
    std::uint8_t ebcdic;
  };
  // EBCDIC letters come in three runs, so the cases take the edges: 'I' is 0xC9 but 'J' is 0xD1,
  // and 'R' is 0xD9 but 'S' is 0xE2.
  const Case cases[] = {{'A', 0xC1}, {'I', 0xC9}, {'J', 0xD1}, {'R', 0xD9}, {'S', 0xE2},
                        {'Z', 0xE9}, {'a', 0x81}, {'z', 0xA9}, {'0', 0xF0}, {'9', 0xF9},
                        {' ', 0x40}, {'.', 0x4B}, {'@', 0x7C}, {'#', 0x7B}, {'$', 0x5B},
                        {'|', 0x4F}, {'!', 0x5A}, {'[', 0xBA}, {']', 0xBB}, {'\n', 0x25}};
  for (const Case& c : cases) {
    EXPECT_EQ(tavrin::codepage::to_ebcdic(static_cast<std::uint8_t>(c.host)), c.ebcdic) << c.host;
  }
}

TEST(ConvertText, FullSetConvertsEveryByteBothWays) {
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
  Bytes ebcdic(256), back(256);
  ASSERT_EQ(convert_text(all.data(), ebcdic.data(), 256, cv::kAsciiToEbcdic, cv::kSetFull), 0u);
  ASSERT_EQ(convert_text(ebcdic.data(), back.data(), 256, cv::kEbcdicToAscii, cv::kSetFull), 0u);
  EXPECT_EQ(back, all);
  // all[b] equals b, so the host character itself is the index of its converted byte.
  EXPECT_EQ(ebcdic['A'], 0xC1);
}

// Source and target are the same buffer. The second call checks the EBCDIC form of the set, so the
// blanks must pass as 0x20 and then as 0x40.
TEST(ConvertText, NetworkNameSetKeepsPaddingBlanksBothWays) {
  Bytes field = bytes_of("#INTER  ");
  ASSERT_EQ(convert_text(field.data(), field.data(), field.size(), cv::kAsciiToEbcdic,
                         cv::kSetNetworkName),
            0u);
  EXPECT_EQ(field, (Bytes{0x7B, 0xC9, 0xD5, 0xE3, 0xC5, 0xD9, 0x40, 0x40}));
  ASSERT_EQ(convert_text(field.data(), field.data(), field.size(), cv::kEbcdicToAscii,
                         cv::kSetNetworkName),
            0u);
  EXPECT_EQ(field, bytes_of("#INTER  "));
}

TEST(ConvertText, NetworkNameSetAcceptsItsWholeAlphabet) {
  const Bytes alphabet = bytes_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$#@ ");
  Bytes ebcdic(alphabet.size()), back(alphabet.size());
  ASSERT_EQ(convert_text(alphabet.data(), ebcdic.data(), alphabet.size(), cv::kAsciiToEbcdic,
                         cv::kSetNetworkName),
            0u);
  ASSERT_EQ(convert_text(ebcdic.data(), back.data(), ebcdic.size(), cv::kEbcdicToAscii,
                         cv::kSetNetworkName),
            0u);
  EXPECT_EQ(back, alphabet);
}

// Anything outside the set fails the whole field and leaves the target as it was.
TEST(ConvertText, NetworkNameSetRejectsOtherBytesAndLeavesTarget) {
  struct Case {
    Bytes source;
    unsigned char direction;
  };
  // In most cases good bytes come before the bad one: the four letters of "NETA" convert in the
  // private copy before the period fails, and none of them may reach the target.
  const Case cases[] = {
      {bytes_of("NETA.LU1"), cv::kAsciiToEbcdic},  // the period
      {bytes_of("#inter  "), cv::kAsciiToEbcdic},  // lower case
      {bytes_of("LU-1    "), cv::kAsciiToEbcdic},
      {Bytes{'L', 'U', 0x00, ' '}, cv::kAsciiToEbcdic},
      {Bytes{0xC1, 0x4B, 0xC2}, cv::kEbcdicToAscii},  // EBCDIC period
      {Bytes{0xC1, 0x81}, cv::kEbcdicToAscii},        // EBCDIC lower-case a
  };
  for (const Case& c : cases) {
    Bytes target(c.source.size(), 0xEE);
    EXPECT_EQ(convert_text(c.source.data(), target.data(), c.source.size(), c.direction,
                           cv::kSetNetworkName),
              rc::kConvertBadCharacter);
    EXPECT_EQ(target, Bytes(c.source.size(), 0xEE));
  }
}

TEST(ConvertText, OverlappingSourceAndTargetReadTheSourceAsItWas) {
  Bytes buffer = bytes_of("ABCDEF");
  // Reads indexes 0 to 3 and writes 2 to 5. Converting straight into the target would put 0xC1
  // over 'C' before it was read.
  ASSERT_EQ(convert_text(buffer.data(), buffer.data() + 2, 4, cv::kAsciiToEbcdic, cv::kSetFull),
            0u);
  EXPECT_EQ(buffer, (Bytes{'A', 'B', 0xC1, 0xC2, 0xC3, 0xC4}));
}

// The value 2 is neither a direction nor a character set. Each call has one bad argument, so the
// expected code doesn't depend on which is checked first.
TEST(ConvertText, BadDirectionOrCharacterSet) {
  Bytes field = bytes_of("AB");
  EXPECT_EQ(convert_text(field.data(), field.data(), 2, 2, cv::kSetFull), rc::kConvertBadDirection);
  EXPECT_EQ(convert_text(field.data(), field.data(), 2, cv::kAsciiToEbcdic, 2),
            rc::kConvertBadCharacterSet);
  EXPECT_EQ(field, bytes_of("AB"));
}

}  // namespace
