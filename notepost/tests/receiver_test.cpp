// The receiver against the fake entries, with no controlling terminal (no_terminal_main.cpp), as
// under an attach manager: the verb blocks, the partner's display name, the message text as
// received, every failure report and the exit codes. The pop-up itself is tested on a
// pseudo-terminal (popup_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "notepost.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"
#include "test_support.h"
#include "usage_text.h"

namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace ra = tavrin::receive_allocate;
namespace rw = tavrin::receive_and_wait;
using fake::Bytes;
using notepost_test::block_of;
using notepost_test::bytes;
using notepost_test::put;
using notepost_test::run_program;
using notepost_test::verbs;
using notepost_test::without_clock;
using Verbs = std::vector<std::string>;

// The leading \a is the terminal bell. Every run of the receiver in these tests starts with these
// bytes, so even the runs that fail at the first verb compare against kBanner plus their own text.
const std::string kBanner =
    "\aNOTEPOST: Acting as an APPC receiver program.\nPress Ctrl-Break to terminate.\n";
// The code printed here is the one run_program returns as the exit code, kNoPopUpPossible. A
// change to one of the two needs the same change to the other.
const std::string kNoPopUp = "Error requesting VioPopUp.  Zolvane return code = 405\n";
const Bytes kTpId = bytes("TPID0002");
// Four different bytes, so a conv_id copied in the wrong byte order or cut short cannot compare
// equal in the later blocks.
constexpr std::uint32_t kConvId = 0x0A0B0C0D;
constexpr int kNoPopUpPossible = 405;
// LL 0x000E is 14: two length bytes, eleven characters of text and the closing zero. The length
// must be given to std::string, since the record begins with a zero byte and would otherwise be
// read as an empty string.
const Bytes kHelloWorld = bytes(std::string("\x00\x0E" "hello world\x00", 14));

// RECEIVE_ALLOCATE's answer: a conversation from the partner with this alias (eight bytes) and
// fully qualified name (seventeen EBCDIC bytes).
fake::VerbAnswer allocated(Bytes alias = bytes("LU2     "),
                           Bytes fq_name = fake::ebcdic("NETA.LU2", 17)) {
  return fake::VerbAnswer()
      .field(ra::kTpId, kTpId)
      .host32(ra::kConvId, kConvId)
      .field(ra::kPartnerLuAlias, std::move(alias))
      .field(ra::kFqPartnerLuName, std::move(fq_name));
}

// 0x0402 is the one value in these tests after which the receiver goes on to CONFIRMED.
// FailuresShowNothing passes 0x0002, 0x0102 and 0x0404 instead and expects an error report for
// each.
fake::VerbAnswer received(Bytes record, std::uint16_t what_received = 0x0402) {
  return fake::VerbAnswer().data(std::move(record)).what_received(what_received);
}

// What an attach-started receiver writes after a good exchange: no pop-up, and the message.
std::string shown_without_terminal(const std::string& partner, const std::string& text) {
  // Only for output that has been through without_clock, which turns the real date and time into D
  // and T. An empty text still leaves the blank line and the final line end.
  return kBanner + kNoPopUp + "Message from: " + partner + " on D at T\n\n" + text + "\n";
}

class Receiver : public ::testing::Test {
 protected:
  // The fake keeps its scripted answers and recorded calls outside the fixture, so without this a
  // test would see those of the test before it.
  void SetUp() override { fake::reset(); }
};

