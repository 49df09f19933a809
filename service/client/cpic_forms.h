// The CPI-C calls written once for both call forms (tavrin/cpic/forms.h says how each form passes
// its integers): Calls<Form> has one function per parameter list of the catalogue
// (tavrin/catalogue.h), which cpic_direct.cpp and cpic_by_reference.cpp expand into the named
// calls. Each builds one CallRequest (see wire/cpic_calls.h), asks the node, and writes the out
// parameters only when the node answered. The set and extract calls on a conversation the node
// lets the entries mirror are answered here by the same rules (cpic_rules/), and a send whose
// answer is known is written behind (cpic_exchange.h). Included only by those two files.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "cpic_exchange.h"
#include "cpic_rules/conversation_rules.h"
#include "tavrin/catalogue.h"
#include "tavrin/cpic/forms.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace tavrin::client {

// A null conversation_id leaves the id as the new request has it. CMINIT, CMACCP and the side
// information calls pass null because they name no conversation. Otherwise the full width of the
// id is read, with no terminator looked for.
inline wire::CallRequest make_call(wire::CpicCall call, const unsigned char* conversation_id) {
  wire::CallRequest request;
  request.call = static_cast<std::uint16_t>(call);
  if (conversation_id != nullptr) {
    std::copy_n(conversation_id, request.conversation_id.size(), request.conversation_id.begin());
  }
  return request;
}

// The function result: nothing in the direct form; in the by-reference form 0 when the call
// reached the node, 1 when no node was there.
inline void result_of(cpic_form::Direct, CallReach) {}
inline std::uint16_t result_of(cpic_form::ByReference, CallReach reach) {
  return reach == CallReach::kReached ? 0 : 1;
}

// The functions are static and keep nothing between calls: what must last is in the conversation's
// mirror. The program's integers are read and written through Form, so the byte order of a call
// form stays out of the logic here. The row gives the code that goes into the request and, for
// texts, the longest answer.
template <class Form>
struct Calls {
  using Int = typename Form::Int;
  using Result = typename Form::Result;
  using Row = catalogue::Call;

  // The Form{} tag picks the result_of overload at compile time. In the direct form both functions
  // are void, and returning a void expression lets one body serve both forms.
  static Result done(CallReach reach) { return result_of(Form{}, reach); }

  // CMINIT.
  static Result Init(const Row& row, unsigned char* conversation_id,
                     const unsigned char* sym_dest_name, Int* return_code) {
    auto request = make_call(row.code, nullptr);
    if (sym_dest_name != nullptr) {
      // The name is a field of fixed width: kSymDestNameWidth bytes are read whatever they hold,
      // so a shorter name must come padded. A null name adds nothing to the request.
      request.data_in.assign(sym_dest_name, sym_dest_name + kSymDestNameWidth);
    }
    return done(answer_with_id(request, conversation_id, return_code));
  }

  // CMACCP. A program started by hand says which TP it is through TAVRIN_TP_NAME.
  static Result Accept(const Row& row, unsigned char* conversation_id, Int* return_code) {
    auto request = make_call(row.code, nullptr);
    if (const char* tp_name = std::getenv("TAVRIN_TP_NAME"); tp_name != nullptr) {
      // The name goes without its terminating zero. When the variable is not set, nothing is added
      // to the request and the node gets the call without a name.
      request.data_in.assign(tp_name, tp_name + std::strlen(tp_name));
    }
    return done(answer_with_id(request, conversation_id, return_code));
  }

