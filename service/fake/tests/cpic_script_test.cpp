// The fake's CPI-C calls in both forms: parameters recorded by name, answers written in the
// form's byte order, defaults, and the problems they find.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tavrin/byte_order.h"
#include "tavrin/cpic/by_reference.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin_fake.h"

namespace {

using fake::Bytes;
namespace d = cpic::direct;
namespace r = cpic::by_reference;

// Runs the fake's CPI-C calls as a program would and checks three views of each run: what the
// caller's variables received, what the fake recorded, and what problems() reports. The fixture
// resets the fake before each test, since script and record are process-wide, so answers and calls
// are numbered from 0. Out parameters are often preset to a value the answer would not give, which
// shows whether the fake wrote them. Answers are scripted before the calls that take them.
class FakeCalls : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(FakeCalls, DirectConversationIsRecordedAndAnsweredInOrder) {
  fake::script_call("CMINIT", fake::CallAnswer().conversation_id(fake::ascii("CONV0001")));
  fake::script_call("CMRCV", fake::CallAnswer()
                                 .data(fake::ascii("file data"))
                                 .data_received(CM_COMPLETE_DATA_RECEIVED)
                                 .status_received(CM_CONFIRM_DEALLOC_RECEIVED));
  // Three answers serve five calls. CMSCT and CMSEND do not match the CMRCV answer at the head, so
  // they get defaults while it waits.
  fake::script_call("CMCFMD", fake::CallAnswer().rc(CM_DEALLOCATED_NORMAL));

  unsigned char id[8] = {};
  // -1 is not the expected code, so CM_OK below proves that the call wrote it.
  CM_INT32 code = -1;
  d::CMINIT(id, reinterpret_cast<const unsigned char*>("CPICSVR "), &code);
  EXPECT_EQ(code, CM_OK);
  EXPECT_EQ(std::string(id, id + 8), "CONV0001");

  const CM_INT32 mapped = CM_MAPPED_CONVERSATION;
  d::CMSCT(id, &mapped, &code);
  // The closing zero byte checks that the data is recorded by length and not as a C string.
  const unsigned char request[] = {5, 'a', 'b', 'c', 0};
  const CM_INT32 send_length = 5;
  CM_INT32 rts = -1;
  d::CMSEND(id, request, &send_length, &rts, &code);
  EXPECT_EQ(rts, CM_REQ_TO_SEND_NOT_RECEIVED);

