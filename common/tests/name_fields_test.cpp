// The name-field helpers against the fake, whose ACSSVC performs CONVERT for real.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/issue_verb.h"
#include "common/name_fields.h"
#include "stdout_capture.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"
#include "zolvane/far_ptr.h"

namespace {

namespace cv = tavrin::convert;
namespace rc = tavrin::rc;
using Bytes = std::vector<std::uint8_t>;

class NameFields : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  // Turns a field of whatever width into one vector type, so that it can be compared with the
  // strings the fake builds.
  template <std::size_t N>
  static Bytes bytes(const std::array<std::uint8_t, N>& field) {
    return Bytes(field.begin(), field.end());
  }
};

TEST_F(NameFields, FillFieldCopiesAndBlankFills) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"#INTER", 8, "#INTER  "},
      {"NOTEPOST", 8, "NOTEPOST"},
      {"", 4, "    "},
      {"TOOLONGTEXT", 4, "TOOL"},  // cut at the width, never past it
  };
  for (const Case& c : cases) {
    // The array is longer than the widths used and filled with 'x', which makes field[width] a
    // guard byte: for "TOOLONGTEXT" at width 4 the field must read "TOOL" and field[4] must still
    // be 'x'.
    std::array<std::uint8_t, 12> field;
    field.fill('x');
    common::fill_field(field.data(), c.text, c.width);
    EXPECT_EQ(std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(c.width)),
              c.expected);
    EXPECT_EQ(field[c.width], 'x') << c.text;
  }
}

