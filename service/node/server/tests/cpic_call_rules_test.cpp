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
#include "tavrin/catalogue.h"
#include "tavrin/cpic/values.h"
#include "wire/cpic_calls.h"

namespace tavrin::node {
namespace {

using wire::CpicCall;

// Runs scripted CPI-C calls against a node built inside the test process and compares each return
// code, conversation state and received data with what the script expects. A Program pairs a
// session with one conversation id, builds a request for each call, hands it to the node's call
// handler and then runs the io context until nothing more is ready. A reply that has arrived by
// then is returned, and one that has not stays reachable through pending. The larger rule sets are
// tables walked by a loop, with new Programs for each row but one node for the whole test. The
// remaining tests write their calls out in order because they change the session's user, hold a
// receive open or loop over the catalogue.
class CpicCalls : public test::InProcessNode {
 protected:
  // One program's conversation: calls go out with its conversation id; CMINIT and CMACCP set it.
  struct Program {
    // The fixture owns the node and the io context, so a Program must not outlive the test that
    // made it.
    CpicCalls& test;
    std::uint64_t session;
    // Zero until the reply to CMINIT or CMACCP fills it in. One Program follows one conversation
    // at a time, and a second CMINIT moves it to the new one.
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
      // Each call gets its own slot, shared with the callback, because the reply may come long
      // after this function has returned. The callback holds the slot through its own copy of the
      // pointer, so a late reply to an earlier call cannot land in the slot of a later one.
      pending = std::make_shared<std::optional<wire::CallReply>>();
      auto into = pending;
      test.services_->calls().handle(session, std::move(request),
                                     [into](wire::CallReply reply) { *into = std::move(reply); });
      // poll runs what is ready and returns without blocking, which is how a call that has to wait
      // for the partner comes back here with an empty slot instead of hanging the test.
      test.io_.poll();
      // An io context that runs out of work is stopped, and a stopped one runs nothing on the next
      // poll until it is restarted.
      test.io_.restart();
      std::optional<wire::CallReply> reply = *pending;
      // The id is taken whatever the return code is, so after a refused CMINIT the next state
      // query uses the id that the refusal carried.
      if (reply && (which == CpicCall::kCMINIT || which == CpicCall::kCMACCP)) {
        id = reply->conversation_id;
      }
      return reply;
    }
    CM_INT32 rc(CpicCall which, CM_INT32 value = 0, const std::string& data = "",
                std::uint32_t capacity = 0) {
      const auto reply = call(which, value, data, capacity);
      // CM_OK is 0 and the expected error codes are positive, so -1 makes a call that is still
      // waiting fail a comparison with either.
      return reply ? reply->return_code : -1;
    }
    // CMECS: the state, or the return code when there is no conversation.
    CM_INT32 state() {
      const auto reply = call(CpicCall::kCMECS);
      return reply && reply->return_code == CM_OK ? reply->value : -reply->return_code;
    }
    // The slot of the latest call. A test can look here for a reply that arrives while the other
    // program's call is being run. Another call on this Program, state() included, replaces it, so
    // read the late reply first.
    std::shared_ptr<std::optional<wire::CallReply>> pending;
  };