  std::array<unsigned char, 16> buffer;
  // The filler shows where the fake stopped writing: nine bytes of "file data", then a '.' still
  // in place.
  buffer.fill('.');
  const CM_INT32 requested = 16;
  CM_INT32 data_received = -1, received_length = -1, status = -1;
  d::CMRCV(id, buffer.data(), &requested, &data_received, &received_length, &status, &rts, &code);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "file data.");
  EXPECT_EQ(data_received, CM_COMPLETE_DATA_RECEIVED);
  EXPECT_EQ(received_length, 9);  // the bytes placed, unless scripted
  EXPECT_EQ(status, CM_CONFIRM_DEALLOC_RECEIVED);
  EXPECT_EQ(code, CM_OK);
  d::CMCFMD(id, &code);
  EXPECT_EQ(code, CM_DEALLOCATED_NORMAL);

  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CMINIT", "CMSCT", "CMSEND", "CMRCV", "CMCFMD"}));
  const fake::Call* init = fake::find_call("CMINIT");
  EXPECT_EQ(init->entry, fake::Entry::kCpicDirect);
  EXPECT_EQ(init->bytes.at("sym_dest_name"), fake::ascii("CPICSVR "));
  EXPECT_EQ(fake::find_call("CMSCT")->ints.at("conversation_type"), CM_MAPPED_CONVERSATION);
  // The program passes on the ID it got from CMINIT, so this ties the scripted answer to a later
  // call's record.
  EXPECT_EQ(fake::find_call("CMSCT")->bytes.at("conversation_ID"), fake::ascii("CONV0001"));
  const fake::Call* send = fake::find_call("CMSEND");
  EXPECT_EQ(send->ints.at("send_length"), 5);
  EXPECT_EQ(send->bytes.at("buffer"), Bytes(request, request + 5));
  EXPECT_EQ(fake::find_call("CMRCV")->ints.at("requested_length"), 16);
  EXPECT_EQ(fake::find_call("CMCFMD")->return_code, CM_DEALLOCATED_NORMAL);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeCalls, DefaultsAreSuccessAndZero) {
  unsigned char id[8];
  // Filled with non-zero bytes so that the zeros expected below can only come from the fake.
  std::memset(id, 0xEE, sizeof id);
  CM_INT32 code = -1;
  d::CMACCP(id, &code);
  EXPECT_EQ(code, CM_OK);
  EXPECT_EQ(Bytes(id, id + 8), Bytes(8, 0));

  unsigned char buffer[4] = {'k', 'e', 'e', 'p'};
  const CM_INT32 requested = 4;
  CM_INT32 data_received = -1, received_length = -1, status = -1, rts = -1;
  d::CMRCV(id, buffer, &requested, &data_received, &received_length, &status, &rts, &code);
  // Without scripted data the buffer keeps its content; received_length is still written, as 0.
  EXPECT_EQ(std::string(buffer, buffer + 4), "keep");
  EXPECT_EQ(data_received, CM_NO_DATA_RECEIVED);
  EXPECT_EQ(received_length, 0);
  EXPECT_EQ(status, CM_NO_STATUS_RECEIVED);
  EXPECT_EQ(rts, 0);
  EXPECT_EQ(code, CM_OK);
  // Index 1 is CMRCV, since CMACCP was recorded as 0.
  EXPECT_FALSE(fake::calls()[1].scripted);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeCalls, ByReferenceIntegersTravelMostSignificantByteFirst) {
  // The scripted length differs from the three data bytes on purpose: it overrides the default
  // count, and its four distinct bytes would show a wrong byte order.
  fake::script_call("CMRCV", fake::CallAnswer()
                                 .data(Bytes{1, 2, 3})
                                 .data_received(CM_INCOMPLETE_DATA_RECEIVED)
                                 .received_length(0x01020304)
                                 .rc(CM_PROGRAM_ERROR_PURGING)
                                 .result(1));
  unsigned char id[8] = {};
  unsigned char requested[4];
  // 300 is stored as 00 00 01 2C. Read in the opposite order it would be 0x2C010000, so the
  // decoded 300 checked below proves the order.
  tavrin::put_be32(requested, 300);
  unsigned char data_received[4], received_length[4], status[4], rts[4], code[4];
  unsigned char buffer[300];
  const std::uint16_t result =
      r::CMRCV(id, buffer, requested, data_received, received_length, status, rts, code);
  // The function result and the return code are separate answers: this is the 1 given to result(),
  // while rc() arrives in the code parameter.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(tavrin::get_be32(data_received),
            static_cast<std::uint32_t>(CM_INCOMPLETE_DATA_RECEIVED));
  EXPECT_EQ(tavrin::get_be32(received_length), 0x01020304u);
  EXPECT_EQ(tavrin::get_be32(code), static_cast<std::uint32_t>(CM_PROGRAM_ERROR_PURGING));
  const fake::Call& call = fake::calls()[0];
  EXPECT_EQ(call.entry, fake::Entry::kCpicByReference);
  EXPECT_EQ(call.ints.at("requested_length"), 300);  // decoded, not the raw bytes
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeCalls, SideInformationCalls) {
  namespace si = tavrin::side_info;
  Bytes stored = fake::ascii("ACCTCHK NET1.ENLU", si::kSize);
  // Scripted first but used second: XCMSSI runs before XCMESI, gets the default answer and leaves
  // this one waiting.
  fake::script_call("XCMESI", fake::CallAnswer().side_info_entry(stored));
  fake::script_call("XCMDSI", fake::CallAnswer().rc(CM_PROGRAM_PARAMETER_CHECK));

  const Bytes key = fake::ascii("", 8);
  Bytes entry = fake::ascii("ACCTCHK ", si::kSize);
  unsigned char length[4], number[4], code[4];
  tavrin::put_be32(length, si::kSize);
  tavrin::put_be32(number, 0);
  r::XCMSSI(key.data(), entry.data(), length, code);
  // Wipes what follows the name, so that the comparison with stored shows XCMESI filled in the
  // rest of the entry.
  std::fill(entry.begin() + 8, entry.end(), 0);
  // The same storage serves as the name passed in and as the area written, so the two overlap. The
  // first eight bytes are "ACCTCHK " before and after the answer.
  r::XCMESI(number, entry.data(), entry.data(), length, code);
  EXPECT_EQ(entry, stored);
  r::XCMDSI(key.data(), reinterpret_cast<const unsigned char*>("ACCTCHK "), code);
  // The calls share one code variable, so this is the value left by XCMDSI, the last of them.
  EXPECT_EQ(tavrin::get_be32(code), static_cast<std::uint32_t>(CM_PROGRAM_PARAMETER_CHECK));

  const fake::Call* define = fake::find_call("XCMSSI");
  EXPECT_EQ(define->bytes.at("key"), key);
  EXPECT_EQ(define->ints.at("side_info_entry_length"), 124);
  // The program has wiped and refilled entry since XCMSSI, yet the record shows the blanks passed
  // then, because it holds a copy.
  EXPECT_EQ(define->bytes.at("side_info_entry"), fake::ascii("ACCTCHK ", si::kSize));
  EXPECT_EQ(fake::find_call("XCMESI")->bytes.at("sym_dest_name"), fake::ascii("ACCTCHK "));
  EXPECT_EQ(fake::find_call("XCMDSI")->bytes.at("sym_dest_name"), fake::ascii("ACCTCHK "));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeCalls, ScriptAndProgramFaultsAreProblems) {
  // No call has this name, so it is reported when scripted. It also blocks the head of the script,
  // so the two answers behind it are not reached.
  fake::script_call("CMRVC", fake::CallAnswer());
  // buffer is an in parameter of CMSEND, so an answer cannot set it.
  fake::script_call("CMSEND", fake::CallAnswer().data(Bytes{1}));
  fake::script_call("CMRCV", fake::CallAnswer().data(fake::ascii("too long")));
  unsigned char id[8] = {};
  CM_INT32 code = -1;
  // Far more than the 4-byte buffer holds: the fake has to refuse the length before it reads any
  // data.
  const CM_INT32 huge = 40000;
  unsigned char buffer[4] = {};
  d::CMSEND(id, buffer, &huge, nullptr, &code);
  EXPECT_EQ(fake::answers_left(), 3u);  // the head of the script is for another call
  // The order is fixed: problems found while scripting, then those of the call in the order met,
  // then the unused answers. Answers 0 and 1 therefore appear twice, while answer 2 fits its call
  // and is only unused.
  EXPECT_EQ(fake::problems(),
            "answer 0 (CMRVC): the fake knows no such call\n"
            "answer 1 (CMSEND): CMSEND has no out parameter \"buffer\"\n"
            "call 0 (CMSEND on CPI-C): send_length 40000 is outside 0..32767\n"
            "call 0 (CMSEND on CPI-C): request_to_send_received is a null pointer\n"
            "answer 0 (CMRVC) was never used\n"
            "answer 1 (CMSEND) was never used\n"
            "answer 2 (CMRCV) was never used\n");
}

