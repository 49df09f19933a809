// What the call handler does for programs' entries that answer calls themselves: the conversation
// each reply tells (the entries' mirror), the characteristics a call carries in place of the set
// calls answered in the program, a send written behind, and records sent ahead.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpic_rules/conversation_rules.h"
#include "in_process_node.h"
#include "server/node_services.h"
#include "tavrin/cpic/values.h"
#include "wire/cpic_calls.h"

namespace tavrin::node {
namespace {

using wire::CpicCall;

class Mirror : public test::InProcessNode {
 protected:
  // The reply to a request on session's conversation id (CMINIT and CMACCP set id).
  wire::CallReply call(std::uint64_t session, std::array<std::uint8_t, 8>& id,
                       wire::CallRequest request) {
    request.conversation_id = id;
    std::optional<wire::CallReply> reply;
    services_->calls().handle(session, std::move(request),
                              [&reply](wire::CallReply r) { reply = std::move(r); });
    io_.poll();
    io_.restart();
    EXPECT_TRUE(reply.has_value()) << "the call waits";
    if (!reply) return {};
    if (request.call == static_cast<std::uint16_t>(CpicCall::kCMINIT) ||
        request.call == static_cast<std::uint16_t>(CpicCall::kCMACCP)) {
      id = reply->conversation_id;
    }
    return *reply;
  }
  static wire::CallRequest request(CpicCall which, CM_INT32 value = 0, const std::string& data = "",
                                   std::uint32_t capacity = 0) {
    wire::CallRequest r;
    r.call = static_cast<std::uint16_t>(which);
    r.value = value;
    r.data_in.assign(data.begin(), data.end());
    r.out_capacity = capacity;
    return r;
  }
  // A requester's conversation allocated to the QUEUED program, which the server accepted.
  void converse() {
    call(kRequester, requester_, request(CpicCall::kCMINIT, 0, "TOQUEUE "));
    call(kRequester, requester_, request(CpicCall::kCMALLC));
    ASSERT_EQ(call(kServer, server_, request(CpicCall::kCMACCP, 0, "QUEUED")).return_code, CM_OK);
  }

