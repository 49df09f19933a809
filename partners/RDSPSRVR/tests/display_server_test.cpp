// RDSPSRVR against the scripted fake: the conversation it takes, the records it answers each
// section request with, the step down to the older DISPLAY layout, and how it ends.
#include <gtest/gtest.h>

#include <cstring>

#include "captured_output.h"
#include "display_server.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"

namespace {

namespace op = tavrin::op;
namespace dp = tavrin::display;
using Bytes = fake::Bytes;

// The 2-byte record in host order, as serve reads it with get_host16.
Bytes request(std::uint16_t section) {
  Bytes record(2);
  tavrin::put_host16(record.data(), section);
  return record;
}

// The request record with the right to send, as one receive.
void script_request(std::uint16_t section) {
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(request(section))
                        .what_received(tavrin::wr::kDataComplete | tavrin::wr::kSend));
}

// A link section at offset 16 of the data: header, then two entries of 88 bytes.
Bytes link_data() {
  // 200 bytes in all: 16 ahead of the section, an 8-byte header and 2 * 88 of entries. The 0xEE
  // filler makes the bytes in front of the section and inside the entries count in comparisons
  // with what was sent.
  Bytes data(16 + 8 + 2 * 88, 0xEE);
  std::uint8_t* section = data.data() + 16;
  // The first entry's offset is relative to the section, not to the data, so 8 means byte 24.
  tavrin::put_host32(section, 8);
  tavrin::put_host16(section + 4, 2);
  tavrin::put_host32(section + 8, 88);
  tavrin::put_host32(section + 8 + 88, 88);
  return data;
}

// The -1 matches neither exit code, so a status that was never set fails the checks. The captured
// text is dropped; the tests look at calls and codes.
int serve_quietly() {
  int status = -1;
  tavrin::test::capture_output([&] { status = rdspsrvr::serve(); });
  return status;
}

// Follows one whole run: the section's offset 16 must reach the requester in the header, and the
// data must start at the buffer's first byte for that offset to hold there.
TEST(Serve, AnswersASectionWithTheHeaderThenTheDataWithTheRightToSend) {
  fake::reset();
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer().host32(tavrin::receive_allocate::kConvId, 5));
  script_request(5);
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(link_data()).pointer_into_data(dp::section_pointer(52, 5), 16));
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().what_received(tavrin::wr::kConfirmDeallocate));

  EXPECT_EQ(serve_quietly(), rdspsrvr::kExitDone);
  // CONVERT comes from filling in the program name before RECEIVE_ALLOCATE. TP_ENDED must follow
  // CONFIRMED, the last verb that uses the conversation.
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT", "DISPLAY",
                                      "SEND_DATA", "SEND_DATA", "RECEIVE_AND_WAIT", "CONFIRMED",
                                      "TP_ENDED"}));
  const fake::Call* display = fake::find_call("DISPLAY");
  EXPECT_EQ(display->entry, fake::Entry::kAcsmgt);
  EXPECT_EQ(display->field(dp::section_request(5), 1), Bytes{1});
  EXPECT_EQ(tavrin::get_host32(display->block.data() + dp::kInitialSectionLength), 52u);

  const fake::Call* header = fake::find_call("SEND_DATA", 0);
  // Zero codes fill the first six bytes; the offset sits at byte 6 in host order.
  Bytes expected_header(10, 0);
  tavrin::put_host32(expected_header.data() + 6, 16);
  EXPECT_EQ(header->data, expected_header);
  EXPECT_EQ(header->field(tavrin::send_data::kSendType, 1), Bytes{tavrin::send_data::kBufferData});
  const fake::Call* data = fake::find_call("SEND_DATA", 1);
  const Bytes sent = link_data();
  EXPECT_EQ(data->data, sent);  // up to the end of the section's last entry
  EXPECT_EQ(data->field(tavrin::send_data::kSendType, 1),
            Bytes{tavrin::send_data::kSendAndPrepToReceiveFlush});
  EXPECT_EQ(fake::problems(), "");
}

