// The fake's verb entries: what they record, how the script answers, and the problems they find.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "tavrin_fake.h"
#include "zolvane/far_ptr.h"

namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace rw = tavrin::receive_and_wait;
using fake::Bytes;

// A verb block the size of its verb, with a far pointer of its own.
template <std::size_t N>
struct Block {
  // Zeroes the block, writes the opcode big-endian into its first two bytes and makes a far
  // pointer for exactly N bytes, which is the room the fake then sees. The pointer names this
  // object's own bytes, so a copied Block would still point at the original's storage.
  explicit Block(std::uint16_t opcode) {
    bytes.fill(0);
    tavrin::put_be16(bytes.data(), opcode);
    pointer = zolvane::far_ptr_to(bytes.data(), N);
  }
  // There is no range check: the offset and the width of the field written there must lie within
  // N.
  std::uint8_t* at(std::size_t offset) { return bytes.data() + offset; }
  // Opcode and return codes are big-endian in the block, while lengths are read and written with
  // the host-order helpers.
  std::uint16_t primary() const { return tavrin::get_be16(bytes.data() + tavrin::vcb::kPrimaryRc); }
  std::uint32_t secondary() const {
    return tavrin::get_be32(bytes.data() + tavrin::vcb::kSecondaryRc);
  }
  std::array<std::uint8_t, N> bytes;
  zolvane::FarPtr pointer;
};

// Each test starts with a reset fake and a zeroed buffer. The tests count on those zeros to show
// where placed data ends.
class FakeVerbs : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    buffer_.fill(0);
    buffer_pointer_ = zolvane::far_ptr_to(buffer_.data(), buffer_.size());
  }
  std::array<std::uint8_t, 64> buffer_;  // the program's data buffer
  zolvane::FarPtr buffer_pointer_;
};

