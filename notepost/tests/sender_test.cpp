// The sender against the fake entries: the message record's bytes, the partner name check, the
// verb blocks as the service receives them, every report of a failing verb and the exit codes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "message_record.h"
#include "notepost.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"
#include "test_support.h"
#include "usage_text.h"

namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace al = tavrin::allocate;
namespace sd = tavrin::send_data;
using fake::Bytes;
using notepost_test::block_of;
using notepost_test::bytes;
using notepost_test::put;
using notepost_test::run_program;
using notepost_test::verbs;
using Verbs = std::vector<std::string>;


const Bytes kTpId = bytes("TPID0001");
// Four different bytes, so a wrong byte order or a partial copy would show in the SEND_DATA block.
constexpr std::uint32_t kConvId = 0x01020304;

// TP_STARTED and ALLOCATE answer with a tp_id and a conv_id, so that their copies can be seen.
void script_started_and_allocated() {
  // The answers are given only for the fields the program has to carry on: the tp_id reappears in
  // ALLOCATE, SEND_DATA and TP_ENDED, the conv_id in SEND_DATA.
  fake::script_verb(op::kTpStarted,
                    fake::VerbAnswer().field(tavrin::tp_started::kTpId, kTpId));
  fake::script_verb(op::kAllocate, fake::VerbAnswer().host32(al::kConvId, kConvId));
}

class Sender : public ::testing::Test {
 protected:
  // Scripts and recorded calls live in the fake, not in the fixture, so each test has to start by
  // clearing them.
  void SetUp() override { fake::reset(); }
};

TEST_F(Sender, MessageRecordBytesAndTruncation) {
  // The expected record holds the LL bytes only; the rest of the 1024-byte buffer is not compared.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string record;  // the LL bytes of the record
    bool truncated;
  };
  // The lengths sit on either side of the limit. With two bytes of LL and one byte after each
  // word, 1021 is the longest first word that fits, and after a word of 1000 a second one fits
  // with 20 characters but not with 21.
  const std::string a1000(1000, 'a');
  const std::string a1021(1021, 'a');
  const std::string b20(20, 'b');
  const std::string b21(21, 'b');
  // The explicit length keeps the zero byte, which would end a plain C string after \x04.
  const std::string ll_1024("\x04\x00", 2);
  // LL counts its own two bytes plus each word and the blank or zero after it. A word of 1000
  // gives 1003 (0x03EB); 20 more characters and their end byte make exactly 1024, while 21 would
  // make 1025. Once a word does not fit, the later ones are dropped too, even a "c" that still had
  // room. An empty word adds only its blank: 2 + 1 + 2 = 5. With no word taken the record is just
  // LL 2, without a closing zero.
  const Case cases[] = {
      {"two words", {"hello", "world"}, std::string("\x00\x0E" "hello world\x00", 14), false},
      {"no words", {}, std::string("\x00\x02", 2), false},
      {"an empty word keeps its blank", {"", "x"}, std::string("\x00\x05 x\x00", 5), false},
      {"a word bringing LL to 1024 is taken", {a1021}, ll_1024 + a1021 + '\0', false},
      {"a first word of 1022 leaves LL 2", {std::string(1022, 'a')}, std::string("\x00\x02", 2),
       true},
      {"a first word far too long", {std::string(5000, 'a')}, std::string("\x00\x02", 2), true},
      {"the word that does not fit and the rest are dropped",
       {a1000, b21, "c"}, "\x03\xEB" + a1000 + '\0', true},
      {"words fill up to 1024 exactly", {a1000, b20, "c"}, ll_1024 + a1000 + ' ' + b20 + '\0',
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The views point into the strings of the case, which outlive the call.
    std::vector<std::string_view> words(c.words.begin(), c.words.end());
    std::array<std::uint8_t, notepost::record::kMaxSize> record{};
    std::uint16_t length = 0;
    // The truncation notice goes to standard output, so the call is captured; the length comes out
    // through the reference held by the lambda.
    const std::string out = notepost_test::capture_stdout(
        [&] { length = notepost::build_message_record(words, record.data()); });
    // Stops the test on a wrong length, because the next line takes that many bytes from the
    // record.
    ASSERT_EQ(length, c.record.size());
    EXPECT_EQ(std::string(record.begin(), record.begin() + length), c.record);
    EXPECT_EQ(out, c.truncated ? "Message truncated.\n" : "");
  }
}

