// call_entry and issue_verb: the block reaches the entry through a far pointer that lives for the
// call only, an unexpected code is reported, and the three codes that mean the service cannot be
// used answer the Ending 1 with their texts and return to the caller.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/issue_verb.h"
#include "stdout_capture.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "tavrin_fake.h"
#include "zolvane/far_ptr.h"

namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;

// An entry that keeps the pointer it was given and answers primary_rc 0x1234.
zolvane::FarPtr g_passed;
std::size_t g_calls = 0;
// Writes its answer through the far pointer it receives, so a test that finds 0x1234 in its own
// block knows that the pointer led there.
void recording_entry(zolvane::FarPtr block) {
  g_passed = block;
  ++g_calls;
  // If the pointer does not cover a whole header, nothing is written, and the test fails on the
  // codes instead of crashing here.
  std::uint8_t* bytes = zolvane::resolve_far_ptr(block, tavrin::vcb::kHeaderSize);
  if (bytes != nullptr) tavrin::put_be16(bytes + tavrin::vcb::kPrimaryRc, 0x1234);
}

// The recording entry is a plain function and keeps its state in globals; clearing them before
// each test keeps an earlier test's pointer or count from being taken for the current one.
class CallEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    g_passed = {};
    g_calls = 0;
  }
};

TEST_F(CallEntry, PassesTheBlockAndReleasesItsPointerAfterTheCall) {
  std::array<std::uint8_t, 32> block{};
  const common::VerbCodes codes = common::call_entry(recording_entry, block.data(), block.size());
  EXPECT_EQ(codes.primary_rc, 0x1234);
  EXPECT_EQ(tavrin::get_be16(block.data() + tavrin::vcb::kPrimaryRc), 0x1234);
  ASSERT_EQ(g_calls, 1u);
  // The pointer was real when the entry got it. Without this check, the null below would also pass
  // for a pointer that was never set.
  EXPECT_FALSE(g_passed.is_null());
  // Asking for 0 bytes rules out a length problem, so a null answer means that the selector itself
  // has been released.
  EXPECT_EQ(zolvane::resolve_far_ptr(g_passed, 0), nullptr);
}

TEST_F(CallEntry, ABlockItCannotPassNeverReadsAsSuccess) {
  struct Case {
    const char* what;
    std::size_t size;
    std::uint32_t secondary;
    bool codes_in_block;
  };
  // One byte short of the header there is no room for codes, so only the returned codes tell of
  // the refusal. 65537 is one byte more than the 65536 a 16-bit offset can reach; that block does
  // have a header, so the codes must be stored in it as well.
  const Case cases[] = {
      {"shorter than the header", tavrin::vcb::kHeaderSize - 1, rc::kBadBlockLength, false},
      {"too large for a far pointer", 65537, rc::kBadPointer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls = 0;
    std::vector<std::uint8_t> block(c.size, 0);
    const common::VerbCodes codes = common::call_entry(recording_entry, block.data(), c.size);
    // Neither block may reach the entry; the codes checked next are made by call_entry itself.
    EXPECT_EQ(g_calls, 0u);
    EXPECT_EQ(codes.primary_rc, rc::kParameterCheck);
    EXPECT_EQ(codes.secondary_rc, c.secondary);
    if (c.codes_in_block) {
      EXPECT_EQ(common::read_codes(block.data()).primary_rc, rc::kParameterCheck);
      EXPECT_EQ(common::read_codes(block.data()).secondary_rc, c.secondary);
    } else {
      // A block too short for the codes must come back with its zeros unchanged.
      EXPECT_EQ(block, std::vector<std::uint8_t>(c.size, 0));
    }
  }
}

TEST(CallPointer, ResolvesWhileInScopeOnly) {
  std::array<std::uint8_t, 16> area{};
  zolvane::FarPtr kept;
  {
    const common::CallPointer pointer(area.data(), area.size());
    kept = pointer.get();
    EXPECT_EQ(zolvane::resolve_far_ptr(kept, area.size()), area.data());
  }
  EXPECT_EQ(zolvane::resolve_far_ptr(kept, 0), nullptr);
  // An area of no bytes gets a null pointer even though its address is valid.
  EXPECT_TRUE(common::CallPointer(area.data(), 0).is_null());
}

class IssueVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    common::clear_vcb(block_.data(), block_.size(), op::kTpStarted);
  }
  std::array<std::uint8_t, tavrin::tp_started::kSize> block_{};
};

TEST_F(IssueVerb, SuccessPrintsNothingAndLeavesTheAnswerInTheBlock) {
  fake::script_verb(op::kTpStarted,
                    fake::VerbAnswer().field(tavrin::tp_started::kTpId, fake::ascii("TPID0001")));
  common::IssuedVerb issued;
  const std::string out = common_test::capture_stdout(
      [&] { issued = common::issue_verb(block_.data(), block_.size(), "TP_STARTED"); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(issued.succeeded());
  EXPECT_EQ(issued.ending, std::nullopt);
  // The offset is a literal on purpose of the check: the fake writes at kTpId, so if that constant
  // moved away from 18, the eight characters would no longer be found here.
  EXPECT_EQ(std::string(block_.begin() + 18, block_.begin() + 26), "TPID0001");
  ASSERT_EQ(fake::calls().size(), 1u);
  EXPECT_EQ(fake::calls()[0].entry, fake::Entry::kAppc);
  EXPECT_EQ(fake::calls()[0].block.size(), block_.size());
  EXPECT_EQ(fake::problems(), "");
}

// Every failure is reported; only the three codes that mean the service cannot be used add their
// explanation and answer the Ending 1. issue_verb always returns to its caller.
TEST_F(IssueVerb, FailuresAreReportedAndTheServiceCodesAnswerTheEnding) {
  struct Case {
    std::uint16_t primary;
    std::uint32_t secondary;
    std::string expected;
    common::Ending ending;
  };
  // The message shows the primary code as four hex digits and the secondary as eight, so 0x12
  // reads 00000012. The allocation error stands for failures that are only reported: its ending is
  // nullopt, which lets the caller go on.
  const Case cases[] = {
      {rc::kAllocationError, 0x084B6031,
       "Unexpected return code on TP_STARTED verb (0003 084B6031).\n", std::nullopt},
      {rc::kNotStarted, 0,
       "Unexpected return code on TP_STARTED verb (F012 00000000).\n\tTavrin is not started\n", 1},
      {rc::kNotLoaded, 0x12,
       "Unexpected return code on TP_STARTED verb (F004 00000012).\n"
       "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n",
       1},
      {rc::kAppcAbended, 0,
       "Unexpected return code on TP_STARTED verb (F003 00000000).\n\tAPPC has ABENDED.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The reset drops the script and calls of the previous case. The block is not cleared again,
    // so it still holds the previous codes, and each case must replace them.
    fake::reset();
    fake::script_verb(op::kTpStarted, fake::VerbAnswer().codes(c.primary, c.secondary));
    common::IssuedVerb issued;
    const std::string out = common_test::capture_stdout(
        [&] { issued = common::issue_verb(block_.data(), block_.size(), "TP_STARTED"); });
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(issued.codes.primary_rc, c.primary);
    EXPECT_EQ(issued.codes.secondary_rc, c.secondary);
    EXPECT_EQ(issued.ending, c.ending);
    EXPECT_EQ(fake::problems(), "");
  }
}

}  // namespace