TEST_F(NameFields, FullyQualifiedNameKeepsItsPeriodThroughTheNetworkNameSet) {
  std::array<std::uint8_t, 17> field;
  // Starts as a failure, so that the nullopt expected below can only have come from the call.
  common::Ending ending = 1;
  const std::string out = common_test::capture_stdout([&] {
    ending = common::set_name_field(field.data(), "NETA.LU1", field.size(), cv::kSetNetworkName);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(ending, std::nullopt);
  // The expected field is four bytes for NETA, the EBCDIC period 0x4B, three bytes for LU1, and
  // then EBCDIC blanks, 0x40, up to 17.
  Bytes expected = fake::ebcdic("NETA");
  expected.push_back(0x4B);
  const Bytes lu = fake::ebcdic("LU1");
  expected.insert(expected.end(), lu.begin(), lu.end());
  expected.resize(17, 0x40);
  EXPECT_EQ(bytes(field), expected);

  // CONVERT saw the at sign where the period is, and the blanks of the padding.
  const fake::Call* convert = fake::find_call("CONVERT");
  ASSERT_NE(convert, nullptr);
  EXPECT_EQ(convert->entry, fake::Entry::kAcssvc);
  EXPECT_EQ(convert->data, fake::ascii("NETA@LU1", 17));
  EXPECT_EQ(convert->field(cv::kCharacterSet, 1), Bytes{cv::kSetNetworkName});
  EXPECT_EQ(fake::problems(), "");

  // And back: the EBCDIC period comes back as the host period.
  EXPECT_EQ(
      common::convert_field(field.data(), field.size(), cv::kEbcdicToAscii, cv::kSetNetworkName),
      std::nullopt);
  EXPECT_EQ(bytes(field), fake::ascii("NETA.LU1", 17));
}

TEST_F(NameFields, ModeAndTpNamesKeepTheirPaddingBlanks) {
  std::array<std::uint8_t, 8> mode;
  EXPECT_EQ(common::set_name_field(mode.data(), "#INTER", mode.size(), cv::kSetNetworkName),
            std::nullopt);
  // The six characters of #INTER are followed by two blanks that were converted too: 0x40, not the
  // ASCII 0x20.
  EXPECT_EQ(bytes(mode), (Bytes{0x7B, 0xC9, 0xD5, 0xE3, 0xC5, 0xD9, 0x40, 0x40}));

  std::array<std::uint8_t, 64> tp_name;
  EXPECT_EQ(common::set_name_field(tp_name.data(), "NOTEPOST", tp_name.size(), cv::kSetFull),
            std::nullopt);
  // The TP name goes through the full set instead of the network name set, and its 56 padding
  // blanks must come out as EBCDIC blanks as well.
  EXPECT_EQ(bytes(tp_name), fake::ebcdic("NOTEPOST", 64));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(NameFields, ConvertRoundTripsTheFullSet) {
  std::array<std::uint8_t, 64> field;
  // Fills the field with the 64 codes from 0x20 to 0x5F, each once, so that two characters
  // converted to the same byte would show on the way back.
  for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<std::uint8_t>(0x20 + i);
  const auto original = field;
  EXPECT_EQ(common::convert_field(field.data(), field.size(), cv::kAsciiToEbcdic, cv::kSetFull),
            std::nullopt);
  // Shows that the first call changed the field; without it, two calls that did nothing would pass
  // as a round trip.
  EXPECT_NE(field, original);
  EXPECT_EQ(common::convert_field(field.data(), field.size(), cv::kEbcdicToAscii, cv::kSetFull),
            std::nullopt);
  EXPECT_EQ(field, original);
}

// Straight through the CONVERT verb, with no period swap: the period is outside the set.
TEST_F(NameFields, ConvertRejectsAPeriodUnderTheNetworkNameSet) {
  std::array<std::uint8_t, 8> field;
  // The eight characters fill the field exactly, so there is no padding and the period is the one
  // character that the set does not take.
  common::fill_field(field.data(), "NETA.LU1", field.size());
  std::array<std::uint8_t, cv::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kConvert);
  block[cv::kDirection] = cv::kAsciiToEbcdic;
  block[cv::kCharacterSet] = cv::kSetNetworkName;
  // The length is stored in host byte order, unlike the return codes in the header, which are
  // big-endian.
  tavrin::put_host16(block.data() + cv::kLength, field.size());
  // This pointer has to stay in scope until call_entry has returned, because its selector is
  // released when it is destroyed. Source and target both get it, so the conversion is done in
  // place.
  const common::CallPointer field_pointer(field.data(), field.size());
  zolvane::put_far_ptr(block.data() + cv::kSource, field_pointer.get());
  zolvane::put_far_ptr(block.data() + cv::kTarget, field_pointer.get());

  const common::VerbCodes codes = common::call_entry(ACSSVC, block.data(), block.size());
  EXPECT_EQ(codes.primary_rc, rc::kParameterCheck);
  EXPECT_EQ(codes.secondary_rc, rc::kConvertBadCharacter);
  // A refused conversion must leave the field in ASCII, without some of its characters already
  // converted.
  EXPECT_EQ(bytes(field), fake::ascii("NETA.LU1"));
}

// A failed CONVERT is reported and the field keeps what the service left (with the EBCDIC period
// put back); only "Tavrin not started" answers the Ending 1, with its line.
TEST_F(NameFields, AFailedConvertIsReportedAndOnlyTavrinNotStartedEnds) {
  struct Case {
    std::uint16_t primary;
    std::uint32_t secondary;
    std::string out;
    common::Ending ending;
  };
  // The last case differs from issue_verb: there kNotLoaded adds an explanation and answers 1,
  // while here it is reported like other failures and the caller goes on.
  const Case cases[] = {
      {rc::kParameterCheck, 0x1A3, "Unexpected return code on CONVERT verb (0001 000001A3).\n",
       std::nullopt},
      {rc::kNotStarted, 0,
       "Unexpected return code on CONVERT verb (F012 00000000).\n\tTavrin is not started\n", 1},
      {rc::kNotLoaded, 0, "Unexpected return code on CONVERT verb (F004 00000000).\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    fake::reset();
    fake::script_verb(tavrin::op::kConvert, fake::VerbAnswer().codes(c.primary, c.secondary));
    std::array<std::uint8_t, 17> field;
    common::Ending ending;
    const std::string out = common_test::capture_stdout([&] {
      ending = common::set_name_field(field.data(), "NETA.LU1", field.size(), cv::kSetNetworkName);
    });
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(ending, c.ending);
    // The scripted failure converts nothing, so the field still holds the ASCII text that was
    // handed to CONVERT, at sign included. Byte 4, just after NETA, is then overwritten with 0x4B,
    // because the period is put back whether or not the conversion worked.
    Bytes expected = fake::ascii("NETA@LU1", 17);
    expected[4] = 0x4B;
    EXPECT_EQ(bytes(field), expected);
    EXPECT_EQ(fake::problems(), "");
  }
}

}  // namespace
