// acctchk against the scripted fake (the calls, lines and exit code of each path), and its
// decimal arithmetic, edited amounts and report line.

#include <gtest/gtest.h>

#include "acctchk.h"
#include "credit_report.h"
#include "blanks.h"
#include "program_output.h"
#include "tavrin_fake.h"

namespace orders::acctchk {
namespace {

using test::blanks;

// An order message (52 bytes) with the given fields.
std::string order_message(const std::string& name25, const std::string& amount,
                          const std::string& limit, char flag = '1') {
  return "0010" + name25 + amount + limit + flag + blanks(4);
}
const std::string kSampleOrder = order_message("XYZ INC." + blanks(17), "000427550", "000500000");
const std::string kSampleReport = " 0010   XYZ INC." + blanks(12) + blanks(5) + "   5000.00 " +
                                  blanks(5) + "    724.50 " + blanks(35);

fake::CallAnswer record(const std::string& bytes) {
  return fake::CallAnswer().data(fake::ascii(bytes)).data_received(CM_COMPLETE_DATA_RECEIVED);
}

std::string run_with(int expected_exit) {
  tavrin::test::ProgramOutput output;
  Program program;
  program.out = output.file();
  EXPECT_EQ(run(program), expected_exit);
  return output.text();
}

const std::string kAccepted = "ACCTCHK CONVERSATION ACCEPTED\n";
const std::string kDeallocated = "ACCTCHK DEALLOCATED CONVERSATION\n";

std::string normal_lines(const std::string& report) {
  return kAccepted + "ACCTCHK RECORD RECEIVED\n" + report + "\nACCTCHK DATA PROCESSED\n" +
         "ACCTCHK RESULTS RECORD SENT\n" + kDeallocated + "PROGRAM: ACCTCHK EXECUTION COMPLETE\n";
}

class AcctchkTest : public testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(AcctchkTest, NormalRunReportsAndAnswersTheSampleOrder) {
  fake::script_call("CMACCP", fake::CallAnswer().conversation_id(fake::ascii("CONV0002")));
  fake::script_call("CMRCV", record(kSampleOrder).status_received(CM_SEND_RECEIVED));

