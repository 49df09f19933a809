// The CPI-C calls as the node performs them, with no daemon and no program processes: a node's
// services built from a network file in a temporary folder, and calls handed to its call handler
// as the local server would hand them. Scripts of calls with the return code and state each one
// must give, from the CPI-C state tables and the rules that tie the characteristics together.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "in_process_node.h"
#include "server/node_services.h"
#include "tavrin/cpic/values.h"
#include "wire/cpic_calls.h"

namespace tavrin::node {
namespace {

using wire::CpicCall;

class CpicCalls : public test::InProcessNode {
 protected:
  // One program's conversation: calls go out with its conversation id; CMINIT and CMACCP set it.
  struct Program {
    CpicCalls& test;
    std::uint64_t session;
    std::array<std::uint8_t, 8> id{};

    // The reply, or nothing while the call waits (then it goes to pending).
    std::optional<wire::CallReply> call(CpicCall which, CM_INT32 value = 0,
                                        const std::string& data = "", std::uint32_t capacity = 0) {
      wire::CallRequest request;
      request.call = static_cast<std::uint16_t>(which);
      request.conversation_id = id;
      request.value = value;
      request.data_in.assign(data.begin(), data.end());
      request.out_capacity = capacity;
      pending = std::make_shared<std::optional<wire::CallReply>>();
      auto into = pending;
      test.services_->calls().handle(session, std::move(request),
                                     [into](wire::CallReply reply) { *into = std::move(reply); });
      test.io_.poll();
      test.io_.restart();
      std::optional<wire::CallReply> reply = *pending;
      if (reply && (which == CpicCall::kCMINIT || which == CpicCall::kCMACCP)) {
        id = reply->conversation_id;
      }
      return reply;
    }
    CM_INT32 rc(CpicCall which, CM_INT32 value = 0, const std::string& data = "",
                std::uint32_t capacity = 0) {
      const auto reply = call(which, value, data, capacity);
      return reply ? reply->return_code : -1;
    }
    // CMECS: the state, or the return code when there is no conversation.
    CM_INT32 state() {
      const auto reply = call(CpicCall::kCMECS);
      return reply && reply->return_code == CM_OK ? reply->value : -reply->return_code;
    }
    std::shared_ptr<std::optional<wire::CallReply>> pending;
  };

