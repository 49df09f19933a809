// The CONVERT verb on a block: far pointers, return codes, and the target on every fault.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tavrin/blocks/convert.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"

namespace {

namespace cv = tavrin::convert;
namespace rc = tavrin::rc;
using Bytes = std::vector<std::uint8_t>;

// Runs perform_convert on a block in memory whose far pointers name an eight-byte field. SetUp
// makes the field addressable through a far pointer and starts the block; each test then sets the
// operands with fill, performs the verb, and reads back the return codes and the field. Block and
// field keep their state between calls within a test, so a second call starts from what the first
// one left.
class ConvertVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(field_.data(), "#INTER  ", 8);
    field_ptr_ = zolvane::far_ptr_to(field_.data(), field_.size());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a null field
    // pointer.
    ASSERT_FALSE(field_ptr_.is_null());
    block_.fill(0);
    tavrin::put_be16(block_.data() + tavrin::vcb::kOpcode, tavrin::op::kConvert);
    // With the zero from fill(0) left here, the tests that expect secondary 0 would pass even if
    // the verb never wrote it.
    tavrin::put_be32(block_.data() + tavrin::vcb::kSecondaryRc, 0xDEADBEEF);  // must be answered
  }
  void TearDown() override { zolvane::release_far_ptr(field_ptr_); }

  // Sets the five operands and leaves the opcode and return codes alone. The length is stored in
  // host order because perform_convert reads it with get_host16, unlike the big-endian header
  // fields.
  void fill(unsigned char direction, unsigned char character_set, std::uint16_t length,
            zolvane::FarPtr source, zolvane::FarPtr target) {
    block_[cv::kDirection] = direction;
    block_[cv::kCharacterSet] = character_set;
    tavrin::put_host16(block_.data() + cv::kLength, length);
    zolvane::put_far_ptr(block_.data() + cv::kSource, source);
    zolvane::put_far_ptr(block_.data() + cv::kTarget, target);
  }
  std::uint16_t primary() const {
    return tavrin::get_be16(block_.data() + tavrin::vcb::kPrimaryRc);
  }
  std::uint32_t secondary() const {
    return tavrin::get_be32(block_.data() + tavrin::vcb::kSecondaryRc);
  }
  Bytes field() const { return Bytes(field_.begin(), field_.end()); }

  std::array<std::uint8_t, 8> field_{};
  // Covers exactly the eight bytes of field_, so a length of 9 from its start does not resolve.
  // TearDown releases it.
  zolvane::FarPtr field_ptr_;
  std::array<std::uint8_t, cv::kSize> block_{};
};

TEST_F(ConvertVerb, InPlaceRoundTripUnderTheNetworkNameSet) {
  fill(cv::kAsciiToEbcdic, cv::kSetNetworkName, 8, field_ptr_, field_ptr_);
  tavrin::perform_convert(block_.data(), block_.size());
  EXPECT_EQ(primary(), rc::kOk);
  EXPECT_EQ(secondary(), 0u);
  EXPECT_EQ(field(), (Bytes{0x7B, 0xC9, 0xD5, 0xE3, 0xC5, 0xD9, 0x40, 0x40}));

  // The verb writes only the return codes into the block, so changing the direction is enough to
  // send the same field back.
  block_[cv::kDirection] = cv::kEbcdicToAscii;
  tavrin::perform_convert(block_.data(), block_.size());
  EXPECT_EQ(primary(), rc::kOk);
  EXPECT_EQ(field(), Bytes({'#', 'I', 'N', 'T', 'E', 'R', ' ', ' '}));
}

TEST_F(ConvertVerb, SeparateTargetLeavesTheSource) {
  std::array<std::uint8_t, 8> out{};
  const zolvane::FarPtr out_ptr = zolvane::far_ptr_to(out.data(), out.size());
  fill(cv::kAsciiToEbcdic, cv::kSetFull, 3, field_ptr_, out_ptr);
  tavrin::perform_convert(block_.data(), block_.size());
  EXPECT_EQ(primary(), rc::kOk);
  // The fourth byte is still 0x00, which shows that conversion stopped at the length of 3 although
  // both buffers hold eight.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x7B, 0xC9, 0xD5, 0x00}));
  EXPECT_EQ(field()[0], '#');
  // TearDown releases only field_ptr_, so the test must release its own pointer.
  zolvane::release_far_ptr(out_ptr);
}