TEST_F(Sender, PartnerNameValidation) {
  // The result is 0 for a valid name and 1 for a rejected one. The function works on the string in
  // place, so the name is checked afterwards as well.
  struct Case {
    std::string name;
    int result;
    std::string after;  // the name after validation (upper-cased when it has a period)
  };
  // A name without a period is an alias of one to eight characters and keeps its case, because
  // partner aliases are case sensitive. One period splits the name into two parts of one to eight
  // characters each, at most 8 + 1 + 8 = 17. The rejected names contain no lower-case letters, so
  // the table does not settle whether a name is upper-cased before it is refused. The zero byte in
  // the last case needs the explicit length 4 to stay inside the string.
  const Case cases[] = {
      {"NETA.LU1", 0, "NETA.LU1"},
      {"neta.lu1", 0, "NETA.LU1"},
      {"lu1x", 0, "lu1x"},  // an alias stays as typed
      {"A", 0, "A"},
      {"ABCDEFGH", 0, "ABCDEFGH"},
      {"$#@09az", 0, "$#@09az"},
      {"NETWORK1.LUNAME12", 0, "NETWORK1.LUNAME12"},
      {"", 1, ""},
      {"ABCDEFGHI", 1, "ABCDEFGHI"},           // nine-character alias
      {"NETWORK12.LU1", 1, "NETWORK12.LU1"},   // nine-character network ID
      {"NETA.LUNAME123", 1, "NETA.LUNAME123"}, // nine-character LU name
      {"NETA.LU1.X", 1, "NETA.LU1.X"},         // two periods
      {".LU1", 1, ".LU1"},
      {"NETA.", 1, "NETA."},
      {".", 1, "."},
      {"LU-1", 1, "LU-1"},
      {"LU 1", 1, "LU 1"},
      {"NETA.L 1", 1, "NETA.L 1"},
      {"LU\xC4" "1", 1, "LU\xC4" "1"},  // a byte of 0x80 or above
      {std::string("LU\x00" "1", 4), 1, std::string("LU\x00" "1", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since validation may upper-case its argument and the cases are const.
    std::string name = c.name;
    EXPECT_EQ(notepost::validate_partner_name(name), c.result);
    EXPECT_EQ(name, c.after);
  }
}

TEST_F(Sender, FullyQualifiedPartnerBlocksAsTheServiceSeesThem) {
  script_started_and_allocated();
  // Typed in lower case on purpose: the ALLOCATE block below must hold NETA.LU1, which shows that
  // the name changed by validation is the one sent.
  const auto outcome = run_program({"neta.lu1", "hello", "world"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.exit_code, 0);
  // ASSERT, because the find_call results below are dereferenced without a null check. The
  // CONVERTs that turn names into EBCDIC are left out of this list by verbs().
  ASSERT_EQ(verbs(), (Verbs{"TP_STARTED", "ALLOCATE", "SEND_DATA", "TP_ENDED"}));

  // The expected block has no tp_id: the fake records the block as passed in, before its answer is
  // filled in.
  Bytes started = block_of(tavrin::tp_started::kSize, op::kTpStarted);
  put(started, tavrin::tp_started::kTpName, fake::ebcdic("NOTEPOST", 64));
  EXPECT_EQ(fake::find_call("TP_STARTED")->block, started);

  // The alias field is not set here, so it must be zero: a fully qualified name fills only its own
  // field. The mode and program names are EBCDIC, padded to 8 and 64 bytes.
  Bytes allocate = block_of(al::kSize, op::kAllocate);
  put(allocate, al::kTpId, kTpId);
  allocate[al::kConversationType] = al::kBasic;
  allocate[al::kSyncLevel] = al::kSyncConfirm;
  put(allocate, al::kModeName, fake::ebcdic("#INTER", 8));
  put(allocate, al::kTpName, fake::ebcdic("NOTEPOST", 64));
  put(allocate, al::kFqPartnerLuName, fake::ebcdic("NETA.LU1", 17));
  EXPECT_EQ(fake::find_call("ALLOCATE")->block, allocate);

  const fake::Call* send = fake::find_call("SEND_DATA");
  Bytes expected_send = block_of(sd::kSize, op::kSendData);
  put(expected_send, sd::kTpId, kTpId);
  tavrin::put_host32(expected_send.data() + sd::kConvId, kConvId);
  tavrin::put_host16(expected_send.data() + sd::kDataLength, 14);
  put(expected_send, sd::kDataPointer, send->field(sd::kDataPointer, 4));  // checked by data
  // The send type also deallocates the conversation, which is why no separate verb for that stands
  // between SEND_DATA and TP_ENDED.
  expected_send[sd::kSendType] = sd::kSendAndDeallocSync;
  EXPECT_EQ(send->block, expected_send);
  // The address was copied from the call itself and proves nothing, so the bytes behind it are
  // compared instead. Their count is the 14 that the data length field gives.
  EXPECT_EQ(send->data, bytes(std::string("\x00\x0E" "hello world\x00", 14)));

  Bytes ended = block_of(tavrin::tp_ended::kSize, op::kTpEnded);
  put(ended, tavrin::tp_ended::kTpId, kTpId);
  EXPECT_EQ(fake::find_call("TP_ENDED")->block, ended);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Sender, AliasTravelsAsTypedInAscii) {
  script_started_and_allocated();
  const auto outcome = run_program({"lu1x", "hi"});
  EXPECT_EQ(outcome.exit_code, 0);
  const fake::Call* allocate = fake::find_call("ALLOCATE");
  ASSERT_NE(allocate, nullptr);
  // The alias keeps its lower case and is padded to eight bytes with ASCII blanks, whereas the
  // fully qualified name in the test above travels in EBCDIC.
  EXPECT_EQ(allocate->field(al::kPartnerLuAlias, 8), bytes("lu1x    "));
  // Seventeen zero bytes: with an alias, the field for the fully qualified name stays unused.
  EXPECT_EQ(allocate->field(al::kFqPartnerLuName, 17), Bytes(17, 0));
  EXPECT_EQ(fake::find_call("SEND_DATA")->data, bytes(std::string("\x00\x05hi\x00", 5)));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Sender, TruncatedMessageIsStillSent) {
  script_started_and_allocated();
  // One character too many for the record: 2 + 1022 + 1 = 1025, so the only word is dropped.
  const auto outcome = run_program({"LU1X", std::string(1022, 'a')});
  EXPECT_EQ(outcome.out, "Message truncated.\n");
  EXPECT_EQ(outcome.exit_code, 0);
  const fake::Call* send = fake::find_call("SEND_DATA");
  ASSERT_NE(send, nullptr);
  // The partner still gets a valid record, LL 2 with no text, which the receiver shows as an empty
  // message.
  EXPECT_EQ(send->data, bytes(std::string("\x00\x02", 2)));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Sender, UsageTextForOneArgumentOrAnInvalidName) {
  // The first run has a partner but no message; the others have a message but a name that
  // validation refuses: nine characters, two periods, and a hyphen.
  const std::vector<std::string> runs[] = {{"LU1X"}, {"ABCDEFGHI", "hi"}, {"NETA.LU1.X", "hi"},
                                           {"LU-1", "hi"}};
  for (const auto& arguments : runs) {
    SCOPED_TRACE(arguments.front());
    fake::reset();
    const auto outcome = run_program(arguments);
    EXPECT_EQ(outcome.out, kUsage);
    EXPECT_EQ(outcome.exit_code, 0);
    // Looks at all calls, not at verbs(), which would hide a CONVERT: arguments are checked before
    // the service is touched at all.
    EXPECT_EQ(fake::calls().size(), 0u);
  }
}

// A failing verb the program goes on after: its report, the verbs issued, exit code 0.
TEST_F(Sender, ReportsOfFailingVerbs) {
  struct Case {
    const char* name;
    std::string partner;
    std::vector<std::pair<std::uint16_t, fake::VerbAnswer>> script;
    std::string out;
    Verbs verbs;
  };
  // Expected whenever ALLOCATE reports an unknown partner; the cases differ only in whether
  // case_note follows it.
  const std::string not_configured =
      "Unexpected return code on ALLOCATE verb (0001 00000018).\n"
      "\nThe specified partner has not been configured. You can either:\n"
      "  - Reconfigure, and add this alias, or,\n"
      "  - Specify the fully qualified name of the partner.\n\n";
  const std::string case_note =
      "Note: Partner_LU_alias is a case sensitive field.  You may need to specify it\n"
      "      in uppercase.\n";
  const std::string no_define_tp =
      "\nThe specified partner probably has been configured with no DEFINE_TP\n"
      "for this program, or the DIRECTORY_FOR_INBOUND_ATTACHES is not where\n"
      "their copy of this program resides.\n";
  // When ALLOCATE fails there is no conversation to send on, but TP_STARTED succeeded, so TP_ENDED
  // still has to follow.
  const Verbs without_send{"TP_STARTED", "ALLOCATE", "TP_ENDED"};
  const Verbs all{"TP_STARTED", "ALLOCATE", "SEND_DATA", "TP_ENDED"};
  // On ALLOCATE, the secondary code picks the wording: 4 gives NO RETRY, 5 gives RETRY, anything
  // else neither, and sense data is added only when the answer carries some. On SEND_DATA, the
  // secondary code itself picks the hint, so 0x10086021 gives a different text there than on
  // ALLOCATE. The note about upper case is only for an alias with lower-case letters: Lu1x gets
  // it, LU1X and the fully qualified neta.lu1 do not.
  const Case cases[] = {
      {"TP_STARTED fails: nothing more",
       "LU1X",
       {{op::kTpStarted, fake::VerbAnswer().codes(rc::kStateCheck, rc::kBadState)}},
       "Unexpected return code on TP_STARTED verb (0002 00000020).\n",
       {"TP_STARTED"}},
      {"allocation failure, no retry, no sense data",
       "LU1X",
       {{op::kAllocate, fake::VerbAnswer().codes(rc::kAllocationError, 4)}},
       "Unexpected return code on ALLOCATE verb (0003 00000004).\n\nALLOCATION FAILURE NO RETRY.\n",
       without_send},
      {"allocation failure, retry, with sense data",
       "LU1X",
       {{op::kAllocate,
         fake::VerbAnswer().codes(rc::kAllocationError, 5).be32(al::kSenseData, 0x08570003)}},
       "Unexpected return code on ALLOCATE verb (0003 00000005).\n"
       "\nALLOCATION FAILURE RETRY.  Sense Data = 08570003\n",
       without_send},
      {"allocation failure with a sense code in secondary_rc",
       "LU1X",
       {{op::kAllocate, fake::VerbAnswer()
                            .codes(rc::kAllocationError, 0x10086021)
                            .be32(al::kSenseData, 0x10086021)}},
       "Unexpected return code on ALLOCATE verb (0003 10086021).\n"
       "\nALLOCATION FAILURE   Sense Data = 10086021\n",
       without_send},
      {"partner not configured, upper-case alias",
       "LU1X",
       {{op::kAllocate, fake::VerbAnswer().codes(rc::kParameterCheck, rc::kUnknownPartner)}},
       not_configured,
       without_send},
      {"partner not configured, alias with lower case",
       "Lu1x",
       {{op::kAllocate, fake::VerbAnswer().codes(rc::kParameterCheck, rc::kUnknownPartner)}},
       not_configured + case_note,
       without_send},
      {"partner not configured, fully qualified name typed in lower case",
       "neta.lu1",
       {{op::kAllocate, fake::VerbAnswer().codes(rc::kParameterCheck, rc::kUnknownPartner)}},
       not_configured,
       without_send},
      {"another parameter check: the line alone",
       "LU1X",
       {{op::kAllocate, fake::VerbAnswer().codes(rc::kParameterCheck, rc::kBadModeName)}},
       "Unexpected return code on ALLOCATE verb (0001 00000157).\n",
       without_send},
      {"attach manager not started",
       "LU1X",
       {{op::kSendData, fake::VerbAnswer().codes(rc::kAllocationError, 0x084B6031)}},
       "Unexpected return code on SEND_DATA verb (0003 084B6031).\n"
       "\nThe specified partner probably hasn't started their ATTACH_MANAGER.\n",
       all},
      {"TP not available, no retry",
       "LU1X",
       {{op::kSendData, fake::VerbAnswer().codes(rc::kAllocationError, 0x084C0000)}},
       "Unexpected return code on SEND_DATA verb (0003 084C0000).\n" + no_define_tp,
       all},
      {"TP name not recognised",
       "LU1X",
       {{op::kSendData, fake::VerbAnswer().codes(rc::kAllocationError, 0x10086021)}},
       "Unexpected return code on SEND_DATA verb (0003 10086021).\n" + no_define_tp,
       all},
      {"another refusal: the line alone",
       "LU1X",
       {{op::kSendData, fake::VerbAnswer().codes(rc::kAllocationError, 0x10086034)}},
       "Unexpected return code on SEND_DATA verb (0003 10086034).\n",
       all},
      {"partner ended abnormally",
       "LU1X",
       {{op::kSendData, fake::VerbAnswer().codes(rc::kDeallocAbendSvc)}},
       "Unexpected return code on SEND_DATA verb (0007 00000000).\n",
       all},
      {"TP_ENDED fails: reported",
       "LU1X",
       {{op::kTpEnded, fake::VerbAnswer().codes(rc::kParameterCheck, rc::kBadTpId)}},
       "Unexpected return code on TP_ENDED verb (0001 00000001).\n",
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    // Verbs without a script succeed in the fake, so a case lists only the one that fails.
    for (const auto& [opcode, answer] : c.script) fake::script_verb(opcode, answer);
    const auto outcome = run_program({c.partner, "hello"});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(verbs(), c.verbs);
    // A failing verb must not lead the program into a wrong use of the later ones, which the fake
    // would report here.
    EXPECT_EQ(fake::problems(), "");
  }
}

// The codes that mean the service cannot be used end the program at once with exit code 1, on
// whichever verb they come (a CONVERT of a name field included); no TP_ENDED follows.
TEST_F(Sender, ServiceCodesEndAtOnce) {
  struct Case {
    // CONVERT goes through a different service entry from the conversation verbs, so each case
    // says which entry its answer is for.
    fake::Entry entry;
    std::uint16_t opcode;
    std::uint16_t primary;
    std::string out;
    Verbs verbs;
  };
  // The first case expects an empty list because verbs() leaves CONVERT out; it shows that the
  // names are converted before TP_STARTED is issued. Each other list ends with the failing verb,
  // and in the last one that verb is TP_ENDED itself.
  const Case cases[] = {
      {fake::Entry::kAcssvc, op::kConvert, rc::kNotStarted,
       "Unexpected return code on CONVERT verb (F012 00000000).\n\tTavrin is not started\n",
       {}},
      {fake::Entry::kAppc, op::kTpStarted, rc::kNotLoaded,
       "Unexpected return code on TP_STARTED verb (F004 00000000).\n"
       "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n",
       {"TP_STARTED"}},
      {fake::Entry::kAppc, op::kAllocate, rc::kNotStarted,
       "Unexpected return code on ALLOCATE verb (F012 00000000).\n\tTavrin is not started\n",
       {"TP_STARTED", "ALLOCATE"}},
      {fake::Entry::kAppc, op::kSendData, rc::kAppcAbended,
       "Unexpected return code on SEND_DATA verb (F003 00000000).\n\tAPPC has ABENDED.\n",
       {"TP_STARTED", "ALLOCATE", "SEND_DATA"}},
      {fake::Entry::kAppc, op::kTpEnded, rc::kNotLoaded,
       "Unexpected return code on TP_ENDED verb (F004 00000000).\n"
       "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n",
       {"TP_STARTED", "ALLOCATE", "SEND_DATA", "TP_ENDED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    fake::reset();
    // The overload with an entry is needed here; the calls without one, used elsewhere, script
    // conversation verbs only.
    fake::script_verb(c.entry, c.opcode, fake::VerbAnswer().codes(c.primary));
    const auto outcome = run_program({"LU1X", "hello"});
    EXPECT_EQ(outcome.out, c.out);
    // This sets these codes apart from the failures in ReportsOfFailingVerbs, where the program
    // goes on and ends with 0.
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(verbs(), c.verbs);
  }
}

}  // namespace