  Program requester() { return Program{*this, kRequester}; }
  Program server() { return Program{*this, kServer}; }

};

// A basic record: length prefix (claimed body bytes + 2) and the bytes given.
std::string record(const std::string& body, std::size_t claimed = 0) {
  const std::size_t length = (claimed != 0 ? claimed : body.size()) + 2;
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + body;
}

const std::string kBlankName(8, ' ');
const std::string kToQueue = "TOQUEUE ";

struct Step {
  CpicCall call;
  CM_INT32 value;
  std::string data;
  CM_INT32 rc;
  CM_INT32 state_after;  // CMECS after the call; -24 when the conversation is gone
};

struct Script {
  const char* what;
  std::vector<Step> steps;
};

constexpr CM_INT32 kInit = CM_INITIALIZE_STATE;
constexpr CM_INT32 kSend = CM_SEND_STATE;
constexpr CM_INT32 kGone = -CM_PROGRAM_PARAMETER_CHECK;

TEST_F(CpicCalls, RulesOfOneConversation) {
  const std::string partial = record("abc", 14);
  const Script scripts[] = {
      {"a blank name initializes; the set calls name the partner",
       {{CpicCall::kCMINIT, 0, kBlankName, CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_PARAMETER_ERROR, kInit},
        {CpicCall::kCMSPLN, 8, "NET1.LUB", CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_PARAMETER_ERROR, kInit},
        {CpicCall::kCMSMN, 6, "#INTER", CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_PARAMETER_ERROR, kInit},
        {CpicCall::kCMSTPN, 6, "QUEUED", CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_OK, kSend}}},
      {"a name with no side information",
       {{CpicCall::kCMINIT, 0, "NOSUCH  ", CM_PROGRAM_PARAMETER_CHECK, kGone}}},
      {"an abnormal deallocation frees an initialized conversation",
       {{CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {CpicCall::kCMDEAL, 0, "", CM_PROGRAM_STATE_CHECK, kInit},
        {CpicCall::kCMSDT, CM_DEALLOCATE_ABEND, "", CM_OK, kInit},
        {CpicCall::kCMDEAL, 0, "", CM_OK, kGone}}},
      {"a confirmation type needs sync level confirm, at the set call",
       {{CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {CpicCall::kCMSDT, CM_DEALLOCATE_CONFIRM, "", CM_PROGRAM_PARAMETER_CHECK, kInit},
        {CpicCall::kCMSST, CM_SEND_AND_CONFIRM, "", CM_PROGRAM_PARAMETER_CHECK, kInit},
        {CpicCall::kCMSPTR, CM_PREP_TO_RECEIVE_CONFIRM, "", CM_PROGRAM_PARAMETER_CHECK, kInit},
        {CpicCall::kCMSSL, CM_CONFIRM, "", CM_OK, kInit},
        {CpicCall::kCMSDT, CM_DEALLOCATE_CONFIRM, "", CM_OK, kInit},
        {CpicCall::kCMSSL, CM_NONE, "", CM_PROGRAM_PARAMETER_CHECK, kInit},
        {CpicCall::kCMSDT, CM_DEALLOCATE_SYNC_LEVEL, "", CM_OK, kInit},
        {CpicCall::kCMSST, CM_SEND_AND_CONFIRM, "", CM_OK, kInit},
        {CpicCall::kCMSSL, CM_NONE, "", CM_PROGRAM_PARAMETER_CHECK, kInit},
        {CpicCall::kCMSST, CM_SEND_AND_FLUSH, "", CM_OK, kInit},
        {CpicCall::kCMSSL, CM_NONE, "", CM_OK, kInit}}},
      {"send state: receive immediate, confirm at sync level none, lengths over 32767",
       {{CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {CpicCall::kCMSRT, CM_RECEIVE_IMMEDIATE, "", CM_OK, kSend},
        {CpicCall::kCMRCV, 100, "", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMSRT, CM_RECEIVE_AND_WAIT, "", CM_OK, kSend},
        {CpicCall::kCMCFM, 0, "", CM_PROGRAM_PARAMETER_CHECK, kSend},
        {CpicCall::kCMSEND, 32768, std::string(32768, 'x'), CM_PROGRAM_PARAMETER_CHECK, kSend},
        {CpicCall::kCMRCV, 32768, "", CM_PROGRAM_PARAMETER_CHECK, kSend},
        {CpicCall::kCMSEND, 32767, std::string(32767, 'x'), CM_OK, kSend}}},
      {"basic: nothing that would leave a record unfinished",
       {{CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {CpicCall::kCMSCT, CM_BASIC_CONVERSATION, "", CM_OK, kInit},
        {CpicCall::kCMSSL, CM_CONFIRM, "", CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {CpicCall::kCMSEND, 0, partial, CM_OK, kSend},
        {CpicCall::kCMPTR, 0, "", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMCFM, 0, "", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMRCV, 100, "", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMDEAL, 0, "", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMSDT, CM_DEALLOCATE_FLUSH, "", CM_OK, kSend},
        {CpicCall::kCMDEAL, 0, "", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMSST, CM_SEND_AND_PREP_TO_RECEIVE, "", CM_OK, kSend},
        {CpicCall::kCMSEND, 0, "d", CM_PROGRAM_STATE_CHECK, kSend},
        {CpicCall::kCMFLUS, 0, "", CM_OK, kSend},
        {CpicCall::kCMSDT, CM_DEALLOCATE_ABEND, "", CM_OK, kSend},
        {CpicCall::kCMDEAL, 0, "", CM_OK, kGone}}},
      {"basic: the send that ends the record may hand over the turn",
       {{CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {CpicCall::kCMSCT, CM_BASIC_CONVERSATION, "", CM_OK, kInit},
        {CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {CpicCall::kCMSEND, 0, partial, CM_OK, kSend},
        {CpicCall::kCMSST, CM_SEND_AND_PREP_TO_RECEIVE, "", CM_OK, kSend},
        {CpicCall::kCMSEND, 0, std::string(11, 'd'), CM_OK, CM_RECEIVE_STATE}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    Program program = requester();
    for (const Step& step : script.steps) {
      SCOPED_TRACE(wire::cpic_call_name(static_cast<std::uint16_t>(step.call)));
      const std::uint32_t capacity = step.call == CpicCall::kCMRCV ? step.value : 0;
      CM_INT32 value = step.value;
      if (step.call == CpicCall::kCMSEND) value = static_cast<CM_INT32>(step.data.size());
      EXPECT_EQ(program.rc(step.call, value, step.data, capacity), step.rc);
      EXPECT_EQ(program.state(), step.state_after);
    }
  }
}

// Both programs of one conversation, one call at a time: the requester allocates to QUEUED and
// the server accepts it. Each call's return code and the state of its caller's conversation
// after it, and for a receive what it says it received.
enum class Side { kRequester, kServer };
struct Move {
  Side side;
  CpicCall call;
  CM_INT32 value;
  std::string data;
  CM_INT32 rc;
  CM_INT32 state_after;
  CM_INT32 data_received = -1;  // CMRCV: checked when not -1
  CM_INT32 received_length = -1;
};
struct Exchange {
  const char* what;
  std::vector<Move> moves;
};

constexpr CM_INT32 kRecv = CM_RECEIVE_STATE;
constexpr CM_INT32 kSendPending = CM_SEND_PENDING_STATE;
constexpr Side kReq = Side::kRequester;
constexpr Side kSrv = Side::kServer;

TEST_F(CpicCalls, RulesOfBothEnds) {
  // The requester sends "request" and the permission to send; the server takes both.
  const std::vector<Move> turn_with_data = {
      {kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
      {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
      {kReq, CpicCall::kCMSST, CM_SEND_AND_PREP_TO_RECEIVE, "", CM_OK, kSend},
      {kReq, CpicCall::kCMSPTR, CM_PREP_TO_RECEIVE_FLUSH, "", CM_OK, kSend},
      {kReq, CpicCall::kCMSEND, 0, "request", CM_OK, kRecv},
      {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
      {kSrv, CpicCall::kCMRCV, 100, "", CM_OK, kSendPending, CM_COMPLETE_DATA_RECEIVED, 7},
  };
  auto after = [](std::vector<Move> first, const std::vector<Move>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  const Exchange exchanges[] = {
      {"a flush in Send-Pending state leaves it for Send",
       after(turn_with_data, {{kSrv, CpicCall::kCMFLUS, 0, "", CM_OK, kSend}})},
      {"a request to send in Send-Pending and Send state changes nothing",
       after(turn_with_data, {{kSrv, CpicCall::kCMRTS, 0, "", CM_OK, kSendPending},
                              {kSrv, CpicCall::kCMSEND, 0, "answer", CM_OK, kSend},
                              {kSrv, CpicCall::kCMRTS, 0, "", CM_OK, kSend},
                              {kReq, CpicCall::kCMRTS, 0, "", CM_OK, kRecv},
                              {kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
                              {kReq, CpicCall::kCMRTS, 0, "", CM_PROGRAM_STATE_CHECK, kInit}})},
      {"a send error in Receive state after the partner's abnormal end reports the end",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSEND, 0, "record", CM_OK, kSend},
        {kReq, CpicCall::kCMSDT, CM_DEALLOCATE_ABEND, "", CM_OK, kSend},
        {kReq, CpicCall::kCMDEAL, 0, "", CM_OK, kGone},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMSERR, 0, "", CM_DEALLOCATED_ABEND, kGone}}},
      {"a send error in Receive state after the partner's normal end reports the end",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSEND, 0, "record", CM_OK, kSend},
        {kReq, CpicCall::kCMDEAL, 0, "", CM_OK, kGone},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMSERR, 0, "", CM_DEALLOCATED_NORMAL, kGone}}},
      {"basic: a receive of no bytes with a record waiting is incomplete",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMSCT, CM_BASIC_CONVERSATION, "", CM_OK, kInit},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSST, CM_SEND_AND_FLUSH, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSEND, 0, record("abc"), CM_OK, kSend},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMRCV, 0, "", CM_OK, kRecv, CM_INCOMPLETE_DATA_RECEIVED, 0},
        {kSrv, CpicCall::kCMRCV, 100, "", CM_OK, kRecv, CM_COMPLETE_DATA_RECEIVED, 5}}},
      {"mapped: a receive of no bytes with a record waiting is incomplete",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSST, CM_SEND_AND_FLUSH, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSEND, 0, "abc", CM_OK, kSend},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMRCV, 0, "", CM_OK, kRecv, CM_INCOMPLETE_DATA_RECEIVED, 0},
        {kSrv, CpicCall::kCMRCV, 100, "", CM_OK, kRecv, CM_COMPLETE_DATA_RECEIVED, 3}}},
  };
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.what);
    Program programs[] = {requester(), server()};
    for (const Move& move : exchange.moves) {
      SCOPED_TRACE(wire::cpic_call_name(static_cast<std::uint16_t>(move.call)));
      Program& program = programs[move.side == kReq ? 0 : 1];
      const bool receive = move.call == CpicCall::kCMRCV;
      CM_INT32 value = move.value;
      if (move.call == CpicCall::kCMSEND) value = static_cast<CM_INT32>(move.data.size());
      const auto reply = program.call(move.call, value, move.data, receive ? move.value : 0);
      ASSERT_TRUE(reply.has_value()) << "the call waits";
      EXPECT_EQ(reply->return_code, move.rc);
      if (move.data_received >= 0) EXPECT_EQ(reply->data_received, move.data_received);
      if (move.received_length >= 0) EXPECT_EQ(reply->received_length, move.received_length);
      EXPECT_EQ(program.state(), move.state_after);
    }
  }
}

// The two programs of one conversation, each with its own calls: a faulty requester never
// leaves the server's receive waiting.
TEST_F(CpicCalls, RequesterEndingInTheMiddleOfARecordReleasesTheServersReceive) {
  struct Case {
    const char* what;
    CpicCall last_call;
    CM_INT32 deallocate_type;
    CM_INT32 server_gets;
  } cases[] = {
      {"send error", CpicCall::kCMSERR, CM_DEALLOCATE_SYNC_LEVEL, CM_PROGRAM_ERROR_TRUNC},
      {"abnormal deallocation", CpicCall::kCMDEAL, CM_DEALLOCATE_ABEND, CM_DEALLOCATED_ABEND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program client = requester();
    Program vault = server();
    ASSERT_EQ(client.rc(CpicCall::kCMINIT, 0, kToQueue), CM_OK);
    ASSERT_EQ(client.rc(CpicCall::kCMSCT, CM_BASIC_CONVERSATION), CM_OK);
    ASSERT_EQ(client.rc(CpicCall::kCMALLC), CM_OK);
    ASSERT_EQ(client.rc(CpicCall::kCMSST, CM_SEND_AND_FLUSH), CM_OK);
    const std::string partial = record("abc", 14);
    ASSERT_EQ(client.rc(CpicCall::kCMSEND, 5, partial), CM_OK);
    ASSERT_EQ(vault.rc(CpicCall::kCMACCP, 0, "QUEUED"), CM_OK);
    ASSERT_FALSE(vault.call(CpicCall::kCMRCV, 100, "", 100).has_value());  // waits

    ASSERT_EQ(client.rc(CpicCall::kCMSDT, c.deallocate_type), CM_OK);
    EXPECT_EQ(client.rc(c.last_call), CM_OK);
    ASSERT_TRUE(vault.pending->has_value());
    const wire::CallReply& first = **vault.pending;
    EXPECT_EQ(first.return_code, CM_OK);
    EXPECT_EQ(first.data_received, CM_INCOMPLETE_DATA_RECEIVED);
    EXPECT_EQ(std::string(first.data_out.begin(), first.data_out.end()), partial);
    EXPECT_EQ(vault.rc(CpicCall::kCMRCV, 100, "", 100), c.server_gets);
    if (c.last_call == CpicCall::kCMSERR) {
      ASSERT_EQ(client.rc(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND), CM_OK);
      ASSERT_EQ(client.rc(CpicCall::kCMDEAL), CM_OK);
      EXPECT_EQ(vault.rc(CpicCall::kCMRCV, 100, "", 100), CM_DEALLOCATED_ABEND);
    }
    EXPECT_EQ(vault.state(), kGone);
  }
}

TEST_F(CpicCalls, AbnormalDeallocationInSendStateDeliversTheBufferedDataFirst) {
  Program client = requester();
  Program vault = server();
  ASSERT_EQ(client.rc(CpicCall::kCMINIT, 0, kToQueue), CM_OK);
  ASSERT_EQ(client.rc(CpicCall::kCMALLC), CM_OK);
  ASSERT_EQ(client.rc(CpicCall::kCMSEND, 7, "request"), CM_OK);  // buffered: send type buffer
  ASSERT_EQ(client.rc(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND), CM_OK);
  ASSERT_EQ(client.rc(CpicCall::kCMDEAL), CM_OK);
  ASSERT_EQ(vault.rc(CpicCall::kCMACCP, 0, "QUEUED"), CM_OK);
  const auto data = vault.call(CpicCall::kCMRCV, 100, "", 100);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->return_code, CM_OK);
  EXPECT_EQ(std::string(data->data_out.begin(), data->data_out.end()), "request");
  EXPECT_EQ(vault.rc(CpicCall::kCMRCV, 100, "", 100), CM_DEALLOCATED_ABEND);
}

}  // namespace
}  // namespace tavrin::node