  // Each use gives a new Program with a zero id on the same session, so conversations made through
  // it belong to one program as the node sees it.
  Program requester() { return Program{*this, kRequester}; }
  Program server() { return Program{*this, kServer}; }

};

// A basic record: length prefix (claimed body bytes + 2) and the bytes given.
std::string record(const std::string& body, std::size_t claimed = 0) {
  // The length counts its own two bytes. record("abc") claims 3 + 2 = 5 and is a whole record of 5
  // bytes. record("abc", 14) claims 16 but also holds just 5 bytes, leaving 11 to come. A claimed
  // value of 0 means the real size of the body.
  const std::size_t length = (claimed != 0 ? claimed : body.size()) + 2;
  // The braces matter: they make a string of these two characters, high byte first, even when one
  // is zero. Parentheses would select the constructor that takes a count and a fill character.
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + body;
}

const std::string kBlankName(8, ' ');
// Destination names are padded with blanks to eight characters. This one brings partner, mode and
// program name with it, since the scripts can allocate straight after CMINIT without further set
// calls.
const std::string kToQueue = "TOQUEUE ";

// One call and what must hold after it. For CMRCV the value is the requested length; for CMSEND
// the loop ignores it and takes the length from data.
struct Step {
  CpicCall call;
  CM_INT32 value;
  std::string data;
  CM_INT32 rc;
  CM_INT32 state_after;  // CMECS after the call; -24 when the conversation is gone
};

// The steps share one conversation, so each expected state builds on the steps before it, and
// inserting or moving a step can change what later ones must expect.
struct Script {
  const char* what;
  std::vector<Step> steps;
};

constexpr CM_INT32 kInit = CM_INITIALIZE_STATE;
constexpr CM_INT32 kSend = CM_SEND_STATE;
// CMECS answers CM_PROGRAM_PARAMETER_CHECK, 24, for an id that has no conversation, and state()
// turns that into -24. Real states are positive, so the two cannot be confused in a state_after
// column.
constexpr CM_INT32 kGone = -CM_PROGRAM_PARAMETER_CHECK;

// The state is asked after each step, also after a refused one, so a row with an error code also
// proves that the refusal left the conversation where it was. No server takes part: these rules
// are decided on the requester's side.
TEST_F(CpicCalls, RulesOfOneConversation) {
  // Claims 16 bytes and holds 5, so 11 are missing. In the scripts below one more "d" still leaves
  // the record open and may not pass the turn, while eleven of them finish it and may.
  const std::string partial = record("abc", 14);
  // Order carries the meaning in these rows. Sync level none, for example, is refused first
  // because the deallocate type is confirm, then again because the send type is confirm, and is
  // accepted once both have been changed. Lengths are tried on both sides of the limit: 32768 is
  // refused for send and receive, and a send of 32767 passes. With a record open, a flush and an
  // abnormal deallocation still succeed, while a normal deallocation gets a state check.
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
      // The requested length doubles as the room for the reply's data; other calls in these
      // scripts expect no data back.
      const std::uint32_t capacity = step.call == CpicCall::kCMRCV ? step.value : 0;
      CM_INT32 value = step.value;
      // The length always follows the data, so a row may leave its value at 0: partial goes out
      // with length 5.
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
// A step that also names which program makes the call. The result fields at the end have defaults
// that switch their checks off, so a move lists them just where it has something to say about
// them.
struct Move {
  Side side;
  CpicCall call;
  CM_INT32 value;
  std::string data;
  CM_INT32 rc;
  CM_INT32 state_after;
  CM_INT32 data_received = -1;  // CMRCV: checked when not -1
  CM_INT32 received_length = -1;
  CM_INT32 request_to_send_received = -1;  // checked when not -1
  // Empty and absent differ here: "" requires that nothing came back, as for the user id of a
  // conversation without security, while nullopt skips the comparison. Having a value also gives
  // the call room for data.
  std::optional<std::string> data_out = std::nullopt;  // what an extract or receive gave back
};
struct Exchange {
  const char* what;
  std::vector<Move> moves;
};

constexpr CM_INT32 kRecv = CM_RECEIVE_STATE;
constexpr CM_INT32 kSendPending = CM_SEND_PENDING_STATE;
constexpr Side kReq = Side::kRequester;
constexpr Side kSrv = Side::kServer;

// Moves must be ordered so that each call can be answered at once, which is why a receive comes
// after the partner's send. A call left waiting ends the test.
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
  // The first list is taken by value, so the shared opening is copied for each exchange that
  // extends it and stays unchanged for the next.
  auto after = [](std::vector<Move> first, const std::vector<Move>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  // The received lengths follow from the data: "request" is 7, record("abc") is 5 with its prefix,
  // the same text mapped is 3, and two records under fill buffer come as 5 + 4 = 9. A receive of
  // zero bytes consumes nothing, so the next one still gets the whole record. Where the requester
  // initializes a second time, its later moves are about the new conversation.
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
      {"a request to send is told by CMTRTS once; before the allocation it is a state check",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMTRTS, 0, "", CM_PROGRAM_STATE_CHECK, kInit},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMTRTS, 0, "", CM_OK, kSend, -1, -1, CM_REQ_TO_SEND_NOT_RECEIVED},
        {kReq, CpicCall::kCMFLUS, 0, "", CM_OK, kSend},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMRTS, 0, "", CM_OK, kRecv},
        {kReq, CpicCall::kCMTRTS, 0, "", CM_OK, kSend, -1, -1, CM_REQ_TO_SEND_RECEIVED},
        {kReq, CpicCall::kCMTRTS, 0, "", CM_OK, kSend, -1, -1, CM_REQ_TO_SEND_NOT_RECEIVED}}},
      {"basic with fill buffer: the bytes that came, whatever their records",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMSF, CM_FILL_BUFFER, "", CM_PROGRAM_PARAMETER_CHECK, kInit},
        {kReq, CpicCall::kCMSCT, CM_BASIC_CONVERSATION, "", CM_OK, kInit},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSST, CM_SEND_AND_FLUSH, "", CM_OK, kSend},
        {kReq, CpicCall::kCMSEND, 0, record("abc") + record("de"), CM_OK, kSend},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMSF, CM_FILL_BUFFER, "", CM_OK, kRecv},
        {kSrv, CpicCall::kCMRCV, 100, "", CM_OK, kRecv, CM_DATA_RECEIVED, 9}}},
      {"both ends extract the TP name",
       {{kReq, CpicCall::kCMINIT, 0, kToQueue, CM_OK, kInit},
        {kReq, CpicCall::kCMETPN, 0, "", CM_OK, kInit, -1, -1, -1, "QUEUED"},
        {kReq, CpicCall::kCMALLC, 0, "", CM_OK, kSend},
        {kReq, CpicCall::kCMFLUS, 0, "", CM_OK, kSend},
        {kSrv, CpicCall::kCMACCP, 0, "QUEUED", CM_OK, kRecv},
        {kSrv, CpicCall::kCMETPN, 0, "", CM_OK, kRecv, -1, -1, -1, "QUEUED"},
        {kSrv, CpicCall::kCMESUI, 0, "", CM_OK, kRecv, -1, -1, -1, ""}}},
  };
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.what);
    // The index used below depends on this order, requester first. Both start without an id in
    // each exchange.
    Program programs[] = {requester(), server()};
    for (const Move& move : exchange.moves) {
      SCOPED_TRACE(wire::cpic_call_name(static_cast<std::uint16_t>(move.call)));
      Program& program = programs[move.side == kReq ? 0 : 1];
      const bool receive = move.call == CpicCall::kCMRCV;
      CM_INT32 value = move.value;
      if (move.call == CpicCall::kCMSEND) value = static_cast<CM_INT32>(move.data.size());
      // A receive gets the room it asks for, an extract with an expected text gets 64 bytes, and
      // other calls get none.
      const std::uint32_t capacity = receive ? move.value : move.data_out ? 64 : 0;
      const auto reply = program.call(move.call, value, move.data, capacity);
      // An assertion and not an expectation because the reply is dereferenced below. It leaves the
      // whole test, so later exchanges do not run.
      ASSERT_TRUE(reply.has_value()) << "the call waits";
      EXPECT_EQ(reply->return_code, move.rc);
      if (move.data_received >= 0) {
        EXPECT_EQ(reply->data_received, move.data_received);
      }
      // Zero is a real expectation, used for the receive of no bytes; just the negative default
      // skips the check.
      if (move.received_length >= 0) {
        EXPECT_EQ(reply->received_length, move.received_length);
      }
      if (move.request_to_send_received >= 0) {
        EXPECT_EQ(reply->request_to_send_received, move.request_to_send_received);
      }
      if (move.data_out) {
        EXPECT_EQ(std::string(reply->data_out.begin(), reply->data_out.end()), *move.data_out);
      }
      // Asked last because the query is itself a call. The reply checked above is a copy and is
      // not affected.
      EXPECT_EQ(program.state(), move.state_after);
    }
  }
}