  EXPECT_EQ(run_with(0), normal_lines(kSampleReport));
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CMACCP", "CMRCV", "CMSEND", "CMDEAL"}));
  EXPECT_EQ(fake::find_call("CMRCV")->ints.at("requested_length"), 52);
  const fake::Call* send = fake::find_call("CMSEND");
  EXPECT_EQ(send->ints.at("send_length"), 25);
  EXPECT_EQ(send->bytes.at("buffer"), fake::ascii("CREDIT RECORD UPDATED    "));
  for (const fake::Call& call : fake::calls()) {
    if (call.name != "CMACCP") {
      EXPECT_EQ(call.bytes.at("conversation_ID"), fake::ascii("CONV0002"));
    }
  }
  EXPECT_EQ(fake::problems(), "");
}

// The loop keeps the first 48 bytes of the last complete record and stops at the send
// indication, whether it comes with the record or after it.
TEST_F(AcctchkTest, ReceiveLoopKeepsTheLastCompleteRecord) {
  const std::string other = order_message("OTHER CO." + blanks(16), "000100000", "000300000", '0');
  const std::string other_report = " 0010   OTHER CO." + blanks(11) + blanks(5) + "   3000.00 " +
                                   blanks(5) + "   2000.00 " + blanks(5) +
                                   "**CREDIT LIMIT EXCEEDED**" + blanks(5);
  struct Case {
    const char* name;
    std::vector<fake::CallAnswer> receives;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"send indication after the record",
       {record(kSampleOrder), fake::CallAnswer().status_received(CM_SEND_RECEIVED)},
       kSampleReport},
      {"a second record replaces the first",
       {record(kSampleOrder), record(other).status_received(CM_SEND_RECEIVED)}, other_report},
      {"a piece marked incomplete is not kept",
       {record(kSampleOrder),
        fake::CallAnswer().data(fake::ascii(other)).data_received(CM_INCOMPLETE_DATA_RECEIVED),
        fake::CallAnswer().status_received(CM_SEND_RECEIVED)},
       kSampleReport},
      // Nothing came: the order record's blanks read as zero amounts.
      {"send indication without a record",
       {fake::CallAnswer().status_received(CM_SEND_RECEIVED)},
       blanks(33) + "      0.00 " + blanks(5) + "      0.00 " + blanks(35)},
      // A short record keeps what buffer held behind it: here blanks.
      {"short record",
       {record("0042ACME").status_received(CM_SEND_RECEIVED)},
       " 0042   ACME" + blanks(21) + "      0.00 " + blanks(5) + "      0.00 " + blanks(35)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    for (const auto& answer : c.receives) fake::script_call("CMRCV", answer);
    EXPECT_EQ(run_with(0), normal_lines(c.report));
    EXPECT_EQ(fake::problems(), "");
  }
}

// A failed receive or send deallocates abnormally; the failure line then shows the code that
// CMDEAL left in return_code, not the code of the call that failed.
TEST_F(AcctchkTest, ReceiveAndSendFailuresDeallocateAbnormally) {
  const std::string receive_fail = "ACCTCHK PROGRAM - RECEIVE PROCESSING TERMINATED" + blanks(11);
  const std::string send_fail = "ACCTCHK PROGRAM - SEND PROCESSING TERMINATED" + blanks(14);
  const std::string until_send = kAccepted + "ACCTCHK RECORD RECEIVED\n" + kSampleReport +
                                 "\nACCTCHK DATA PROCESSED\n";
  struct Case {
    const char* name;
    const char* failing;
    CM_INT32 failing_rc;
    CM_INT32 cmsdt_rc;
    CM_INT32 cmdeal_rc;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"receive failure", "CMRCV", CM_RESOURCE_FAILURE_RETRY, CM_OK, CM_OK,
       kAccepted + kDeallocated + receive_fail + " RC= 000000000\n"},
      {"partner deallocates before its send indication", "CMRCV", CM_DEALLOCATED_NORMAL,
       CM_PROGRAM_STATE_CHECK, CM_PROGRAM_STATE_CHECK,
       kAccepted + "ERROR SETTING CONVERSATION DEALLOCATE TYPE\n" + kDeallocated + receive_fail +
           " RC= 000000025\n"},
      {"receive failure, CMDEAL fails", "CMRCV", CM_DEALLOCATED_ABEND, CM_OK,
       CM_RESOURCE_FAILURE_NO_RETRY,
       kAccepted + kDeallocated + receive_fail + " RC= 000000026\n"},
      {"send failure", "CMSEND", CM_RESOURCE_FAILURE_RETRY, CM_OK, CM_OK,
       until_send + kDeallocated + send_fail + " RC= 000000000\n"},
      {"send failure, CMSDT fails", "CMSEND", CM_PROGRAM_ERROR_PURGING, CM_PROGRAM_PARAMETER_CHECK,
       CM_DEALLOCATED_ABEND,
       until_send + "ERROR SETTING CONVERSATION DEALLOCATE TYPE\n" + kDeallocated + send_fail +
           " RC= 000000017\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    if (std::string(c.failing) == "CMSEND") {
      fake::script_call("CMRCV", record(kSampleOrder).status_received(CM_SEND_RECEIVED));
    }
    fake::script_call(c.failing, fake::CallAnswer().rc(c.failing_rc));
    fake::script_call("CMSDT", fake::CallAnswer().rc(c.cmsdt_rc));
    fake::script_call("CMDEAL", fake::CallAnswer().rc(c.cmdeal_rc));
    EXPECT_EQ(run_with(1), c.out);
    const std::vector<std::string> tail = {c.failing, "CMSDT", "CMDEAL"};
    const auto names = fake::call_names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()), tail);
    EXPECT_EQ(fake::find_call("CMSDT")->ints.at("deallocate_type"), CM_DEALLOCATE_ABEND);
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(AcctchkTest, AcceptFailureEndsWithoutDeallocating) {
  fake::script_call("CMACCP", fake::CallAnswer().rc(CM_PROGRAM_STATE_CHECK));
  EXPECT_EQ(run_with(1), "ACCTCHK PROGRAM - ACCEPT PROCESSING TERMINATED" + blanks(12) +
                             " RC= 000000025\n");
  EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"CMACCP"}));
  EXPECT_EQ(fake::problems(), "");
}

// The results record is only sent when CMDEAL flushes it. A CMDEAL that fails on the normal path
// keeps the lines of a normal run and is told by the exit code alone.
TEST_F(AcctchkTest, FailedDeallocationAfterTheSendKeepsTheLinesAndEndsWithCode2) {
  fake::script_call("CMRCV", record(kSampleOrder).status_received(CM_SEND_RECEIVED));
  fake::script_call("CMDEAL", fake::CallAnswer().rc(CM_RESOURCE_FAILURE_NO_RETRY));
  EXPECT_EQ(run_with(kExitDeallocationFailed), normal_lines(kSampleReport));
  EXPECT_EQ(fake::find_call("CMSDT"), nullptr);
  EXPECT_EQ(fake::problems(), "");
}