  std::array<std::uint8_t, 8> requester_{};
  std::array<std::uint8_t, 8> server_{};
};

TEST_F(Mirror, EachReplyTellsTheConversationOnceTheCallIsDone) {
  const auto initialized = call(kRequester, requester_, request(CpicCall::kCMINIT, 0, "TOQUEUE "));
  EXPECT_EQ(initialized.state, CM_INITIALIZE_STATE);
  EXPECT_EQ(initialized.flags, wire::kReplyAnswerHere);
  const auto traits = cpic_rules::decode(initialized.characteristics);
  ASSERT_TRUE(traits.has_value());
  EXPECT_EQ(traits->partner, "NET1.LUB");
  EXPECT_EQ(traits->tp_name, "QUEUED");

  const auto allocated = call(kRequester, requester_, request(CpicCall::kCMALLC));
  EXPECT_EQ(allocated.state, CM_SEND_STATE);
  EXPECT_EQ(allocated.flags, wire::kReplyAnswerHere | wire::kReplyAllocated | wire::kReplySendBehind);

  call(kRequester, requester_, request(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND));
  EXPECT_EQ(call(kRequester, requester_, request(CpicCall::kCMDEAL)).flags, wire::kReplyGone);
}

TEST_F(Mirror, CarriedCharacteristicsStandForTheSetCallsAndMayNotUndoAllocation) {
  call(kRequester, requester_, request(CpicCall::kCMINIT, 0, "TOQUEUE "));
  cpic_rules::Characteristics traits =
      *cpic_rules::decode(call(kRequester, requester_, request(CpicCall::kCMECS)).characteristics);
  traits.sync_level = CM_CONFIRM;
  traits.send_type = CM_SEND_AND_CONFIRM;
  auto allocate = request(CpicCall::kCMALLC);
  allocate.characteristics = cpic_rules::encode(traits);
  EXPECT_EQ(call(kRequester, requester_, allocate).return_code, CM_OK);
  EXPECT_EQ(call(kRequester, requester_, request(CpicCall::kCMESL)).value, CM_CONFIRM);

  traits.partner = "NET1.NODEA";  // fixed once allocated
  auto send = request(CpicCall::kCMSEND, 1, "x");
  send.characteristics = cpic_rules::encode(traits);
  EXPECT_EQ(call(kRequester, requester_, send).return_code, CM_PROGRAM_PARAMETER_CHECK);
  const auto after = call(kRequester, requester_, request(CpicCall::kCMECS));
  EXPECT_EQ(cpic_rules::decode(after.characteristics)->partner, "NET1.LUB");
}

TEST_F(Mirror, ASendBehindLeavesThePartnersErrorForTheNextCall) {
  converse();
  call(kServer, server_, request(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND));
  ASSERT_EQ(call(kServer, server_, request(CpicCall::kCMDEAL)).return_code, CM_OK);
  auto behind = request(CpicCall::kCMSEND, 4, "data");
  behind.behind = true;
  EXPECT_EQ(call(kRequester, requester_, behind).return_code, CM_OK);
  EXPECT_EQ(call(kRequester, requester_, request(CpicCall::kCMFLUS)).return_code,
            CM_DEALLOCATED_ABEND);
}

// An error from the partner on a conversation in Send state is told to the program at once, and
// once, so that its entries write its next send to the node rather than behind it.
TEST_F(Mirror, AnErrorFromThePartnerEndsTheSendsBehind) {
  int told = 0;
  RecordsAhead::Sink sink;
  sink.post = [this](std::function<void()> task) { asio::post(io_, std::move(task)); };
  sink.write = [](const wire::AheadRef&, std::uint8_t, std::vector<std::uint8_t>) {};
  sink.end_sends_behind = [&told](const wire::AheadRef&) { ++told; };
  services_->calls().records_ahead().set_sink(kRequester, sink);
  converse();
  call(kRequester, requester_, request(CpicCall::kCMSST, CM_SEND_AND_FLUSH));
  EXPECT_NE(call(kRequester, requester_, request(CpicCall::kCMSEND, 0, "one")).flags &
                wire::kReplySendBehind, 0u);
  EXPECT_EQ(told, 0);
  call(kServer, server_, request(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND));
  call(kServer, server_, request(CpicCall::kCMDEAL));
  io_.poll();
  io_.restart();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(call(kRequester, requester_, request(CpicCall::kCMSEND, 0, "two")).return_code,
            CM_DEALLOCATED_ABEND);
  EXPECT_EQ(told, 1);
}

// A send with the permission to send, written behind, leaves the conversation in Receive state
// as the program was told, whether or not an error from the partner came first; the error goes to
// the next call that may be told it.
TEST_F(Mirror, ASendBehindThatPreparesToReceiveLeavesTheConversationReceiving) {
  for (const bool partner_ended : {false, true}) {
    SCOPED_TRACE(partner_ended ? "after the partner's abnormal end" : "the partner waiting");
    converse();
    if (partner_ended) {
      call(kServer, server_, request(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND));
      ASSERT_EQ(call(kServer, server_, request(CpicCall::kCMDEAL)).return_code, CM_OK);
    }
    call(kRequester, requester_, request(CpicCall::kCMSST, CM_SEND_AND_PREP_TO_RECEIVE));
    call(kRequester, requester_, request(CpicCall::kCMSPTR, CM_PREP_TO_RECEIVE_FLUSH));
    auto behind = request(CpicCall::kCMSEND, 4, "data");
    behind.behind = true;
    const auto sent = call(kRequester, requester_, behind);
    EXPECT_EQ(sent.return_code, CM_OK);
    EXPECT_EQ(sent.state, CM_RECEIVE_STATE);
    EXPECT_EQ(call(kRequester, requester_, request(CpicCall::kCMSEND, 4, "more")).return_code,
              CM_PROGRAM_STATE_CHECK);
    if (partner_ended) {
      EXPECT_EQ(call(kRequester, requester_, request(CpicCall::kCMRCV, 100, "", 100)).return_code,
                CM_DEALLOCATED_ABEND);
      continue;
    }
    const auto received = call(kServer, server_, request(CpicCall::kCMRCV, 100, "", 100));
    EXPECT_EQ(std::string(received.data_out.begin(), received.data_out.end()), "data");
    EXPECT_EQ(received.status_received, CM_SEND_RECEIVED);
    call(kServer, server_, request(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND));
    call(kServer, server_, request(CpicCall::kCMDEAL));
    call(kRequester, requester_, request(CpicCall::kCMRCV, 100, "", 100));
  }
}

TEST_F(Mirror, RecordsGoAheadAndAReceiveFindingThemOnTheirWayIsAnsweredFromThem) {
  std::vector<std::string> ahead;
  RecordsAhead::Sink sink;
  sink.post = [this](std::function<void()> task) { asio::post(io_, std::move(task)); };
  sink.write = [&ahead](const wire::AheadRef&, std::uint8_t, std::vector<std::uint8_t> data) {
    ahead.emplace_back(data.begin(), data.end());
  };
  services_->calls().records_ahead().set_sink(kServer, sink);
  converse();
  call(kRequester, requester_, request(CpicCall::kCMSST, CM_SEND_AND_FLUSH));
  for (const std::string record : {"one", "two", "three"}) {
    call(kRequester, requester_, request(CpicCall::kCMSEND, 0, record));
  }
  EXPECT_EQ(ahead, (std::vector<std::string>{"one", "two"}));  // "three" is the last one there

  auto receive = request(CpicCall::kCMRCV, 100, "", 100);
  receive.ahead_taken = 1;  // "two" is not taken yet: on its way, or waiting in the program
  const auto from_ahead = call(kServer, server_, receive);
  EXPECT_EQ(from_ahead.return_code, CM_OK);
  EXPECT_EQ(from_ahead.flags & wire::kReplyTakeAhead, wire::kReplyTakeAhead);
  EXPECT_TRUE(from_ahead.data_out.empty());

  receive.ahead_taken = 2;
  const auto from_node = call(kServer, server_, receive);
  EXPECT_EQ(std::string(from_node.data_out.begin(), from_node.data_out.end()), "three");
  EXPECT_EQ(from_node.data_received, CM_COMPLETE_DATA_RECEIVED);
}

}  // namespace
}  // namespace tavrin::node