// The layout flag must outlast the first request: section 18 then gets its codes without a DISPLAY
// verb of either kind.
TEST(Serve, StepsDownToTheOlderLayoutAndAnswersAFailedSectionWithItsCodes) {
  fake::reset();
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer());
  script_request(4);
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().codes(tavrin::rc::kParameterCheck, tavrin::rc::kTooManySections));
  // Only the rejection of the layout is retried; this state check goes to the requester as it is.
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().codes(tavrin::rc::kStateCheck, tavrin::rc::kDisplayBufferFull));
  script_request(18);  // the older kind has no second display verb: no verb is issued
  fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().codes(tavrin::rc::kDeallocNormal));

  EXPECT_EQ(serve_quietly(), rdspsrvr::kExitDone);
  const fake::Call* second = fake::find_call("DISPLAY", 1);
  ASSERT_NE(second, nullptr);
  // The first attempt declares 52; 44 here shows that the retry used the older layout.
  EXPECT_EQ(tavrin::get_host32(second->block.data() + dp::kInitialSectionLength), 44u);
  EXPECT_EQ(fake::find_call("DISPLAY", 2), nullptr);

  // The offset stays zero, since a refused section has no place in the buffer.
  Bytes refused(10, 0);
  tavrin::put_be16(refused.data(), tavrin::rc::kStateCheck);
  tavrin::put_be32(refused.data() + 2, tavrin::rc::kDisplayBufferFull);
  EXPECT_EQ(fake::find_call("SEND_DATA", 0)->data, refused);
  EXPECT_EQ(fake::find_call("SEND_DATA", 0)->field(tavrin::send_data::kSendType, 1),
            Bytes{tavrin::send_data::kSendAndPrepToReceiveFlush});
  Bytes too_many(10, 0);
  tavrin::put_be16(too_many.data(), tavrin::rc::kParameterCheck);
  tavrin::put_be32(too_many.data() + 2, tavrin::rc::kTooManySections);
  // These codes are the server's own, set in display_section without a verb, not passed on from
  // the fake.
  EXPECT_EQ(fake::find_call("SEND_DATA", 1)->data, too_many);
  // Two requests, two sends: a refusal is the header alone.
  EXPECT_EQ(fake::find_call("SEND_DATA", 2), nullptr);
  EXPECT_EQ(fake::problems(), "");
}

// The right to send that comes in a receive of its own after the record: the answer waits for
// it; a second record before it, or a record without a status, ends the conversation unanswered.
TEST(Serve, AnswersOnlyOnceItHoldsTheRightToSend) {
  fake::reset();
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer());
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(request(5)).what_received(tavrin::wr::kDataComplete));
  fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().what_received(tavrin::wr::kSend));
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(link_data()).pointer_into_data(dp::section_pointer(52, 5), 16));
  // The first of these two records becomes pending; the second finds it pending and ends the loop.
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(request(4)).what_received(tavrin::wr::kDataComplete));
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(request(4)).what_received(tavrin::wr::kDataComplete));

  EXPECT_EQ(serve_quietly(), rdspsrvr::kExitDone);
  // DISPLAY stands after the second receive, and no SEND_DATA or CONFIRMED follows the last two.
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT",
                                      "RECEIVE_AND_WAIT", "DISPLAY", "SEND_DATA", "SEND_DATA",
                                      "RECEIVE_AND_WAIT", "RECEIVE_AND_WAIT", "TP_ENDED"}));
  const fake::Call* receive = fake::find_call("RECEIVE_AND_WAIT", 0);
  EXPECT_EQ(receive->field(tavrin::receive_and_wait::kStatusWithData, 1), Bytes{1});
  EXPECT_EQ(fake::problems(), "");
}

// A request that comes with the requester's deallocation (its receive never ran) is not
// answered: the deallocation is confirmed.
TEST(Serve, ConfirmsADeallocationThatCameWithARequest) {
  fake::reset();
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer());
  // Data and status arrive in one receive, so this checks that the status is looked at before the
  // record.
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(request(5)).what_received(
                        tavrin::wr::kDataComplete | tavrin::wr::kConfirmDeallocate));

  EXPECT_EQ(serve_quietly(), rdspsrvr::kExitDone);
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT",
                                      "CONFIRMED", "TP_ENDED"}));
  EXPECT_EQ(fake::problems(), "");
}

TEST(ReplyLength, CoversTheSectionOrTheWholeBufferWhenItsWalkLeadsOutside) {
  Bytes data = link_data();
  // Here the walk and the fallback both give 200, so the next line declares 100 bytes more: the
  // fallback would give 300 there, while the walk still gives 200.
  EXPECT_EQ(rdspsrvr::reply_length_for(data.data(), data.size(), 5, 16), data.size());
  EXPECT_EQ(rdspsrvr::reply_length_for(data.data(), data.size() + 100, 5, 16), data.size());
  // The second entry starts at 112 with 88 bytes left, so 4000 fails the length test and the whole
  // size comes back.
  tavrin::put_host32(data.data() + 16 + 8 + 88, 4000);  // the second entry runs past the end
  EXPECT_EQ(rdspsrvr::reply_length_for(data.data(), data.size(), 5, 16), data.size());
  // Section 0 returns before the buffer is read, so the size passed need not match the vector.
  EXPECT_EQ(rdspsrvr::reply_length_for(data.data(), 300, 0, 16), 300u);
}

}  // namespace