// Remaining credit = credit limit - amount, and its edited form. 'p'..'y' are the digits 0..9
// of a negative value's last byte.
TEST(CreditArithmetic, RemainingCreditAndItsEditedForm) {
  struct Case {
    std::string limit, amount, remaining, edited;
  };
  const std::vector<Case> cases = {
      {"000500000", "000427550", "000072450", "    724.50 "},
      {"000100000", "000300000", "00020000p", "   2000.00-"},  // amount above the limit
      {"000500000", "000500000", "000000000", "      0.00 "},  // equal: zero, no sign
      {"000000000", "000000001", "00000000q", "      0.01-"},  // borrow through all nine digits
      {"100000000", "000000001", "099999999", " 999999.99 "},  // borrow across eight digits
      {"000000000", "999999999", "99999999y", "9999999.99-"},
      {"999999999", "000000000", "999999999", "9999999.99 "},
      {"123456789", "023456789", "100000000", "1000000.00 "},
      {"00010000p", "000050000", "00015000p", "   1500.00-"},  // signs differ: add, limit's sign
      {"000100000", "00005000p", "000150000", "   1500.00 "},
      {"999999999", "00000000q", "000000000", "      0.00 "},  // carry out dropped; zero positive
      {"00000100p", "00000300p", "000002000", "     20.00 "},  // -10.00 - -30.00: sign reversed
      {"00000300p", "00000100p", "00000200p", "     20.00-"},  // -30.00 - -10.00
      {"00000000p", "000000000", "000000000", "      0.00 "},  // negative zero reads as zero
      // Bytes that are not digits read as 0 (in the last place also as positive).
      {"         ", "         ", "000000000", "      0.00 "},
      {"0001A0000", "00000000 ", "000100000", "   1000.00 "},
      {"00010000:", "000000000", "000100000", "   1000.00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit + " - " + c.amount);
    const auto text = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    const SignedDecimal result =
        subtract_amount(read_signed_decimal(text(c.limit)), read_signed_decimal(text(c.amount)));
    std::string remaining(9, '?');
    write_signed_decimal(result, reinterpret_cast<unsigned char*>(remaining.data()));
    EXPECT_EQ(remaining, c.remaining);
    const auto edited = edit_amount(result);
    EXPECT_EQ(std::string(edited.data(), edited.size()), c.edited);
  }
}

TEST(CreditArithmetic, EditedAmountBlanksOnlyLeadingZerosOfTheFirstSix) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"000500000", "   5000.00 "}, {"000000000", "      0.00 "}, {"000000050", "      0.50 "},
      {"010000000", " 100000.00 "}, {"100000000", "1000000.00 "}, {"000100500", "   1005.00 "},
      {"00010000p", "   1000.00-"}, {"00000000y", "      0.09-"},
  };
  for (const auto& [text, edited] : cases) {
    const auto got = edit_amount(read_signed_decimal(reinterpret_cast<const unsigned char*>(text.data())));
    EXPECT_EQ(std::string(got.data(), got.size()), edited) << text;
  }
}

TEST(ReportLine, ColumnsOfTheWarningAndTheCutName) {
  const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::string order = order_message(name25, "000300000", "000100000", '0');
  std::string remaining(9, ' ');
  compute_remaining_credit(reinterpret_cast<const unsigned char*>(order.data()),
                           reinterpret_cast<unsigned char*>(remaining.data()));
  std::string line(95, '?');
  build_report_line(reinterpret_cast<const unsigned char*>(order.data()),
                    reinterpret_cast<const unsigned char*>(remaining.data()),
                    reinterpret_cast<unsigned char*>(line.data()));
  EXPECT_EQ(line, " 0010   ABCDEFGHIJKLMNOPQRST" + blanks(5) + "   1000.00 " + blanks(5) +
                      "   2000.00-" + blanks(5) + "**CREDIT LIMIT EXCEEDED**" + blanks(5));
  // Any flag other than the digit 0 leaves the warning columns blank.
  for (char flag : {'1', '9', ' ', 'O'}) {
    std::string other = order;
    other[47] = flag;
    build_report_line(reinterpret_cast<const unsigned char*>(other.data()),
                      reinterpret_cast<const unsigned char*>(remaining.data()),
                      reinterpret_cast<unsigned char*>(line.data()));
    EXPECT_EQ(line.substr(60), blanks(35)) << flag;
  }
}

}  // namespace
}  // namespace orders::acctchk