TEST_F(FakeVerbs, RecordsBlocksAndSentDataInOrderAndAnswersSuccessByDefault) {
  Block<tavrin::tp_started::kSize> started(op::kTpStarted);
  // A nonzero value lets the test tell the block's two images apart: the record's block still has
  // 0x11111111, its answered image has 0.
  tavrin::put_be32(started.at(tavrin::vcb::kSecondaryRc), 0x11111111);  // answered as 0
  APPC(started.pointer);

  Block<tavrin::send_data::kSize> send(op::kSendData);
  // Copied by length because the data begins with a zero byte, at which a string function would
  // stop.
  std::memcpy(buffer_.data(), "\x00\x07hello", 7);
  tavrin::put_host16(send.at(tavrin::send_data::kDataLength), 7);
  zolvane::put_far_ptr(send.at(tavrin::send_data::kDataPointer), buffer_pointer_);
  APPC(send.pointer);
  buffer_[2] = 'J';  // the record keeps the data as it was at call time

  EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"TP_STARTED", "SEND_DATA"}));
  const fake::Call& first = fake::calls()[0];
  EXPECT_EQ(first.entry, fake::Entry::kAppc);
  EXPECT_EQ(first.opcode, op::kTpStarted);
  EXPECT_FALSE(first.scripted);
  EXPECT_EQ(first.block.size(), tavrin::tp_started::kSize);
  EXPECT_EQ(first.field(tavrin::vcb::kSecondaryRc, 4), (Bytes{0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(started.secondary(), 0u);
  // The answered image equals the program's own block after the call, byte for byte.
  EXPECT_EQ(first.answered, Bytes(started.bytes.begin(), started.bytes.end()));
  EXPECT_EQ(fake::calls()[1].data, (Bytes{0x00, 0x07, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeVerbs, ScriptedAnswersAreTakenInOrderByTheVerbsTheyAreFor) {
  fake::script_verb(op::kAllocate, fake::VerbAnswer()
                                       .codes(rc::kAllocationError, rc::kAllocateNoRetry)
                                       .be32(tavrin::allocate::kSenseData, 0x08570003));
  fake::script_verb(op::kTpEnded, fake::VerbAnswer().codes(rc::kStateCheck, 0x20));

  Block<tavrin::tp_started::kSize> started(op::kTpStarted);
  APPC(started.pointer);  // not the next answer's verb: default, the script waits
  EXPECT_EQ(started.primary(), rc::kOk);
  // Both answers are still waiting: the TP_STARTED call was answered by default and used none.
  EXPECT_EQ(fake::answers_left(), 2u);

  Block<tavrin::allocate::kSize> allocate(op::kAllocate);
  APPC(allocate.pointer);
  EXPECT_EQ(allocate.primary(), rc::kAllocationError);
  EXPECT_EQ(allocate.secondary(), rc::kAllocateNoRetry);
  EXPECT_EQ(tavrin::get_be32(allocate.at(tavrin::allocate::kSenseData)), 0x08570003u);
  // The record at index 1 is ALLOCATE, since calls answered by default are recorded too.
  EXPECT_TRUE(fake::calls()[1].scripted);
  // Answers are numbered from 0 in script order, so the TP_ENDED one is answer 1. An answer left
  // over is a problem in itself.
  EXPECT_EQ(fake::problems(), "answer 1 (TP_ENDED) was never used\n");
}

TEST_F(FakeVerbs, AnAnswerForOneEntryWaitsForThatEntry) {
  // Naming an entry ties the answer to it; the form without an entry is matched by verb alone.
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay, fake::VerbAnswer().codes(rc::kNotStarted));
  Block<tavrin::display::kNewSize> display(op::kDisplay);
  // The same block and opcode go first to APPC, which also takes DISPLAY. It gets the default
  // answer, and the scripted one stays for the ACSMGT call.
  APPC(display.pointer);
  EXPECT_EQ(display.primary(), rc::kOk);
  ACSMGT(display.pointer);
  EXPECT_EQ(display.primary(), rc::kNotStarted);
  EXPECT_EQ(fake::calls()[1].entry, fake::Entry::kAcsmgt);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeVerbs, ReceiveAndWaitGetsDataWhatReceivedAndDataLength) {
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(fake::ascii("reply")).what_received(0x0402));
  Block<rw::kSize> receive(op::kReceiveAndWait);
  tavrin::put_host16(receive.at(rw::kMaxLength), 64);
  zolvane::put_far_ptr(receive.at(rw::kDataPointer), buffer_pointer_);
  APPC(receive.pointer);
  // The sixth byte is still the zero from SetUp, so the five bytes of the reply were placed
  // without anything after them.
  EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + 6), std::string("reply\0", 6));
  EXPECT_EQ(tavrin::get_host16(receive.at(rw::kDataLength)), 5);
  // The value 0x0402 is stored big-endian, high byte first, whatever the host's order.
  EXPECT_EQ(receive.bytes[rw::kWhatReceived], 0x04);
  EXPECT_EQ(receive.bytes[rw::kWhatReceived + 1], 0x02);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeVerbs, DataLongerThanMaxLengthIsCutAndReported) {
  // Twelve bytes are scripted against a maximum length of 10, so two must be dropped.
  fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().data(fake::ascii("0123456789AB")));
  Block<rw::kSize> receive(op::kReceiveAndWait);
  tavrin::put_host16(receive.at(rw::kMaxLength), 10);
  zolvane::put_far_ptr(receive.at(rw::kDataPointer), buffer_pointer_);
  APPC(receive.pointer);
  // The eleventh byte is compared as well: it stays zero, which proves that the copy stopped at
  // the limit and not just that the length was reported as 10.
  EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + 11), std::string("0123456789\0", 11));
  EXPECT_EQ(tavrin::get_host16(receive.at(rw::kDataLength)), 10);
  EXPECT_EQ(fake::problems(),
            "call 0 (RECEIVE_AND_WAIT on APPC): 12 bytes of data scripted but the block allows "
            "10; 10 placed\n");
}