// Checks the output of a good exchange first, then each block byte for byte. The blocks are
// recorded as the program passed them in: the expected RECEIVE_ALLOCATE block has no tp_id,
// although the answer supplies one.
TEST_F(Receiver, VerbBlocksAndTheMessageWithoutATerminal) {
  fake::script_verb(op::kReceiveAllocate, allocated());
  fake::script_verb(op::kReceiveAndWait, received(kHelloWorld));
  // With no arguments the program acts as the receiver; a partner name and words would make it the
  // sender.
  const auto outcome = run_program({});
  EXPECT_EQ(without_clock(outcome.out), shown_without_terminal("LU2", "hello world"));
  // The entry runs inside the test process, so the full int is seen. As the exit status of a real
  // process on a POSIX system, 405 would be cut to its low eight bits, 149.
  EXPECT_EQ(outcome.exit_code, kNoPopUpPossible);
  // ASSERT rather than EXPECT: the lines below dereference what find_call returns, which needs
  // these verbs to have been issued.
  ASSERT_EQ(verbs(), (Verbs{"RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT", "CONFIRMED", "TP_ENDED"}));

  // block_of zeroes everything but the opcode, so comparing whole blocks also proves that fields
  // not set here were left zero by the program.
  Bytes allocate = block_of(ra::kSize, op::kReceiveAllocate);
  put(allocate, ra::kTpName, fake::ebcdic("NOTEPOST", 64));
  EXPECT_EQ(fake::find_call("RECEIVE_ALLOCATE")->block, allocate);

  // The tp_id and conv_id expected here come from the answer to RECEIVE_ALLOCATE, so a match shows
  // that the program carried them over.
  const fake::Call* receive = fake::find_call("RECEIVE_AND_WAIT");
  Bytes expected_receive = block_of(rw::kSize, op::kReceiveAndWait);
  put(expected_receive, rw::kTpId, kTpId);
  tavrin::put_host32(expected_receive.data() + rw::kConvId, kConvId);
  expected_receive[rw::kStatusWithData] = 1;
  expected_receive[rw::kFill] = rw::kFillLl;
  tavrin::put_host16(expected_receive.data() + rw::kMaxLength, 1024);
  // The buffer's address differs from run to run, so the actual value is copied into the expected
  // block. That makes this field match itself, and the separate check below that it is not zero is
  // the only real test of it.
  put(expected_receive, rw::kDataPointer, receive->field(rw::kDataPointer, 4));
  EXPECT_EQ(receive->block, expected_receive);
  EXPECT_NE(receive->field(rw::kDataPointer, 4), Bytes(4, 0));

  // CONFIRMED names both the program and the conversation, while the TP_ENDED block below carries
  // the tp_id alone.
  Bytes confirmed = block_of(tavrin::confirmed::kSize, op::kConfirmed);
  put(confirmed, tavrin::confirmed::kTpId, kTpId);
  tavrin::put_host32(confirmed.data() + tavrin::confirmed::kConvId, kConvId);
  EXPECT_EQ(fake::find_call("CONFIRMED")->block, confirmed);

  Bytes ended = block_of(tavrin::tp_ended::kSize, op::kTpEnded);
  put(ended, tavrin::tp_ended::kTpId, kTpId);
  EXPECT_EQ(fake::find_call("TP_ENDED")->block, ended);
  // A 1024-byte data area: the fake reports a record longer than the area offered.
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Receiver, PartnerShownByAliasElseByFullyQualifiedName) {
  struct Case {
    Bytes alias;
    Bytes fq_name;
    std::string shown;
  };
  // Eight EBCDIC blanks (0x40) stand for a partner without an alias. Real aliases arrive in ASCII,
  // where a blank would be 0x20.
  const Bytes no_alias(8, 0x40);
  // The cases cover both ends of each field: LU2 loses its padding blanks, ABCDEFGH fills all
  // eight bytes with no blank to stop at, and NETWORK1.LUNAME12 fills all seventeen (8 + 1 + 8).
  const Case cases[] = {
      {bytes("LU2     "), fake::ebcdic("NETA.LU2", 17), "LU2"},
      {bytes("ABCDEFGH"), fake::ebcdic("NETA.LU2", 17), "ABCDEFGH"},
      {no_alias, fake::ebcdic("NETA.LU1", 17), "NETA.LU1"},
      {no_alias, fake::ebcdic("NETWORK1.LUNAME12", 17), "NETWORK1.LUNAME12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // SetUp runs once for the whole test, not once per case, so each case has to clear the
    // previous script and calls itself.
    fake::reset();
    fake::script_verb(op::kReceiveAllocate, allocated(c.alias, c.fq_name));
    fake::script_verb(op::kReceiveAndWait, received(kHelloWorld));
    const auto outcome = run_program({});
    EXPECT_EQ(without_clock(outcome.out), shown_without_terminal(c.shown, "hello world"));
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(Receiver, MessageTextAsReceived) {
  struct Case {
    const char* name;
    std::string record;
    std::string shown;
  };
  // The text ends at the zero byte or at the end of the data received, whichever comes first: LL
  // 0x03FF claims 1023 bytes, but only seven came, so five characters are shown. The full record
  // is 2 + 1021 + 1 = 1024 bytes. Escape, carriage return, bell, backspace and delete each become
  // one question mark. Literals are split where a letter such as a or d follows a hex escape,
  // which would otherwise take it in as another digit.
  const Case cases[] = {
      {"an LL = 2 record is an empty message", std::string("\x00\x02", 2), ""},
      {"a single byte", std::string("\x00", 1), ""},
      {"words keep their single blanks", std::string("\x00\x0E" "hello world\x00", 14),
       "hello world"},
      {"bytes after the zero are not shown", std::string("\x00\x0E" "hello world\x00XYZ", 17),
       "hello world"},
      {"no zero byte: never past the data received", std::string("\x03\xFF" "hello", 7), "hello"},
      {"a full record", std::string("\x04\x00", 2) + std::string(1021, 'm') + '\0',
       std::string(1021, 'm')},
      {"control characters cannot drive the terminal",
       std::string("\x00\x11" "a\x1b[2Jb\rc\x07\x08\x7f" "d\x00", 16), "a?[2Jb?c???d"},
      {"tabs and line ends stay", std::string("\x00\x09" "a\tb\nc\x00", 8), "a\tb\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::script_verb(op::kReceiveAllocate, allocated());
    fake::script_verb(op::kReceiveAndWait, received(bytes(c.record)));
    const auto outcome = run_program({});
    EXPECT_EQ(without_clock(outcome.out), shown_without_terminal("LU2", c.shown));
    EXPECT_EQ(fake::problems(), "");
  }
}

// Failures after which the receiver ends normally, showing no message.
TEST_F(Receiver, FailuresShowNothing) {
  // The script holds opcode and answer pairs, so one case can prepare several verbs; the verbs
  // field is the exact list the program must have issued.
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, fake::VerbAnswer>> script;
    std::string out;  // after the banner
    Verbs verbs;
  };
  // CONFIRMED is absent: a receive that failed or brought something unexpected must not be
  // confirmed to the partner, yet TP_ENDED still follows.
  const Verbs ended{"RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT", "TP_ENDED"};
  // The report prints what_received low byte first, so 0x0002 appears as 0200 and 0x0102 as 0201,
  // while 0x0404 reads the same both ways. Return codes are printed as four and eight hex digits.
  const Case cases[] = {
      {"RECEIVE_ALLOCATE fails: usage text, no further verb",
       {{op::kReceiveAllocate, fake::VerbAnswer().codes(rc::kStateCheck, rc::kBadState)}},
       "Unexpected return code on RECEIVE_ALLOCATE verb (0002 00000020).\n" + kUsage,
       {"RECEIVE_ALLOCATE"}},
      {"RECEIVE_AND_WAIT fails",
       {{op::kReceiveAllocate, allocated()},
        {op::kReceiveAndWait, fake::VerbAnswer().codes(rc::kDeallocAbendSvc)}},
       "Unexpected return code on RECEIVE_AND_WAIT verb (0007 00000000).\n",
       ended},
      {"a record without the deallocation",
       {{op::kReceiveAllocate, allocated()}, {op::kReceiveAndWait, received(kHelloWorld, 0x0002)}},
       "Unexpected 'what_received' on RECEIVE_AND_WAIT (0200)\n",
       ended},
      {"a record and the permission to send",
       {{op::kReceiveAllocate, allocated()}, {op::kReceiveAndWait, received(kHelloWorld, 0x0102)}},
       "Unexpected 'what_received' on RECEIVE_AND_WAIT (0201)\n",
       ended},
      {"part of a record",
       {{op::kReceiveAllocate, allocated()}, {op::kReceiveAndWait, received(kHelloWorld, 0x0404)}},
       "Unexpected 'what_received' on RECEIVE_AND_WAIT (0404)\n",
       ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    for (const auto& [opcode, answer] : c.script) fake::script_verb(opcode, answer);
    const auto outcome = run_program({});
    // Compared without without_clock, since no "Message from:" line may appear. The pop-up error
    // is missing too, because no pop-up is requested when there is nothing to show.
    EXPECT_EQ(outcome.out, kBanner + c.out);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(verbs(), c.verbs);
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(Receiver, MessageShownEvenWhenConfirmedFails) {
  fake::script_verb(op::kReceiveAllocate, allocated());
  fake::script_verb(op::kReceiveAndWait, received(kHelloWorld));
  fake::script_verb(op::kConfirmed, fake::VerbAnswer().codes(rc::kStateCheck, rc::kBadState));
  const auto outcome = run_program({});
  // The CONFIRMED report stands before the pop-up error, which fixes the order: the receiver
  // confirms first and displays afterwards, whatever the confirmation returned.
  EXPECT_EQ(without_clock(outcome.out),
            kBanner + "Unexpected return code on CONFIRMED verb (0002 00000020).\n" + kNoPopUp +
                "Message from: LU2 on D at T\n\nhello world\n");
  EXPECT_EQ(outcome.exit_code, kNoPopUpPossible);
  EXPECT_EQ(verbs(), (Verbs{"RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT", "CONFIRMED", "TP_ENDED"}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Receiver, FatalCodesEndAtOnce) {
  struct Case {
    std::uint16_t opcode;
    std::uint16_t primary;
    std::string out;  // after the banner
    std::string verbs;
  };
  // Each list of verbs ends with the one that failed: these codes stop the program without a
  // TP_ENDED, unlike the failures in FailuresShowNothing.
  const Case cases[] = {
      {op::kReceiveAllocate, rc::kNotStarted,
       "Unexpected return code on RECEIVE_ALLOCATE verb (F012 00000000).\n"
       "\tTavrin is not started\n",
       "RECEIVE_ALLOCATE"},
      {op::kReceiveAndWait, rc::kNotLoaded,
       "Unexpected return code on RECEIVE_AND_WAIT verb (F004 00000000).\n"
       "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n",
       "RECEIVE_ALLOCATE RECEIVE_AND_WAIT"},
      {op::kConfirmed, rc::kAppcAbended,
       "Unexpected return code on CONFIRMED verb (F003 00000000).\n\tAPPC has ABENDED.\n",
       "RECEIVE_ALLOCATE RECEIVE_AND_WAIT CONFIRMED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    fake::reset();
    // The verbs before the failing one succeed.
    if (c.opcode != op::kReceiveAllocate) fake::script_verb(op::kReceiveAllocate, allocated());
    // Without a record and 0x0402 here, the program would never reach the CONFIRMED that this case
    // makes fail.
    if (c.opcode == op::kConfirmed) fake::script_verb(op::kReceiveAndWait, received(kHelloWorld));
    fake::script_verb(c.opcode, fake::VerbAnswer().codes(c.primary));
    const auto outcome = run_program({});
    EXPECT_EQ(outcome.out, kBanner + c.out);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(notepost_test::joined_verbs(), c.verbs);
  }
}

// A plain TEST, since formatting a given time involves no verb and needs no reset of the fake.
TEST(DateTime, MonthDayTwoDigitYearAndPaddedTime) {
  struct Case {
    zolvane::DateTime now;
    std::string date;
    std::string time;
  };
  auto at = [](int month, int day, int year, int hours, int minutes, int seconds) {
    zolvane::DateTime now;
    now.month = static_cast<std::uint8_t>(month);
    now.day = static_cast<std::uint8_t>(day);
    now.year = static_cast<std::uint16_t>(year);
    now.hours = static_cast<std::uint8_t>(hours);
    now.minutes = static_cast<std::uint8_t>(minutes);
    now.seconds = static_cast<std::uint8_t>(seconds);
    return now;
  };
  // Month, day and year are not padded, so 2009 gives 9 and 2000 gives 0, while each part of the
  // time has two digits. The pattern in without_clock relies on the same widths.
  const Case cases[] = {
      {at(1, 5, 2009, 7, 3, 9), "1/5/9", "07:03:09"},
      {at(12, 31, 2024, 23, 59, 59), "12/31/24", "23:59:59"},
      {at(1, 1, 2000, 0, 0, 0), "1/1/0", "00:00:00"},
  };
  for (const Case& c : cases) {
    // Both buffers start as "x", so one that the formatter leaves untouched fails the comparison
    // instead of passing as empty.
    char date[notepost::kDateTimeTextSize] = "x";
    char time[notepost::kDateTimeTextSize] = "x";
    notepost::format_date_time_of(c.now, date, time);
    EXPECT_EQ(std::string(date), c.date);
    EXPECT_EQ(std::string(time), c.time);
  }
}

}  // namespace