// Conversation security to GUARDED, which requires it, and to QUEUED, which does not: the
// allocation is refused on the first call that waits for the partner, with
// CM_SECURITY_NOT_VALID, unless the node's user alice comes with her password or is vouched for
// (SAME, from a process that runs as alice). The accepting program extracts the user.
TEST_F(CpicCalls, ConversationSecurityIsCheckedByThePartnersAttachManager) {
  // The user id and password are sent for CM_SECURITY_PROGRAM alone, and os_user is what the node
  // is told about the requester's process. The rows show that passwords are case-sensitive, and
  // that a program requiring no security still refuses a wrong password but accepts SAME from a
  // user the node does not have.
  struct Case {
    const char* what;
    std::string destination;
    CM_INT32 security_type;
    std::string user_id;
    std::string password;
    std::string os_user;
    bool accepted;
  } cases[] = {
      {"no security", "TOGUARD ", CM_SECURITY_NONE, "", "", "alice", false},
      {"alice's password", "TOGUARD ", CM_SECURITY_PROGRAM, "alice", "secret", "", true},
      {"a wrong password", "TOGUARD ", CM_SECURITY_PROGRAM, "alice", "Secret", "", false},
      {"no password", "TOGUARD ", CM_SECURITY_PROGRAM, "alice", "", "", false},
      {"a user the node does not have", "TOGUARD ", CM_SECURITY_PROGRAM, "bob", "secret", "",
       false},
      {"the same user, a user of the node", "TOGUARD ", CM_SECURITY_SAME, "", "", "alice", true},
      {"the same user, not a user of the node", "TOGUARD ", CM_SECURITY_SAME, "", "", "mallory",
       false},
      {"a wrong password to a program that requires none", kToQueue, CM_SECURITY_PROGRAM,
       "alice", "wrong", "", false},
      {"the same user to a program that requires none", kToQueue, CM_SECURITY_SAME, "", "",
       "mallory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opens the session anew for each row, before CMINIT, so that SAME is judged by this row's
    // user and not by the one before.
    services_->engine().session_opened(kRequester, SessionInfo{1, "requester", "", c.os_user, {}});
    Program client = requester();
    Program guarded = server();
    ASSERT_EQ(client.rc(CpicCall::kCMINIT, 0, c.destination), CM_OK);
    ASSERT_EQ(client.rc(CpicCall::kCMSCST, c.security_type), CM_OK);
    // CPI-C accepts a user id and password just while the security type is CM_SECURITY_PROGRAM, so
    // the type has to be set first.
    if (c.security_type == CM_SECURITY_PROGRAM) {
      ASSERT_EQ(client.rc(CpicCall::kCMSCSU, static_cast<CM_INT32>(c.user_id.size()), c.user_id),
                CM_OK);
      // In the row without a password this sets a length of 0 and must still succeed; the refusal
      // comes later, from the partner.
      ASSERT_EQ(client.rc(CpicCall::kCMSCSP, static_cast<CM_INT32>(c.password.size()),
                          c.password),
                CM_OK);
    }
    ASSERT_EQ(client.rc(CpicCall::kCMALLC), CM_OK);
    // With the default send type the data would stay buffered and the send would return before the
    // partner had judged the allocation. Flushing makes the send below the call that learns the
    // outcome.
    ASSERT_EQ(client.rc(CpicCall::kCMSST, CM_SEND_AND_FLUSH), CM_OK);
    if (!c.accepted) {
      EXPECT_EQ(client.rc(CpicCall::kCMSEND, 2, "hi"), CM_SECURITY_NOT_VALID);
      // The refusal has already ended the conversation, so there is nothing to accept or
      // deallocate before the next row.
      EXPECT_EQ(client.state(), kGone);
      continue;
    }
    ASSERT_EQ(client.rc(CpicCall::kCMSEND, 2, "hi"), CM_OK);
    const std::string tp = c.destination == kToQueue ? "QUEUED" : "GUARDED";
    ASSERT_EQ(guarded.rc(CpicCall::kCMACCP, 0, tp), CM_OK);
    const auto user = guarded.call(CpicCall::kCMESUI, 0, "", 10);
    ASSERT_TRUE(user.has_value());
    // The server sees the user id the requester set, or for SAME the user its process runs as,
    // even when that user is not one of the node's.
    EXPECT_EQ(std::string(user->data_out.begin(), user->data_out.end()),
              c.security_type == CM_SECURITY_PROGRAM ? c.user_id : c.os_user);
    ASSERT_EQ(client.rc(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND), CM_OK);
    ASSERT_EQ(client.rc(CpicCall::kCMDEAL), CM_OK);
    // The first receive takes the "hi" that was sent before the end, and the second reports the
    // end. Both ends are then finished before the next row starts.
    EXPECT_EQ(guarded.rc(CpicCall::kCMRCV, 100, "", 100), CM_OK);
    EXPECT_EQ(guarded.rc(CpicCall::kCMRCV, 100, "", 100), CM_DEALLOCATED_ABEND);
  }
}

// A call the node does not perform is answered as not supported, CM_PRODUCT_SPECIFIC_ERROR: a
// call number outside the catalogue (no program's entries send one); every call of the
// catalogue is performed.
TEST_F(CpicCalls, CallsTheNodeDoesNotPerformAreAnsweredAsNotSupported) {
  Program program = requester();
  EXPECT_EQ(program.rc(static_cast<CpicCall>(99)), CM_PRODUCT_SPECIFIC_ERROR);
  for (const catalogue::Call& row : catalogue::kCalls) {
    SCOPED_TRACE(row.name);
    Program fresh = requester();
    // Set by hand, not by a CMINIT, so calls that need a conversation are turned away for that
    // reason and not because the node lacks them.
    fresh.id = {1, 2, 3, 4, 5, 6, 7, 8};
    // Any other result will do, including -1 from a call that waits; the one thing ruled out is
    // the answer for an unsupported call.
    EXPECT_NE(fresh.rc(row.code, 0, "", 0), CM_PRODUCT_SPECIFIC_ERROR);
  }
}

// The two programs of one conversation, each with its own calls: a faulty requester never
// leaves the server's receive waiting.
TEST_F(CpicCalls, RequesterEndingInTheMiddleOfARecordReleasesTheServersReceive) {
  // server_gets is the result of the server's second receive. The first gives the same unfinished
  // record in both rows.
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
    // The record claims 16 bytes and 5 have come, so the receive has nothing complete to return.
    // From here until pending is read, the server's Program must make no other call, or the slot
    // with the late reply is lost.
    ASSERT_FALSE(vault.call(CpicCall::kCMRCV, 100, "", 100).has_value());  // waits

    ASSERT_EQ(client.rc(CpicCall::kCMSDT, c.deallocate_type), CM_OK);
    EXPECT_EQ(client.rc(c.last_call), CM_OK);
    // Both Programs run on the same io context, so the reply to the server's receive arrives
    // during the client's call just above.
    ASSERT_TRUE(vault.pending->has_value());
    // Refers into the slot held by pending. The next call on vault replaces that slot, so first
    // must not be used after it.
    const wire::CallReply& first = **vault.pending;
    EXPECT_EQ(first.return_code, CM_OK);
    EXPECT_EQ(first.data_received, CM_INCOMPLETE_DATA_RECEIVED);
    EXPECT_EQ(std::string(first.data_out.begin(), first.data_out.end()), partial);
    // The partial data came with CM_OK; the reason it stopped short is told by this separate
    // receive.
    EXPECT_EQ(vault.rc(CpicCall::kCMRCV, 100, "", 100), c.server_gets);
    // A send error leaves the conversation open, so the client still has to end it here. An
    // abnormal deallocation has already done so.
    if (c.last_call == CpicCall::kCMSERR) {
      ASSERT_EQ(client.rc(CpicCall::kCMSDT, CM_DEALLOCATE_ABEND), CM_OK);
      ASSERT_EQ(client.rc(CpicCall::kCMDEAL), CM_OK);
      EXPECT_EQ(vault.rc(CpicCall::kCMRCV, 100, "", 100), CM_DEALLOCATED_ABEND);
    }
    EXPECT_EQ(vault.state(), kGone);
  }
}

// The server accepts after the requester has finished, so the node must keep the allocation, the
// data and the end in that order. Nothing flushes the send explicitly: the deallocation itself has
// to push the buffered "request" out ahead of the end, which then takes a receive of its own.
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