TEST_F(FakeCalls, ReceivedDataIsBoundedByRequestedLength) {
  fake::script_call("CMRCV", fake::CallAnswer().data(fake::ascii("too long")));
  unsigned char id[8] = {};
  unsigned char buffer[8];
  std::memset(buffer, '.', sizeof buffer);
  // The limit is the length asked for, not the array: 3 of the 8 scripted bytes arrive although
  // buffer could take them all, and the fourth byte stays '.'.
  const CM_INT32 requested = 3;
  CM_INT32 data_received, received_length, status, rts, code;
  d::CMRCV(id, buffer, &requested, &data_received, &received_length, &status, &rts, &code);
  EXPECT_EQ(std::string(buffer, buffer + 4), "too.");
  // The default length counts the bytes placed, not the 8 scripted.
  EXPECT_EQ(received_length, 3);
  EXPECT_EQ(fake::problems(),
            "call 0 (CMRCV on CPI-C): 8 bytes scripted for buffer but the program offers 3; 3 "
            "placed\n");
}

// The limits of the text parameters are the catalogue's, the same the node applies.
TEST_F(FakeCalls, TextParametersTakeTheirLongestAndNoMore) {
  struct Case {
    const char* call;
    // The four calls share this parameter list (conversation ID, text, length, return code), so
    // one loop can drive them.
    void (*set)(const unsigned char*, const unsigned char*, const CM_INT32*, CM_INT32*);
    const char* parameter;
    CM_INT32 longest;
  };
  const Case cases[] = {
      {"CMSPLN", d::CMSPLN, "partner_LU_name", 17},
      {"CMSMN", d::CMSMN, "mode_name", 8},
      {"CMSTPN", d::CMSTPN, "TP_name", 64},
      {"CMSLD", d::CMSLD, "log_data", 512},
  };
  // Longer than the largest length passed, 512 + 1, so even the refused calls point at enough real
  // text.
  const std::vector<unsigned char> text(600, 'N');
  unsigned char id[8] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Starts the numbering over, so that in each case the accepted call is 0 and the refused one
    // is 1.
    fake::reset();
    CM_INT32 code = -1;
    const CM_INT32 too_long = c.longest + 1;
    c.set(id, text.data(), &c.longest, &code);
    c.set(id, text.data(), &too_long, &code);
    EXPECT_EQ(fake::calls().at(0).bytes.at(c.parameter).size(), static_cast<std::size_t>(c.longest));
    // A refused length leaves the parameter in the record with no bytes, so at() still finds the
    // name.
    EXPECT_EQ(fake::calls().at(1).bytes.at(c.parameter).size(), 0u);
    // Expects one problem, from the second call only. For CMSMN it reads "call 1 (CMSMN on CPI-C):
    // mode_name_length 9 is outside 0..8".
    EXPECT_EQ(fake::problems(), "call 1 (" + std::string(c.call) + " on CPI-C): " + c.parameter +
                                    "_length " + std::to_string(too_long) + " is outside 0.." +
                                    std::to_string(c.longest) + "\n");
  }
}

}  // namespace