  // Calls that take only conversation_ID.
  static Result Plain(const Row& row, const unsigned char* conversation_id, Int* return_code) {
    auto request = make_call(row.code, conversation_id);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    // call_node sets the return code on each of its paths, the one without a node included, so it
    // can be written without a look at reach.
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Calls that answer request_to_send_received (CMCFM, CMSERR, CMTRTS).
  static Result Rts(const Row& row, const unsigned char* conversation_id,
                    Int* request_to_send_received, Int* return_code) {
    auto request = make_call(row.code, conversation_id);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    // reach alone does not tell whether the reply is real: a connection that breaks during the
    // call still counts as kReached, with CM_PRODUCT_SPECIFIC_ERROR in an otherwise fresh reply.
    // The out parameter then stays as the program had it.
    if (reach == CallReach::kReached && reply.return_code != CM_PRODUCT_SPECIFIC_ERROR) {
      Form::write(request_to_send_received, reply.request_to_send_received);
    }
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Tries to write the data behind first, which needs no copy into the request and no wait for a
  // reply. Only when the conversation does not allow that does the send go through call_node and
  // wait for the node's answer.
  static Result Send(const Row& row, const unsigned char* conversation_id,
                     const unsigned char* buffer, const Int* send_length,
                     Int* request_to_send_received, Int* return_code) {
    auto request = make_call(row.code, conversation_id);
    const CM_INT32 length = Form::read(send_length);
    // Refused before buffer is read or the node is asked. The by-reference form still returns 0
    // here, because its function result tells only of a missing node, not of a wrong parameter.
    if (length < 0 || static_cast<std::size_t>(length) > wire::kMaxCallData) {
      Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
      return done(CallReach::kReached);
    }
    switch (send_behind(request, buffer, static_cast<std::size_t>(length))) {
      case Behind::kWritten:
        // No reply is waited for, so the answer is fixed. If the node refuses this send later, the
        // mirror keeps the code as deferred, and the next call_node on the conversation answers it
        // instead of performing its own call.
        Form::write(request_to_send_received, CM_REQ_TO_SEND_NOT_RECEIVED);
        Form::write(return_code, CM_OK);
        return done(CallReach::kReached);
      case Behind::kNodeLost:
        // The loss shows in return_code only: the function result of the by-reference form is 0,
        // as for a connection that breaks inside call_node.
        Form::write(return_code, CM_PRODUCT_SPECIFIC_ERROR);
        return done(CallReach::kReached);
      case Behind::kNotBehind: break;
    }
    // send_behind answers kNotBehind before it reaches write_behind, so none of the data has gone
    // out and sending it whole here cannot double it.
    request.behind = false;
    request.value = length;
    if (length > 0) request.data_in.assign(buffer, buffer + length);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    // Testing the code is enough, since kNoNode comes with CM_PRODUCT_SPECIFIC_ERROR as well.
    if (reply.return_code != CM_PRODUCT_SPECIFIC_ERROR) {
      Form::write(request_to_send_received, reply.request_to_send_received);
    }
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Looks for the data in three places, in this order: the records already sent ahead, the node's
  // own reply, and, when that reply says so, the records ahead once more. The out parameters are
  // written from just one of them.
  static Result Receive(const Row& row, const unsigned char* conversation_id,
                        unsigned char* buffer, const Int* requested_length, Int* data_received,
                        Int* received_length, Int* status_received,
                        Int* request_to_send_received, Int* return_code) {
    auto request = make_call(row.code, conversation_id);
    const CM_INT32 length = Form::read(requested_length);
    if (length < 0 || static_cast<std::size_t>(length) > wire::kMaxCallData) {
      Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
      return done(CallReach::kReached);
    }
    request.value = length;
    // This is what bounds the copy into buffer further down: call_node turns a reply with more
    // data than out_capacity into CM_PRODUCT_SPECIFIC_ERROR and empties it.
    request.out_capacity = static_cast<std::uint32_t>(length);
    ReceivedAhead ahead;
    // receive_ahead has already copied the data into buffer and moved the mirror on, so only the
    // integers are left to write.
    auto answer_ahead = [&] {
      Form::write(data_received, ahead.data_received);
      Form::write(received_length, ahead.received_length);
      Form::write(status_received, ahead.status_received);
      Form::write(request_to_send_received, CM_REQ_TO_SEND_NOT_RECEIVED);
      Form::write(return_code, CM_OK);
      return done(CallReach::kReached);
    };
    const std::size_t wanted = static_cast<std::size_t>(length);
    // May wait here for a record. One of 300 bytes read with a requested length of 100 takes three
    // calls: the first two answer CM_INCOMPLETE_DATA_RECEIVED and the third
    // CM_COMPLETE_DATA_RECEIVED, each with a received length of 100.
    switch (receive_ahead(request.conversation_id, false, buffer, wanted, ahead)) {
      case AheadAnswer::kAnswered: return answer_ahead();
      case AheadAnswer::kNodeLost:
        Form::write(return_code, CM_PRODUCT_SPECIFIC_ERROR);
        return done(CallReach::kReached);
      case AheadAnswer::kNotHere: break;
    }
    // The count is the records seen less those still queued: 5 seen and 2 queued give 3. A record
    // read only in part is still queued and is not counted.
    request.ahead_taken = records_ahead_taken(request.conversation_id);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    if (reply.return_code == CM_OK && (reply.flags & wire::kReplyTakeAhead) != 0) {
      // With told set, receive_ahead neither reads frames nor waits, and skips its test of the
      // conversation's state. The record must therefore be in the mirror by the time call_node
      // returns, and finding none is answered as an error.
      if (receive_ahead(request.conversation_id, true, buffer, wanted, ahead) ==
          AheadAnswer::kAnswered) {
        return answer_ahead();
      }
      Form::write(return_code, CM_PRODUCT_SPECIFIC_ERROR);
      return done(reach);
    }
    // Codes other than CM_OK write the out parameters too, because a receive can bring the last
    // data together with the code that ends the conversation, such as CM_DEALLOCATED_NORMAL.
    if (reply.return_code != CM_PRODUCT_SPECIFIC_ERROR) {
      // Keeps memcpy away from null pointers: an empty reply may have no data pointer, and a
      // program that asks for 0 bytes may pass no buffer.
      if (!reply.data_out.empty()) {
        std::memcpy(buffer, reply.data_out.data(), reply.data_out.size());
      }
      Form::write(data_received, reply.data_received);
      Form::write(received_length, reply.received_length);
      Form::write(status_received, reply.status_received);
      Form::write(request_to_send_received, reply.request_to_send_received);
    }
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Set calls with one integer. A value the node keeps goes to the node.
  static Result SetInt(const Row& row, const unsigned char* conversation_id, const Int* value,
                       Int* return_code) {
    if (ConversationMirror* mirror = local_mirror(conversation_id);
        mirror != nullptr && cpic_rules::is_set_value_call(row.code) &&
        !cpic_rules::is_kept_by_node(row.code)) {
      // The rules work on a copy, so that remember can compare it with the mirror and see whether
      // anything changed. A change made in place would go unnoticed and would not be marked for
      // the node.
      cpic_rules::Characteristics traits = mirror->traits;
      const CM_INT32 rc = cpic_rules::set_value(traits, row.code, Form::read(value), mirror->allocated);
      remember(*mirror, traits);
      Form::write(return_code, rc);
      return done(CallReach::kReached);
    }
    auto request = make_call(row.code, conversation_id);
    request.value = Form::read(value);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Set calls with a text and its length. Only a length the text may have is read; whether it
  // is the right one is the node's to say. The password goes to the node and is kept there only.
  static Result SetText(const Row& row, const unsigned char* conversation_id,
                        const unsigned char* text, const Int* text_length, Int* return_code) {
    const CM_INT32 n = Form::read(text_length);
    // Taken before the paths part, so the mirror's rules and the node judge the same bytes. From
    // here on text itself is not read again.
    const auto passed = cpic_rules::text_passed(row.code, n, text);
    if (ConversationMirror* mirror = local_mirror(conversation_id);
        mirror != nullptr && cpic_rules::is_set_text_call(row.code) &&
        !cpic_rules::is_kept_by_node(row.code)) {
      cpic_rules::Characteristics traits = mirror->traits;
      const CM_INT32 rc = cpic_rules::set_text(traits, row.code, n, passed, mirror->allocated);
      remember(*mirror, traits);
      Form::write(return_code, rc);
      return done(CallReach::kReached);
    }
    auto request = make_call(row.code, conversation_id);
    // The length goes as the program gave it, not as the size of passed, so the node can refuse
    // one the call does not allow.
    request.value = n;
    request.data_in.assign(passed.begin(), passed.end());
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Extract calls with one integer.
  static Result ExtractInt(const Row& row, const unsigned char* conversation_id, Int* value,
                           Int* return_code) {
    if (ConversationMirror* mirror = local_mirror(conversation_id);
        mirror != nullptr && cpic_rules::is_extract_call(row.code)) {
      // The state is kept in the mirror beside the traits. send_behind and receive_ahead move it
      // without waiting for the node, so an extract sees the state those calls left. The 0 leaves
      // no room for a text, as only the integer is wanted.
      const auto extracted = cpic_rules::extract(mirror->traits, row.code, mirror->state, 0);
      if (extracted.return_code == CM_OK) Form::write(value, extracted.value);
      Form::write(return_code, extracted.return_code);
      return done(CallReach::kReached);
    }
    auto request = make_call(row.code, conversation_id);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    // With any other code the program's value stays as it was, just as on the local path above.
    if (reply.return_code == CM_OK) Form::write(value, reply.value);
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Extract calls with a text: at most the row's longest bytes come back.
  static Result ExtractText(const Row& row, const unsigned char* conversation_id,
                            unsigned char* text, Int* text_length, Int* return_code) {
    if (ConversationMirror* mirror = local_mirror(conversation_id);
        mirror != nullptr && cpic_rules::is_extract_call(row.code)) {
      const auto extracted = cpic_rules::extract(mirror->traits, row.code, mirror->state,
                                                 static_cast<std::uint32_t>(row.longest));
      // text and text_length are written together or not at all, so a refused extract leaves the
      // program's earlier text and its length matching.
      if (extracted.return_code == CM_OK) {
        std::copy(extracted.text.begin(), extracted.text.end(), text);
        Form::write(text_length, extracted.value);
      }
      Form::write(return_code, extracted.return_code);
      return done(CallReach::kReached);
    }
    auto request = make_call(row.code, conversation_id);
    // The program passes no size for text, so its buffer must have room for the row's longest
    // bytes. The limit holds because call_node refuses a longer reply.
    request.out_capacity = static_cast<std::uint32_t>(row.longest);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    if (reply.return_code == CM_OK) {
      // No terminator is added: text_length alone tells where the text ends.
      std::copy(reply.data_out.begin(), reply.data_out.end(), text);
      Form::write(text_length, static_cast<CM_INT32>(reply.data_out.size()));
    }
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // Sends the key and the entry as one block, the key first. Both have fixed widths, so no lengths
  // go between them.
  static Result SetSideInfo(const Row& row, const unsigned char* key,
                            const unsigned char* side_info_entry,
                            const Int* side_info_entry_length, Int* return_code) {
    auto request = make_call(row.code, nullptr);
    const CM_INT32 length = Form::read(side_info_entry_length);
    // The length must match exactly, since kSize bytes are read from the entry below whatever the
    // program said.
    if (length != static_cast<CM_INT32>(side_info::kSize)) {
      Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
      return done(CallReach::kReached);
    }
    request.value = length;
    request.data_in.assign(key, key + side_info::kKeyWidth);
    request.data_in.insert(request.data_in.end(), side_info_entry,
                           side_info_entry + side_info::kSize);
    // Converts the integers in the request's copy, so the program's entry stays as it was given.
    // The address is taken after the insert, which may have moved the bytes.
    Form::entry_to_be(request.data_in.data() + side_info::kKeyWidth);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // side_info_entry_length works both ways: on the way in it is the room the program has, and on
  // success it becomes the size of the entry written.
  static Result ExtractSideInfo(const Row& row, const Int* entry_number,
                                const unsigned char* sym_dest_name,
                                unsigned char* side_info_entry, Int* side_info_entry_length,
                                Int* return_code) {
    auto request = make_call(row.code, nullptr);
    const CM_INT32 capacity = Form::read(side_info_entry_length);
    // More room than needed is accepted, unlike in SetSideInfo; only kSize bytes are asked for and
    // written.
    if (capacity < static_cast<CM_INT32>(side_info::kSize)) {
      Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
      return done(CallReach::kReached);
    }
    // The number and the name both go to the node, and nothing here chooses between them. The name
    // is read at its full width in either case.
    request.value = Form::read(entry_number);
    request.out_capacity = static_cast<std::uint32_t>(side_info::kSize);
    request.data_in.assign(sym_dest_name, sym_dest_name + side_info::kSymDestNameWidth);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    // call_node limits the reply only from above, so the size is tested here before kSize bytes
    // are copied out of it.
    if (reply.return_code == CM_OK && reply.data_out.size() == side_info::kSize) {
      std::memcpy(side_info_entry, reply.data_out.data(), side_info::kSize);
      // Converts in place, in the program's own buffer, so it must come after the copy.
      Form::entry_from_be(side_info_entry);
      Form::write(side_info_entry_length, static_cast<CM_INT32>(side_info::kSize));
    }
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

  // The key and the name follow each other without a separator; their fixed widths tell where one
  // ends.
  static Result DeleteSideInfo(const Row& row, const unsigned char* key,
                               const unsigned char* sym_dest_name, Int* return_code) {
    auto request = make_call(row.code, nullptr);
    request.data_in.assign(key, key + side_info::kKeyWidth);
    request.data_in.insert(request.data_in.end(), sym_dest_name,
                           sym_dest_name + side_info::kSymDestNameWidth);
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    Form::write(return_code, reply.return_code);
    return done(reach);
  }

 private:
  // The characteristics a set call answered here left: the next call to the node carries them.
  static void remember(ConversationMirror& mirror, const cpic_rules::Characteristics& traits) {
    // Setting a characteristic to the value it already has marks nothing. An earlier mark stays as
    // it is, so changes not yet carried to the node are not lost.
    if (traits == mirror.traits) return;
    mirror.traits = traits;
    mirror.changed = true;
  }

  // CMINIT and CMACCP: the conversation_ID comes back with CM_OK.
  static CallReach answer_with_id(wire::CallRequest& request, unsigned char* conversation_id,
                                  Int* return_code) {
    wire::CallReply reply;
    const CallReach reach = call_node(request, reply);
    // call_node first fills the reply with the request's own id, so only CM_OK makes it one worth
    // handing out. Otherwise the program's conversation_id is left alone.
    if (reply.return_code == CM_OK) {
      std::copy(reply.conversation_id.begin(), reply.conversation_id.end(), conversation_id);
    }
    Form::write(return_code, reply.return_code);
    return reach;
  }
};

}  // namespace tavrin::client

// Defines the call NAME of the catalogue in the current namespace, as Calls<Form> performs it.
#define TAVRIN_CLIENT_CALL(Form, NAME, Shape)                                                    \
  tavrin::client::Calls<Form>::Result NAME(TAVRIN_CPIC_PARAMS_##Shape(                           \
      tavrin::client::Calls<Form>::Int)) {                                                       \
    return tavrin::client::Calls<Form>::Shape(                                                   \
        tavrin::catalogue::call(tavrin::catalogue::CpicCall::k##NAME), TAVRIN_CPIC_ARGS_##Shape); \
  }                                                                                              \
  static_assert(std::is_same_v<decltype(NAME), tavrin::catalogue::Signatures<Form>::Shape>,       \
                #NAME " is declared with another parameter list than the catalogue gives it");