TEST_F(ConvertVerb, PeriodIsAParameterCheckUnderTheNetworkNameSet) {
  // Overwrites the array in place, so field_ptr_ still names these bytes.
  std::memcpy(field_.data(), "NETA.LU1", 8);
  fill(cv::kAsciiToEbcdic, cv::kSetNetworkName, 8, field_ptr_, field_ptr_);
  tavrin::perform_convert(block_.data(), block_.size());
  EXPECT_EQ(primary(), rc::kParameterCheck);
  EXPECT_EQ(secondary(), rc::kConvertBadCharacter);
  EXPECT_EQ(field(), Bytes({'N', 'E', 'T', 'A', '.', 'L', 'U', '1'}));
}

// Each fault answers a parameter check with its own secondary and leaves the field alone.
TEST_F(ConvertVerb, FaultsAnswerTheirSecondaryAndLeaveTheTarget) {
  // The pointer itself lies inside the field, but only 4 of the 8 bytes remain after it, so a
  // length of 8 runs over the end. The offset comes before the selector in the initializer.
  const zolvane::FarPtr past_end{static_cast<std::uint16_t>(field_ptr_.offset + 4),
                                 field_ptr_.selector};
  const zolvane::FarPtr unknown{0, 0};
  struct Case {
    const char* what;
    unsigned char direction;
    unsigned char character_set;
    std::uint16_t length;
    zolvane::FarPtr source;
    zolvane::FarPtr target;
    std::uint32_t secondary;
  };
  // Each case spoils one operand and keeps the others valid, so its secondary can come from that
  // fault alone.
  const Case cases[] = {
      {"direction 2", 2, cv::kSetFull, 8, field_ptr_, field_ptr_, rc::kConvertBadDirection},
      {"character set 2", cv::kAsciiToEbcdic, 2, 8, field_ptr_, field_ptr_,
       rc::kConvertBadCharacterSet},
      {"length past the segment", cv::kAsciiToEbcdic, cv::kSetFull, 9, field_ptr_, field_ptr_,
       rc::kBadPointer},
      {"source past the segment", cv::kAsciiToEbcdic, cv::kSetFull, 8, past_end, field_ptr_,
       rc::kBadPointer},
      {"null target", cv::kAsciiToEbcdic, cv::kSetFull, 8, field_ptr_, unknown, rc::kBadPointer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewrites every operand, so nothing from the previous case's bad values carries over in the
    // shared block.
    fill(c.direction, c.character_set, c.length, c.source, c.target);
    tavrin::perform_convert(block_.data(), block_.size());
    EXPECT_EQ(primary(), rc::kParameterCheck);
    EXPECT_EQ(secondary(), c.secondary);
    EXPECT_EQ(field(), Bytes({'#', 'I', 'N', 'T', 'E', 'R', ' ', ' '}));
  }
}

TEST_F(ConvertVerb, ShortBlocks) {
  fill(cv::kAsciiToEbcdic, cv::kSetFull, 8, field_ptr_, field_ptr_);
  // The array is full size and its operands are valid; only the size passed in is one short. The
  // header still fits, so the verb can answer.
  tavrin::perform_convert(block_.data(), cv::kSize - 1);
  EXPECT_EQ(primary(), rc::kParameterCheck);
  EXPECT_EQ(secondary(), rc::kBadBlockLength);

  // Too short even for the return codes: nothing is written.
  const auto before = block_;
  // The copy holds the codes of the call above, so comparing whole blocks also shows that those
  // were not written again with other values.
  tavrin::perform_convert(block_.data(), tavrin::vcb::kHeaderSize - 1);
  EXPECT_EQ(block_, before);
  EXPECT_EQ(field()[0], '#');
}

}  // namespace
