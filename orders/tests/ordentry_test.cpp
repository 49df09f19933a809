// ordentry against the scripted fake: the calls it makes and the exact lines and exit code of
// each path.

#include <gtest/gtest.h>

#include "ordentry.h"
#include "blanks.h"
#include "program_output.h"
#include "tavrin_fake.h"

namespace orders::ordentry {
namespace {

using test::blanks;

// 21 characters of text and 4 blanks make the 25 bytes of a results record; the blanks are
// expected in the shown line too.
const std::string kResults = "CREDIT RECORD UPDATED    ";
// Customer number 4, name 8 + 17 = 25, amount 9, limit 9, flag 1 and fill 4 make 52 bytes. The
// amount reads as 4275.50 against a limit of 5000.00, and the flag is not '0', so the limit is not
// marked as exceeded.
const std::string kOrderMessage = "0010XYZ INC." + blanks(17) + "000427550000500000" + "1" + blanks(4);

class OrdentryTest : public testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  int run_program() {
    Program program;
    program.out = output_.file();
    return run(program);
  }
  std::string out() const { return output_.text(); }

 private:
  tavrin::test::ProgramOutput output_;
};

// The two CMRCV answers are used in the order they are scripted: the first brings the record, the
// second ends the loop. CM_DEALLOCATED_NORMAL is the expected end of the conversation, so it gives
// exit code 0, and no CMDEAL appears in the call list because the partner has already deallocated.
TEST_F(OrdentryTest, NormalRunSendsTheOrderAndShowsTheResults) {
  fake::script_call("CMINIT", fake::CallAnswer().conversation_id(fake::ascii("CONV0001")));
  fake::script_call("CMRCV", fake::CallAnswer()
                                 .data(fake::ascii(kResults))
                                 .data_received(CM_COMPLETE_DATA_RECEIVED));
  fake::script_call("CMRCV", fake::CallAnswer().rc(CM_DEALLOCATED_NORMAL));

  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(out(),
            "ORDENTRY CONVERSATION INITIALIZED\n"
            "ORDENTRY CONVERSATION ALLOCATED\n"
            "ORDENTRY DATA RECORD SENT\n"
            "CREDIT RECORD UPDATED    \n"
            "ORDENTRY RESULTS RECORD RECEIVED\n"
            "PROGRAM: ORDENTRY EXECUTION COMPLETE\n");
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CMINIT", "CMALLC", "CMSEND", "CMRCV", "CMRCV"}));
  EXPECT_EQ(fake::find_call("CMINIT")->bytes.at("sym_dest_name"), fake::ascii("ACCTCHK "));
  const fake::Call* send = fake::find_call("CMSEND");
  EXPECT_EQ(send->ints.at("send_length"), 52);
  EXPECT_EQ(send->bytes.at("buffer"), fake::ascii(kOrderMessage));
  // CMINIT is left out because it is the call that hands out the conversation ID; each later call
  // must carry the scripted one.
  for (const fake::Call& call : fake::calls()) {
    if (call.name != "CMINIT") {
      EXPECT_EQ(call.bytes.at("conversation_ID"), fake::ascii("CONV0001"));
    }
    if (call.name == "CMRCV") {
      EXPECT_EQ(call.ints.at("requested_length"), 25);
    }
  }
  EXPECT_EQ(fake::problems(), "");
}

// What a receive shows depends only on data_received and on what buffer holds: pieces marked
// incomplete are not shown, and a complete record is shown as the first 25 bytes of buffer, with
// what earlier receives or the order message left behind it.
TEST_F(OrdentryTest, ReceivesShowTheFirst25BytesOfBufferForEachCompleteRecord) {
  struct Case {
    const char* name;
    std::vector<fake::CallAnswer> receives;
    std::string shown;  // the lines between "DATA RECORD SENT" and "RESULTS RECORD RECEIVED"
  };
  // Each expected text follows from the buffer's earlier content. The sent order is still there at
  // the first receive, so "OK" replaces its first 2 bytes and the next 23, starting with "10XYZ
  // INC.", stay visible. Every piece is written at the start of the buffer, not after the one
  // before: "TAIL" covers 4 of the 25 X's and leaves 21. In the control byte case the newline,
  // 0x1B and 0x7F each become '?', while "[2J" is printable and stays.
  const std::vector<Case> cases = {
      {"record and deallocation together",
       {fake::CallAnswer().data(fake::ascii(kResults)).data_received(CM_COMPLETE_DATA_RECEIVED)
            .rc(CM_DEALLOCATED_NORMAL)},
       kResults + "\n"},
      {"deallocation without a record", {fake::CallAnswer().rc(CM_DEALLOCATED_NORMAL)}, ""},
      {"short complete record after the order message",
       {fake::CallAnswer().data(fake::ascii("OK")).data_received(CM_COMPLETE_DATA_RECEIVED),
        fake::CallAnswer().rc(CM_DEALLOCATED_NORMAL)},
       "OK" + kOrderMessage.substr(2, 23) + "\n"},
      {"record in pieces",
       {fake::CallAnswer().data(fake::ascii(std::string(25, 'X')))
            .data_received(CM_INCOMPLETE_DATA_RECEIVED),
        fake::CallAnswer().data(fake::ascii("TAIL")).data_received(CM_COMPLETE_DATA_RECEIVED),
        fake::CallAnswer().rc(CM_DEALLOCATED_NORMAL)},
       "TAIL" + std::string(21, 'X') + "\n"},
      {"two records",
       {fake::CallAnswer().data(fake::ascii("FIRST", 25)).data_received(CM_COMPLETE_DATA_RECEIVED),
        fake::CallAnswer().data(fake::ascii("SECOND", 25)).data_received(CM_COMPLETE_DATA_RECEIVED)
            .rc(CM_DEALLOCATED_NORMAL)},
       "FIRST" + blanks(20) + "\nSECOND" + blanks(19) + "\n"},
      {"control bytes of a partner's record",
       {fake::CallAnswer().data(fake::ascii(std::string("A\nB\x1b[2J\x7f", 8), 25))
            .data_received(CM_COMPLETE_DATA_RECEIVED).rc(CM_DEALLOCATED_NORMAL)},
       "A?B?[2J?" + blanks(17) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    // Each case has its own output in place of the fixture's, as one test runs the program several
    // times and compares the whole text.
    tavrin::test::ProgramOutput output;
    for (const auto& answer : c.receives) fake::script_call("CMRCV", answer);
    Program program;
    program.out = output.file();
    // Every case ends in CM_DEALLOCATED_NORMAL, so the run succeeds even when no record was shown.
    EXPECT_EQ(run(program), 0);
    EXPECT_EQ(output.text(),
              "ORDENTRY CONVERSATION INITIALIZED\n"
              "ORDENTRY CONVERSATION ALLOCATED\n"
              "ORDENTRY DATA RECORD SENT\n" +
                  c.shown +
                  "ORDENTRY RESULTS RECORD RECEIVED\n"
                  "PROGRAM: ORDENTRY EXECUTION COMPLETE\n");
    EXPECT_EQ(fake::problems(), "");
  }
}

// A failed step ends the run at once with its 40-character termination message and the 9-digit
// code; a failed receive first ends the receive loop.
TEST_F(OrdentryTest, EachFailedStepEndsWithItsFailureLine) {
  // calls lists every call up to and including the failing one, which proves that nothing is
  // called after it, not even CMDEAL.
  struct Case {
    const char* call;
    CM_INT32 rc;
    std::vector<std::string> calls;
    std::string out;
  };
  const std::string init = "ORDENTRY CONVERSATION INITIALIZED\n";
  const std::string alloc = "ORDENTRY CONVERSATION ALLOCATED\n";
  const std::string sent = "ORDENTRY DATA RECORD SENT\n";
  const std::string received = "ORDENTRY RESULTS RECORD RECEIVED\n";
  // The blanks after each message fill it to 40 characters: 36 + 4 for initialization, 32 + 8 for
  // allocation, 26 + 14 for send and 29 + 11 for receive. In the first row they are part of the
  // literal, followed by the blank of " RC= ". Both receive rows still expect the received line,
  // since the program writes it when the loop ends and before it reports the failure.
  const std::vector<Case> cases = {
      {"CMINIT", CM_PROGRAM_PARAMETER_CHECK, {"CMINIT"},
       "ORDENTRY PROGRAM - INITIALIZATION PROCESSING TERMINATED     RC= 000000024\n"},
      {"CMALLC", CM_TPN_NOT_RECOGNIZED, {"CMINIT", "CMALLC"},
       init + "ORDENTRY PROGRAM - ALLOCATION PROCESSING TERMINATED" + blanks(8) +
           " RC= 000000009\n"},
      {"CMSEND", CM_RESOURCE_FAILURE_RETRY, {"CMINIT", "CMALLC", "CMSEND"},
       init + alloc + "ORDENTRY PROGRAM - SEND PROCESSING TERMINATED" + blanks(14) +
           " RC= 000000027\n"},
      {"CMRCV", CM_DEALLOCATED_ABEND, {"CMINIT", "CMALLC", "CMSEND", "CMRCV"},
       init + alloc + sent + received + "ORDENTRY PROGRAM - RECEIVE PROCESSING TERMINATED" +
           blanks(11) + " RC= 000000017\n"},
      {"CMRCV", CM_PROGRAM_STATE_CHECK, {"CMINIT", "CMALLC", "CMSEND", "CMRCV"},
       init + alloc + sent + received + "ORDENTRY PROGRAM - RECEIVE PROCESSING TERMINATED" +
           blanks(11) + " RC= 000000025\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.rc));
    fake::reset();
    tavrin::test::ProgramOutput output;
    // Only the failing call is scripted; the calls before it rely on the fake's default answer,
    // which the program takes as success.
    fake::script_call(c.call, fake::CallAnswer().rc(c.rc));
    Program program;
    program.out = output.file();
    EXPECT_EQ(run(program), 1);
    EXPECT_EQ(output.text(), c.out);
    EXPECT_EQ(fake::call_names(), c.calls);
    EXPECT_EQ(fake::problems(), "");
  }
}

// A single receive can bring both a complete record and a failing return code. The program has to
// show the record before it acts on the code, and still end with exit code 1.
TEST_F(OrdentryTest, RecordThatComesWithAFailureIsStillShown) {
  fake::script_call("CMRCV", fake::CallAnswer()
                                 .data(fake::ascii(kResults))
                                 .data_received(CM_COMPLETE_DATA_RECEIVED)
                                 .rc(CM_DEALLOCATED_ABEND));
  EXPECT_EQ(run_program(), 1);
  // Searching for the three line starts as one string checks their order and that nothing comes
  // between them; the padding and the code are covered by the failure table above.
  EXPECT_NE(out().find(kResults + "\nORDENTRY RESULTS RECORD RECEIVED\nORDENTRY PROGRAM - RECEIVE"),
            std::string::npos)
      << out();
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
}  // namespace orders::ordentry
