// issue_verb against the fake: the block reaches APPC, an unexpected code is reported, and the
// three codes that mean the service cannot be used end the process with their texts.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/issue_verb.h"
#include "stdout_capture.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"

namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;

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
  std::uint16_t primary = 0xFFFF;
  const std::string out = common_test::capture_stdout(
      [&] { primary = common::issue_verb(block_.data(), block_.size(), "TP_STARTED"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(primary, rc::kOk);
  EXPECT_EQ(std::string(block_.begin() + 18, block_.begin() + 26), "TPID0001");
  ASSERT_EQ(fake::calls().size(), 1u);
  EXPECT_EQ(fake::calls()[0].entry, fake::Entry::kAppc);
  EXPECT_EQ(fake::calls()[0].block.size(), block_.size());
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(IssueVerb, OtherCodesAreReportedAndReturned) {
  fake::script_verb(op::kTpStarted, fake::VerbAnswer().codes(rc::kAllocationError, 0x084B6031));
  std::uint16_t primary = 0;
  const std::string out = common_test::capture_stdout(
      [&] { primary = common::issue_verb(block_.data(), block_.size(), "ALLOCATE"); });
  EXPECT_EQ(out, "Unexpected return code on ALLOCATE verb (0003 084B6031).\n");
  EXPECT_EQ(primary, rc::kAllocationError);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(IssueVerb, FatalCodesEndWithTheirTextsAndExitCode1) {
  struct Case {
    std::uint16_t primary;
    std::uint32_t secondary;
    std::string expected;
  };
  const Case cases[] = {
      {rc::kNotStarted, 0,
       "Unexpected return code on TP_STARTED verb (F012 00000000).\n\tTavrin is not started\n"},
      {rc::kNotLoaded, 0x12,
       "Unexpected return code on TP_STARTED verb (F004 00000012).\n"
       "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n"},
      {rc::kAppcAbended, 0,
       "Unexpected return code on TP_STARTED verb (F003 00000000).\n\tAPPC has ABENDED.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    fake::reset();
    fake::script_verb(op::kTpStarted, fake::VerbAnswer().codes(c.primary, c.secondary));
    common_test::StdoutFile out("issue_verb_fatal");
    EXPECT_EXIT(
        {
          out.redirect();
          std::printf("before\n");  // still buffered when the verb ends the process
          common::issue_verb(block_.data(), block_.size(), "TP_STARTED");
          std::printf("returned\n");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(out.text(), "before\n" + c.expected);
  }
}

}  // namespace