TEST_F(FakeVerbs, DisplayGetsItsBufferAndSectionPointersIntoIt) {
  namespace d = tavrin::display;
  // The offset within the verb block of the pointer for section 5, not an offset into the returned
  // data.
  const std::size_t pointer5 = d::section_pointer(d::kNewInitialSectionLength, 5);
  // Forty bytes are placed and the section starts at byte 16 of them, so 40 - 16 = 24 bytes
  // remain, the length resolved below.
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(Bytes(40, 0x5A)).pointer_into_data(pointer5, 16));
  Block<d::kNewSize> display(op::kDisplay);
  tavrin::put_host32(display.at(d::kBufferLength), 64);
  zolvane::put_far_ptr(display.at(d::kBufferPointer), buffer_pointer_);
  ACSMGT(display.pointer);

  const zolvane::FarPtr section = zolvane::get_far_ptr(display.at(pointer5));
  // The section pointer must lead into the program's own buffer, which is where the fake placed
  // the data.
  EXPECT_EQ(zolvane::resolve_far_ptr(section, 24), buffer_.data() + 16);
  EXPECT_EQ(buffer_[39], 0x5A);
  EXPECT_EQ(buffer_[40], 0x00);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeVerbs, ConvertIsPerformedUnlessScripted) {
  std::memcpy(buffer_.data(), "NOTEPOST", 8);
  Block<tavrin::convert::kSize> convert(op::kConvert);
  convert.bytes[tavrin::convert::kDirection] = tavrin::convert::kAsciiToEbcdic;
  tavrin::put_host16(convert.at(tavrin::convert::kLength), 8);
  // Source and target are the same buffer, so the conversion overwrites its input. The recorded
  // data can still be ASCII below because the fake copies it before converting.
  zolvane::put_far_ptr(convert.at(tavrin::convert::kSource), buffer_pointer_);
  zolvane::put_far_ptr(convert.at(tavrin::convert::kTarget), buffer_pointer_);
  ACSSVC(convert.pointer);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 8), fake::ebcdic("NOTEPOST"));
  EXPECT_EQ(fake::calls()[0].data, fake::ascii("NOTEPOST"));
  EXPECT_FALSE(fake::calls()[0].scripted);

  // A scripted answer takes the place of the conversion: the codes are set and the buffer keeps
  // the EBCDIC bytes from the first call.
  fake::script_verb(op::kConvert, fake::VerbAnswer().codes(rc::kNotStarted));
  ACSSVC(convert.pointer);
  EXPECT_EQ(convert.primary(), rc::kNotStarted);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 8), fake::ebcdic("NOTEPOST"));  // untouched
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FakeVerbs, ProgramAndScriptFaultsAreProblemsNotCrashes) {
  // A field write past the block, a verb on an entry that does not take it, an opcode nobody
  // knows, a block pointer that does not resolve, and answers that do not fit their verb.
  fake::script_verb(op::kTpEnded, fake::VerbAnswer().field(18, Bytes{1, 2}));
  // Neither part suits ALLOCATE. Both misfits are reported although the test issues no ALLOCATE,
  // and the answer is listed again at the end as unused.
  fake::script_verb(op::kAllocate, fake::VerbAnswer().what_received(2).data(Bytes{1}));
  Block<19> ended(op::kTpEnded);
  APPC(ended.pointer);
  Block<tavrin::convert::kSize> convert(op::kConvert);
  // CONVERT belongs to ACSSVC, so APPC refuses it with kNotSupported and does not convert.
  APPC(convert.pointer);
  EXPECT_EQ(convert.primary(), rc::kNotSupported);
  Block<12> odd(0x7700);
  APPC(odd.pointer);
  EXPECT_EQ(odd.primary(), rc::kNotSupported);
  // Even a call without a usable block is recorded; it appears as call 3 with the name "no block".
  APPC(zolvane::FarPtr{0, 0});
  EXPECT_EQ(fake::problems(),
            "answer 1 (ALLOCATE): the verb has no what_received\n"
            "answer 1 (ALLOCATE): the verb has no data area for data()\n"
            "call 0 (TP_ENDED on APPC): a field of 2 bytes at offset 18 lies outside the 19-byte "
            "block\n"
            "call 1 (CONVERT on APPC): the verb is not taken by APPC; answered 0xFFFF\n"
            "call 2 (opcode 0x7700 on APPC): the fake knows no such verb; answered 0xFFFF\n"
            "call 3 (no block on APPC): the block's far pointer does not resolve to a verb "
            "block\n"
            "answer 1 (ALLOCATE) was never used\n");
}

// A program looping on default answers ends the test instead of hanging it.
TEST_F(FakeVerbs, ARunawayProgramIsStopped) {
  Block<19> ended(op::kTpEnded);
  // The statement runs in a child process, so ending the program there leaves the other tests
  // alone. The loop makes 100001 calls, and the text is matched against what the child writes to
  // stderr.
  EXPECT_DEATH(
      {
        for (int i = 0; i <= 100000; ++i) APPC(ended.pointer);
      },
      "looping on default answers");
}

TEST_F(FakeVerbs, ResetForgetsEverything) {
  // Nothing issues an ALLOCATE, so this answer is still waiting at the reset and would be reported
  // as unused if it survived.
  fake::script_verb(op::kAllocate, fake::VerbAnswer());
  Block<19> ended(op::kTpEnded);
  APPC(ended.pointer);
  fake::reset();
  EXPECT_TRUE(fake::calls().empty());
  EXPECT_EQ(fake::answers_left(), 0u);
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
