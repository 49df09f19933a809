// The trace of one CPI-C call (tracer.h): what the program asked and what it was answered, with
// the conversation's state before and after. The data of the calls that carry a password or the
// management key (CMSCSP, XCMSSI, XCMDSI) shows its length alone.
#include <chrono>
#include <memory>

#include "server/call_handler.h"
#include "server/tracer.h"
#include "tavrin/catalogue.h"
#include "wire/cpic_calls.h"
#include "wire/hex_text.h"

namespace tavrin::node {
namespace {

using catalogue::CallShape;
using wire::CpicCall;

// Any value without a case of its own, unknown ones included, reads as "reset".
const char* cpic_state_word(CM_INT32 state) {
  switch (state) {
    case CM_INITIALIZE_STATE: return "initialize";
    case CM_SEND_STATE: return "send";
    case CM_RECEIVE_STATE: return "receive";
    case CM_SEND_PENDING_STATE: return "send pending";
    case CM_CONFIRM_STATE: return "confirm";
    case CM_CONFIRM_SEND_STATE: return "confirm send";
    case CM_CONFIRM_DEALLOCATE_STATE: return "confirm deallocate";
    default: return "reset";
  }
}

// Compares raw call numbers, so a number outside the enumeration is simply not secret. A further
// call whose input holds a secret must be added here, or traced() records its data in the ordinary
// way.
bool carries_secret(std::uint16_t call) {
  return call == static_cast<std::uint16_t>(CpicCall::kCMSCSP) ||
         call == static_cast<std::uint16_t>(CpicCall::kXCMSSI) ||
         call == static_cast<std::uint16_t>(CpicCall::kXCMDSI);
}

void put(wire::TraceEvent& event, std::string name, std::string value) {
  event.parameters.push_back({std::move(name), std::move(value)});
}

}  // namespace

// Looks the conversation up as it stands at this moment, so the same id can give different words
// before and after the call. An entry with end 0 is "initialize"; with end 7, say, the word comes
// from the engine's end 7, or is "reset" if the session's program or that end is gone.
void CallHandler::describe_for_trace(std::uint64_t session, const std::array<std::uint8_t, 8>& id,
                                     wire::TraceEvent& event, bool after) const {
  const auto it = conversations_.find({session, id});
  std::string state;
  std::uint32_t end_id = 0;
  if (it != conversations_.end()) {
    end_id = it->second.end;
    state = "initialize";
    if (end_id != 0) {
      TransactionProgram* tp = engine_.cpic_tp(session);
      ConversationEnd* end = tp == nullptr ? nullptr : engine_.find_end(*tp, end_id);
      state = end != nullptr ? end_state_word(end->state()) : "reset";
    }
  } else if (after && id != std::array<std::uint8_t, 8>{}) {
    // An id with no entry counts as "reset" only after the call; before it, the state stays empty,
    // because nothing is known of that id.
    state = "reset";
  }
  // Zero is not written, so the number noted before the call survives when the call itself removed
  // the entry.
  if (end_id != 0) event.conversation_id = end_id;
  (after ? event.state_after : event.state_before) = state;
}

// Fills in the request's half of the event at once and leaves the answer's half to the returned
// function. That function holds this handler's address, so the handler must outlive the pending
// reply.
CallHandler::Reply CallHandler::traced(std::uint64_t session, const wire::CallRequest& request,
                                       Reply reply) {
  auto event = std::make_shared<wire::TraceEvent>();
  event->unix_time_us = trace_clock_us();
  event->interface = "CPI-C";
  event->behind = request.behind;
  event->call = std::string(wire::cpic_call_name(request.call));
  const catalogue::Call* row = catalogue::find_call(request.call);
  const CallShape shape = row != nullptr ? row->shape : CallShape::kPlain;
  switch (shape) {
    case CallShape::kSend: put(*event, "send_length", std::to_string(request.value)); break;
    case CallShape::kReceive: put(*event, "requested_length", std::to_string(request.value)); break;
    case CallShape::kSetInt:
      // row is not null here: a call without a catalogue row was given kPlain above.
      put(*event, row->parameter.empty() ? "value" : std::string(row->parameter),
          std::to_string(request.value));
      break;
    case CallShape::kExtractSideInfo:
      put(*event, "entry_number", std::to_string(request.value));
      break;
    default: break;
  }
  event->data_in = trace_data(request.data_in, carries_secret(request.call));
  if (request.conversation_id != std::array<std::uint8_t, 8>{}) {
    event->conversation = wire::hex_text(request.conversation_id);
    // Must run before the call is performed, which may change or remove the conversation.
    describe_for_trace(session, request.conversation_id, *event, false);
  }
  // The steady clock measures the duration, so an adjustment of the system time cannot distort it.
  const auto started = std::chrono::steady_clock::now();
  return
      [this, session, event, shape, started, reply = std::move(reply)](wire::CallReply answered) {
        // The cast drops the fraction: 2,700 ns is recorded as 2.
        event->duration_us =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
        event->return_code = answered.return_code;
        event->data_out = trace_data(answered.data_out);
        if (shape == CallShape::kReceive) {
          put(*event, "data_received", std::to_string(answered.data_received));
          put(*event, "received_length", std::to_string(answered.received_length));
          put(*event, "status_received", std::to_string(answered.status_received));
        }
        if ((answered.flags & wire::kReplyTakeAhead) != 0) {
          put(*event, "answered_from", "records sent ahead");
        }
        if (shape == CallShape::kExtractInt) put(*event, "value", std::to_string(answered.value));
        if (answered.conversation_id != std::array<std::uint8_t, 8>{}) {
          // Gives the event its conversation when the request came with an all-zero id and the
          // answer names one.
          event->conversation = wire::hex_text(answered.conversation_id);
          if ((answered.flags & wire::kReplyGone) != 0) {
            event->state_after = "reset";
          } else {
            event->state_after = cpic_state_word(answered.state);
            describe_for_trace(session, answered.conversation_id, *event, true);
          }
        }
        // Moves the event out, so the reply may run only once. The answer is passed on last
        // because that moves it away too.
        if (tracer_ != nullptr) tracer_->record(session, std::move(*event));
        reply(std::move(answered));
      };
}

}  // namespace tavrin::node
