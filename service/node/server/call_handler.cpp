/*
 * Performs the CPI-C calls programs send to the node, giving each a reply at once or when the
 * engine calls back. CallHandler::handle passes service calls on, takes over changed
 * characteristics, lets an injected fault or a closed gate answer, and then dispatches by call
 * number to a perform<> line. That line finds the conversation or its end and runs the call's
 * function. Calls on an end mostly close through finish(), which forgets a conversation that is
 * over, and CallContext::answer() completes the reply. The conversation table, keyed by session
 * and conversation_ID, is shared by all of them and must be up to date before answer() reads it.
 */
#include "call_handler.h"

#include <memory>
#include <optional>
#include <random>

#include <openssl/crypto.h>

#include "log/node_log.h"
#include "server/result_codes.h"
#include "store/state_store.h"
#include "tavrin/byte_order.h"
#include "tavrin/catalogue.h"
#include "tavrin/cpic/side_info_entry.h"
#include "wire/cpic_calls.h"
#include "wire/service_calls.h"

namespace tavrin::node {

using wire::CpicCall;

// One call in progress. It is held by shared_ptr and captured in the engine's callbacks, so the
// request and the half-built reply live until the last callback lets go. answer() moves the reply
// out, so each path through a call must reach it once and touch out no more afterwards.
struct CallContext {
  CallHandler& handler;
  std::uint64_t session;
  wire::CallRequest request;
  CallHandler::Reply reply;
  wire::CallReply out;

  NodeEngine& engine() { return handler.engine_; }
  StateStore& store() { return handler.store_; }
  std::map<CallHandler::Key, CallHandler::Conversation>& conversations() {
    return handler.conversations_;
  }
  CallHandler::Key key() const { return {session, request.conversation_id}; }
  // The counter belongs to the handler, not to a session, so conversations of different sessions
  // get different numbers too.
  std::uint32_t next_id() { return handler.next_id_++; }

  FaultInjector& faults() { return handler.faults_; }
  // Records that arrive on the conversation's end may go ahead to the program.
  void watch(std::uint32_t end_id, std::optional<std::array<std::uint8_t, 8>> id = std::nullopt) {
    // Without a program or an end there is nothing to watch, and the call goes on without records
    // sent ahead.
    TransactionProgram* tp = engine().cpic_tp(session);
    ConversationEnd* end = tp == nullptr ? nullptr : engine().find_end(*tp, end_id);
    if (end == nullptr) return;
    // CMACCP passes the id it has just made, because the request cannot name a conversation that
    // did not exist yet; CMALLC leaves it out and the request's id serves.
    const CallHandler::Key key{session, id.value_or(request.conversation_id)};
    // The callbacks below outlast this call, so they capture the handler and the key by value and
    // not the CallContext.
    CallHandler* calls = &handler;
    // The end is looked up anew through the table each time, rather than kept as a pointer: the
    // conversation may be erased or its end released in between, and nullptr then says so.
    handler.ahead_.watch(session, ahead_ref(key.second), *end, [calls, key]() -> ConversationEnd* {
      const auto it = calls->conversations_.find(key);
      if (it == calls->conversations_.end() || it->second.end == 0) return nullptr;
      TransactionProgram* owner = calls->engine_.cpic_tp(key.first);
      return owner == nullptr ? nullptr : calls->engine_.find_end(*owner, it->second.end);
    }, true, [calls, session = session] {
      // Evaluated when asked, not once here, so a fault armed or a trace started after the
      // allocation counts from then on.
      const SessionInfo* info = calls->engine_.session(session);
      return !calls->faults_.armed(true, std::nullopt, info != nullptr ? info->program : "") &&
             !calls->is_traced(session);
    });
  }
  // Builds the reference for watch, cmrcv and answer alike, so that all three mean the same
  // conversation in ahead_.
  static wire::AheadRef ahead_ref(const std::array<std::uint8_t, 8>& id) {
    return wire::AheadRef{wire::AheadRef::Api::kCpic, id, 0};
  }
  // Answers the call, with what the conversation it named is once the call is done.
  void answer(CM_INT32 return_code);
};
using Call = std::shared_ptr<CallContext>;

namespace {

// Overwrites a password's bytes before they are let go.
template <class Bytes>
void wipe(Bytes& bytes) {
  // OPENSSL_cleanse is not optimized away as a plain memset before a release may be. It must come
  // before clear(), which sets the size to zero but leaves the bytes in the buffer.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

// Fixed-width fields arrive padded, so blanks and nulls are cut from the end, in any mix: "ABC"
// followed by two blanks and a null gives "ABC". Blanks in front or inside stay. A field of
// nothing but padding gives the empty string, which the callers take as not given.
std::string trimmed(const std::uint8_t* data, std::size_t width) {
  std::string text(reinterpret_cast<const char*>(data), width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string text_of(const std::vector<std::uint8_t>& data) {
  return trimmed(data.data(), data.size());
}

// The first four bytes are the number, least significant byte first, and the last four a random
// tag: number 258 starts the id with 2, 1, 0, 0. The number keeps ids apart until the 32-bit
// counter wraps. Setting the tag's lowest bit matters because answer() and describe_conversation()
// read an all-zero id as no conversation.
std::array<std::uint8_t, 8> new_conversation_id(std::uint32_t number) {
  static std::mt19937 random{std::random_device{}()};
  std::array<std::uint8_t, 8> id{};
  const std::uint32_t tag = random() | 1u;  // never all zero
  for (int i = 0; i < 4; ++i) {
    id[i] = static_cast<std::uint8_t>(number >> (8 * i));
    id[4 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  }
  return id;
}

// The pointer goes into a std::map, so it survives other conversations coming and going but not
// the erasure of this one. A callback that may run later has to call find() again.
CallHandler::Conversation* find(const Call& call) {
  auto it = call->conversations().find(call->key());
  return it == call->conversations().end() ? nullptr : &it->second;
}

// The live end of a conversation, or nothing (not yet allocated, or no longer there).
ConversationEnd* end_of(const Call& call, const CallHandler::Conversation& conversation) {
  // An end number of 0 marks a conversation that is initialized but not allocated.
  if (conversation.end == 0) return nullptr;
  TransactionProgram* tp = call->engine().cpic_tp(call->session);
  return tp == nullptr ? nullptr : call->engine().find_end(*tp, conversation.end);
}

// After a call on an end: forget a conversation that is over.
void finish(const Call& call, ConversationEnd* end, const Result& result) {
  // The number is taken first because release_if_over() may let the end go; the pointer is not
  // used after that. The table entry is erased before answer(), so that the reply finds no
  // conversation and carries kReplyGone.
  const std::uint32_t id = end->id();
  if (end->state() == EndState::kReset || end->state() == EndState::kEnded) {
    call->conversations().erase(call->key());
    call->engine().release_if_over(id);
  }
  call->answer(cpic_return_code(result));
}

// A blank name takes no side information: the partner, mode and program stay blank until the
// set calls name them.
void cminit(const Call& call) {
  const std::string name = text_of(call->request.data_in);
  CallHandler::Conversation conversation;
  if (!name.empty()) {
    const auto entry = call->store().find_side_info(name);
    // A name that is given but unknown is an error, unlike a blank one, and no conversation is
    // made.
    if (!entry) return call->answer(CM_PROGRAM_PARAMETER_CHECK);
    conversation.traits.partner = entry->partner_lu;
    conversation.traits.mode = entry->mode;
    conversation.traits.tp_name = entry->tp_name;
    // Side information names no password: a program gives it with CMSCSP.
    if (entry->security_type <= static_cast<std::uint32_t>(CM_SECURITY_PROGRAM)) {
      conversation.traits.security_type = static_cast<CM_INT32>(entry->security_type);
    }
    if (conversation.traits.security_type == CM_SECURITY_PROGRAM) {
      conversation.traits.user_id = entry->user_id;
    }
  }
  const auto id = new_conversation_id(call->next_id());
  call->conversations()[{call->session, id}] = conversation;
  // The new id goes into the reply before answer(), which otherwise falls back to the request's id
  // and would not describe the conversation just made.
  call->out.conversation_id = id;
  call->answer(CM_OK);
}

void cmallc(const Call& call, CallHandler::Conversation& conversation) {
  // The conversation already has an end, so it cannot be allocated a second time.
  if (conversation.end != 0) return call->answer(CM_PROGRAM_STATE_CHECK);
  // A partner, mode or program left blank: the conversation stays initialized.
  const cpic_rules::Characteristics& traits = conversation.traits;
  if (traits.partner.empty() || traits.mode.empty() || traits.tp_name.empty()) {
    return call->answer(CM_PARAMETER_ERROR);
  }
  TransactionProgram* tp = call->engine().cpic_tp(call->session);
  if (tp == nullptr) return call->answer(CM_PRODUCT_SPECIFIC_ERROR);
  AllocateRequest request;
  request.partner = conversation.traits.partner;
  request.mode = conversation.traits.mode;
  request.tp_name = conversation.traits.tp_name;
  request.type = conversation.traits.conversation_type == CM_BASIC_CONVERSATION
                     ? ConversationType::kBasic
                     : ConversationType::kMapped;
  // Anything other than CM_CONFIRM is allocated without confirmation, matching the check CMCFM
  // makes later.
  request.sync = conversation.traits.sync_level == CM_CONFIRM ? SyncLevel::kConfirm : SyncLevel::kNone;
  switch (conversation.traits.security_type) {
    case CM_SECURITY_SAME: request.security.kind = SecurityKind::kSame; break;
    case CM_SECURITY_PROGRAM:
      request.security.kind = SecurityKind::kProgram;
      request.security.user_id = conversation.traits.user_id;
      // The password is handed to the engine with this one request, and whatever the move leaves
      // behind is wiped, so the conversation holds none while the allocation is under way.
      request.security.password = std::move(conversation.password);
      wipe(conversation.password);
      break;
    // Other security types leave the request's security as AllocateRequest sets it up.
    default: break;
  }
  call->engine().allocate(*tp, std::move(request), [call](Result result, std::uint32_t end) {
    // The allocation may complete much later, and the program may have freed the conversation or
    // its session closed by then. The entry is therefore looked up again instead of using the
    // reference cmallc was given.
    CallHandler::Conversation* initialized = find(call);
    if (initialized == nullptr) return call->answer(CM_PROGRAM_STATE_CHECK);
    if (!result.ok()) {
      // An unknown partner is the program's parameter; the conversation stays initialized.
      if (result.outcome == Outcome::kParameterCheck) return call->answer(CM_PARAMETER_ERROR);
      // Any other failure ends the conversation. It is erased before the answer, so the reply
      // tells the program that its id is gone.
      call->conversations().erase(call->key());
      return call->answer(cpic_return_code(result));
    }
    // The end must be in the table before watch(), whose lookup takes 0 for no end, and before
    // answer(), which derives the reported state from it.
    initialized->end = end;
    call->watch(end);
    call->answer(CM_OK);
  });
}

void cmaccp(const Call& call) {
  const std::string tp_name = text_of(call->request.data_in);
  // A blank name is passed on together with false, which tells the engine that the program did not
  // ask for a particular transaction program.
  call->engine().take_incoming(
      call->session, tp_name, !tp_name.empty(), true, [call](std::optional<Accepted> accepted) {
        // Nothing came for this program, so there is no conversation to describe and the call is
        // answered as a state check.
        if (!accepted) return call->answer(CM_PROGRAM_STATE_CHECK);
        CallHandler::Conversation conversation;
        // Here the conversation has an end from the start, so it never passes through the
        // initialized state as one made by CMINIT does.
        conversation.end = accepted->end->id();
        conversation.traits.partner = accepted->conversation.partner_fq_name.text();
        conversation.traits.mode = accepted->conversation.mode;
        conversation.traits.tp_name = accepted->conversation.tp_name;
        conversation.traits.conversation_type = accepted->end->type() == ConversationType::kMapped
                                             ? CM_MAPPED_CONVERSATION
                                             : CM_BASIC_CONVERSATION;
        conversation.traits.sync_level =
            accepted->end->sync_level() == SyncLevel::kConfirm ? CM_CONFIRM : CM_NONE;
        // The user the partner's allocation was verified with, as CMESUI tells it.
        conversation.traits.user_id = accepted->conversation.verified_user;
        const auto id = new_conversation_id(call->next_id());
        // Stored before watch(), which finds the end through the table under this new id.
        call->conversations()[{call->session, id}] = conversation;
        call->out.conversation_id = id;
        call->watch(conversation.end, id);
        call->answer(CM_OK);
      });
}

// Folds the send type and, where it matters, a second characteristic into one engine operation.
// CM_SEND_AND_DEALLOCATE with a deallocate type of CM_DEALLOCATE_ABEND, for instance, becomes
// kDeallocateAbend. An unknown send type gives nothing, which cmsend answers as a parameter check.
std::optional<SendKind> cpic_send_kind(const CallHandler::Conversation& c) {
  switch (c.traits.send_type) {
    case CM_BUFFER_DATA: return SendKind::kBuffer;
    case CM_SEND_AND_FLUSH: return SendKind::kFlush;
    case CM_SEND_AND_CONFIRM: return SendKind::kConfirm;
    case CM_SEND_AND_PREP_TO_RECEIVE:
      return c.traits.prepare_to_receive_type == CM_PREP_TO_RECEIVE_FLUSH
                 ? SendKind::kPrepareToReceiveFlush
                 : SendKind::kPrepareToReceiveSync;
    case CM_SEND_AND_DEALLOCATE:
      switch (c.traits.deallocate_type) {
        case CM_DEALLOCATE_FLUSH: return SendKind::kDeallocateFlush;
        case CM_DEALLOCATE_ABEND: return SendKind::kDeallocateAbend;
        // CM_DEALLOCATE_SYNC_LEVEL and CM_DEALLOCATE_CONFIRM both come here.
        default: return SendKind::kDeallocateSync;
      }
    default: return std::nullopt;
  }
}

void cmsend(const Call& call, CallHandler::Conversation& conversation, ConversationEnd* end) {
  const auto kind = cpic_send_kind(conversation);
  // Both checks come before the end is touched, so a refused send leaves the conversation's state
  // unchanged. The length limit is the catalogue's, the same for every program.
  if (!kind || call->request.data_in.size() > catalogue::call(CpicCall::kCMSEND).longest) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  if (call->request.behind) {
    // The program was told this send completed. An error from the partner that came before it
    // is left for the program's next call, as if it had come just after this send, whose data
    // the error would have purged; the partner's request to send waits for that call too.
    if (end->error_pending()) {
      // Only the kind is passed on; the data is dropped with the request. The answer bypasses
      // finish(), so the conversation stays in the table for the call that will report the error.
      end->send_behind_after_error(*kind);
      return call->answer(CM_OK);
    }
    return end->send_behind(std::move(call->request.data_in), *kind,
                            [call, end](Result result) { finish(call, end, result); });
  }
  end->send_data(std::move(call->request.data_in), *kind, [call, end](Result result) {
    // Read before finish(), which may release the end and then moves the reply out.
    call->out.request_to_send_received = end->take_request_to_send()
                                             ? CM_REQ_TO_SEND_RECEIVED
                                             : CM_REQ_TO_SEND_NOT_RECEIVED;
    finish(call, end, result);
  });
}

CM_INT32 data_received(DataKind kind) {
  switch (kind) {
    case DataKind::kNone: return CM_NO_DATA_RECEIVED;
    case DataKind::kComplete: return CM_COMPLETE_DATA_RECEIVED;
    case DataKind::kIncomplete: return CM_INCOMPLETE_DATA_RECEIVED;
    case DataKind::kBuffer: return CM_DATA_RECEIVED;
  }
  // Reached for a value outside the enumeration; the switch has no default, so a compiler that
  // warns about switches can point out a new DataKind left unhandled here.
  return CM_NO_DATA_RECEIVED;
}

CM_INT32 status_received(StatusKind kind) {
  switch (kind) {
    case StatusKind::kNone: return CM_NO_STATUS_RECEIVED;
    case StatusKind::kSend: return CM_SEND_RECEIVED;
    case StatusKind::kConfirm: return CM_CONFIRM_RECEIVED;
    case StatusKind::kConfirmSend: return CM_CONFIRM_SEND_RECEIVED;
    case StatusKind::kConfirmDealloc: return CM_CONFIRM_DEALLOC_RECEIVED;
  }
  return CM_NO_STATUS_RECEIVED;
}

void cmrcv(const Call& call, CallHandler::Conversation& conversation, ConversationEnd* end) {
  const CM_INT32 requested = call->request.value;
  // The sign is tested before the casts, where -1 would turn into 4294967295. The length must then
  // fit both the space the program offers and the catalogue's limit; 0 is allowed.
  if (requested < 0 || static_cast<std::uint32_t>(requested) > call->request.out_capacity ||
      static_cast<std::uint32_t>(requested) > catalogue::call(CpicCall::kCMRCV).longest) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  const auto ref = CallContext::ahead_ref(call->request.conversation_id);
  // Compares how many records the program has taken ahead with how many were sent to it. With 3
  // sent and 2 taken, one is still on its way: the program is told to take that one, and the end
  // is left alone, since receiving from it now would deliver a later record first.
  if (call->request.ahead_taken != call->handler.records_ahead().sent(call->session, ref)) {
    // Records sent ahead are on their way to the program: they answer this receive.
    call->out.flags = wire::kReplyTakeAhead;
    return call->answer(CM_OK);
  }
  ReceiveRequest request;
  request.max_length = static_cast<std::size_t>(requested);
  request.fill_by_record = conversation.traits.fill == CM_FILL_LL;
  request.status_with_data = true;
  request.immediate = conversation.traits.receive_type == CM_RECEIVE_IMMEDIATE;
  end->receive(request, [call, end](ReceiveResult result) {
    call->out.data_received = data_received(result.data_kind);
    // The length is read before the data is moved into the reply two steps below; the other order
    // would report an emptied buffer.
    call->out.received_length = static_cast<CM_INT32>(result.data.size());
    call->out.status_received = status_received(result.status);
    call->out.request_to_send_received = result.request_to_send ? CM_REQ_TO_SEND_RECEIVED
                                                                : CM_REQ_TO_SEND_NOT_RECEIVED;
    call->out.data_out = std::move(result.data);
    // Comes last because it sends the reply. It also drops the conversation when this receive
    // brought its end, so the data and the news that the id is gone travel together.
    finish(call, end, result.result);
  });
}

void cmdeal(const Call& call, CallHandler::Conversation& conversation, ConversationEnd* end) {
  DeallocateKind kind;
  switch (conversation.traits.deallocate_type) {
    case CM_DEALLOCATE_SYNC_LEVEL: kind = DeallocateKind::kSyncLevel; break;
    case CM_DEALLOCATE_FLUSH: kind = DeallocateKind::kFlush; break;
    case CM_DEALLOCATE_CONFIRM: kind = DeallocateKind::kConfirm; break;
    case CM_DEALLOCATE_ABEND: kind = DeallocateKind::kAbend; break;
    // An unknown type is refused before the end is touched, so the conversation lives on.
    default: return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  end->deallocate(kind, [call, end](Result result) { finish(call, end, result); });
}

// The CPI-C state a conversation's end is in, as CMECS tells it; initialize before CMALLC and
// once the end is no longer there.
CM_INT32 cpic_state(const ConversationEnd* end) {
  if (end == nullptr) return CM_INITIALIZE_STATE;
  switch (end->state()) {
    case EndState::kSend: return CM_SEND_STATE;
    case EndState::kSendPending: return CM_SEND_PENDING_STATE;
    case EndState::kReceive: return CM_RECEIVE_STATE;
    case EndState::kConfirm: return CM_CONFIRM_STATE;
    case EndState::kConfirmSend: return CM_CONFIRM_SEND_STATE;
    case EndState::kConfirmDealloc: return CM_CONFIRM_DEALLOCATE_STATE;
    // kReset and kEnded fall here, so an end that is over but not yet released reads like one that
    // is not there.
    default: return CM_INITIALIZE_STATE;
  }
}

// Set calls, by the rules the programs' entries apply too (cpic_rules/conversation_rules.h).
void set_value(const Call& call, CallHandler::Conversation& conversation) {
  const auto which = static_cast<CpicCall>(call->request.call);
  // The last argument says whether the conversation has been allocated, because the rules may
  // treat a characteristic differently from then on. A CMALLC still under way counts as not
  // allocated.
  call->answer(cpic_rules::set_value(conversation.traits, which, call->request.value,
                                     conversation.end != 0));
}

void set_text(const Call& call, CallHandler::Conversation& conversation) {
  const auto which = static_cast<CpicCall>(call->request.call);
  call->answer(cpic_rules::set_text(conversation.traits, which, call->request.value,
                                    call->request.data_in, conversation.end != 0));
}

void extract(const Call& call, CallHandler::Conversation& conversation, ConversationEnd* end) {
  const auto which = static_cast<CpicCall>(call->request.call);
  auto extracted = cpic_rules::extract(conversation.traits, which, cpic_state(end),
                                       call->request.out_capacity);
  // A refused extract carries no value or text, just its return code.
  if (extracted.return_code == CM_OK) {
    call->out.value = extracted.value;
    call->out.data_out = std::move(extracted.text);
  }
  call->answer(extracted.return_code);
}

// Side information. Entries travel with their integers most significant byte first.
void xcmssi(const Call& call) {
  const auto& data = call->request.data_in;
  // The request is a key followed by one entry. Requiring the exact size keeps all the fixed
  // offsets read below inside the data.
  if (data.size() != side_info::kKeyWidth + side_info::kSize) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  const std::uint8_t* entry = data.data() + side_info::kKeyWidth;
  StoredSideInfo info;
  info.sym_dest_name = trimmed(entry + side_info::kSymDestName, side_info::kSymDestNameWidth);
  info.partner_lu = trimmed(entry + side_info::kPartnerLuName, side_info::kPartnerLuNameWidth);
  // Integers are read byte by byte in their agreed order, so the program's and the node's own byte
  // orders do not matter.
  info.tp_name_type = get_be32(entry + side_info::kTpNameType);
  info.tp_name = trimmed(entry + side_info::kTpName, side_info::kTpNameWidth);
  info.mode = trimmed(entry + side_info::kModeName, side_info::kModeNameWidth);
  info.security_type = get_be32(entry + side_info::kSecurityType);
  info.user_id = trimmed(entry + side_info::kUserId, side_info::kUserIdWidth);
  // Of the password, the stored entry keeps just whether there was one; a field of blanks or nulls
  // counts as none.
  info.has_password = !trimmed(entry + side_info::kPassword, side_info::kPasswordWidth).empty();
  // The name is the key entries are found by, so it cannot be blank. The two numbers come straight
  // from the program and are held to the highest value known for each.
  if (info.sym_dest_name.empty() || info.tp_name_type > XC_SNA_SERVICE_TP ||
      info.security_type > XC_SECURITY_PROGRAM) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  // A store that cannot keep the entry is not the program's mistake, hence another code than the
  // checks above.
  if (!call->store().define_side_info(info)) return call->answer(CM_PRODUCT_SPECIFIC_ERROR);
  log_info("side information " + info.sym_dest_name + " defined");
  call->answer(CM_OK);
}

// The reverse of trimmed(): text shorter than the field is filled up with blanks and longer text
// is cut. "ABC" in a field of 8 becomes "ABC" and five blanks, with no terminating null.
void put_text(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
  }
}

void xcmesi(const Call& call) {
  const CM_INT32 number = call->request.value;
  std::optional<StoredSideInfo> info;
  // 0 looks the entry up by name and a positive number by its position. A negative number matches
  // neither branch, leaves info empty and is answered as a parameter check.
  if (number == 0) {
    info = call->store().find_side_info(text_of(call->request.data_in));
  } else if (number > 0) {
    info = call->store().side_info_at(static_cast<std::uint32_t>(number));
  }
  if (!info || call->request.out_capacity < side_info::kSize) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  // Starting from an entry full of blanks means that any byte not written below reads as blank
  // instead of as leftover memory.
  std::vector<std::uint8_t> entry(side_info::kSize, ' ');
  put_text(entry.data() + side_info::kSymDestName, side_info::kSymDestNameWidth,
           info->sym_dest_name);
  put_text(entry.data() + side_info::kPartnerLuName, side_info::kPartnerLuNameWidth,
           info->partner_lu);
  put_be32(entry.data() + side_info::kTpNameType, info->tp_name_type);
  put_text(entry.data() + side_info::kTpName, side_info::kTpNameWidth, info->tp_name);
  put_text(entry.data() + side_info::kModeName, side_info::kModeNameWidth, info->mode);
  put_be32(entry.data() + side_info::kSecurityType, info->security_type);
  put_text(entry.data() + side_info::kUserId, side_info::kUserIdWidth, info->user_id);
  // The password is never stored, so it is never given back: the field stays blank.
  call->out.data_out = std::move(entry);
  // The length goes back beside the entry itself; it is the same for every entry.
  call->out.value = static_cast<CM_INT32>(side_info::kSize);
  call->answer(CM_OK);
}

void xcmdsi(const Call& call) {
  const auto& data = call->request.data_in;
  // A deletion carries the key and the name alone, without the rest of an entry, and again the
  // size must match exactly before the name is read.
  if (data.size() != side_info::kKeyWidth + side_info::kSymDestNameWidth) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  const std::string name = trimmed(data.data() + side_info::kKeyWidth, side_info::kSymDestNameWidth);
  if (name.empty()) return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  // A name that is not there is the program's error, while a store that fails is the node's, and
  // the two get different codes. Only a real deletion reaches the log line.
  switch (call->store().delete_side_info(name)) {
    case StateStore::Deleted::kDeleted: break;
    case StateStore::Deleted::kNotFound: return call->answer(CM_PROGRAM_PARAMETER_CHECK);
    case StateStore::Deleted::kFailed: return call->answer(CM_PRODUCT_SPECIFIC_ERROR);
  }
  log_info("side information " + name + " deleted");
  call->answer(CM_OK);
}

using OnConversation = void (*)(const Call&, CallHandler::Conversation&);
using OnEnd = void (*)(const Call&, CallHandler::Conversation&, ConversationEnd*);

// Calls on a conversation the program initialized: an unknown conversation_ID is a parameter
// check.
void on_conversation(const Call& call, OnConversation perform) {
  CallHandler::Conversation* conversation = find(call);
  if (conversation == nullptr) return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  // The reference holds during this call; a function that waits for the engine must not carry it
  // into its callback.
  perform(call, *conversation);
}

// Calls that look at the conversation's end if it has one (nullptr before CMALLC).
void on_state(const Call& call, OnEnd perform) {
  CallHandler::Conversation* conversation = find(call);
  if (conversation == nullptr) return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  // A missing end is passed on rather than refused, which lets extract calls work on a
  // conversation that is only initialized.
  perform(call, *conversation, end_of(call, *conversation));
}

// Calls that act on the conversation's end: before CMALLC, or after it is over, a state check.
void on_end(const Call& call, OnEnd perform) {
  CallHandler::Conversation* conversation = find(call);
  if (conversation == nullptr) return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  ConversationEnd* end = end_of(call, *conversation);
  // The two refusals differ on purpose: an id the node does not know is a wrong parameter, a known
  // one without a live end is a call at the wrong time.
  if (end == nullptr) return call->answer(CM_PROGRAM_STATE_CHECK);
  perform(call, *conversation, end);
}

void cmcfm(const Call& call, CallHandler::Conversation&, ConversationEnd* end) {
  end->confirm([call, end](Result result) {
    // Taken while the end surely still exists; finish() may release it if the confirmation ended
    // the conversation.
    call->out.request_to_send_received = end->take_request_to_send()
                                             ? CM_REQ_TO_SEND_RECEIVED
                                             : CM_REQ_TO_SEND_NOT_RECEIVED;
    finish(call, end, result);
  });
}

void cmcfmd(const Call& call, CallHandler::Conversation&, ConversationEnd* end) {
  end->confirmed([call, end](Result result) { finish(call, end, result); });
}

void cmflus(const Call& call, CallHandler::Conversation&, ConversationEnd* end) {
  end->flush([call, end](Result result) { finish(call, end, result); });
}

void cmrts(const Call& call, CallHandler::Conversation&, ConversationEnd* end) {
  end->request_to_send([call, end](Result result) { finish(call, end, result); });
}

void cmptr(const Call& call, CallHandler::Conversation& conversation, ConversationEnd* end) {
  // Any type but CM_PREP_TO_RECEIVE_FLUSH asks for the synchronizing form, as cpic_send_kind()
  // decides for a send that prepares to receive.
  end->prepare_to_receive(conversation.traits.prepare_to_receive_type != CM_PREP_TO_RECEIVE_FLUSH,
                          [call, end](Result result) { finish(call, end, result); });
}

void cmtrts(const Call& call, CallHandler::Conversation&, ConversationEnd* end) {
  call->out.request_to_send_received =
      end->take_request_to_send() ? CM_REQ_TO_SEND_RECEIVED : CM_REQ_TO_SEND_NOT_RECEIVED;
  call->answer(CM_OK);
}

// CMSCSP: checked as the other set calls are; the password stays here until the allocation.
void cmscsp(const Call& call, CallHandler::Conversation& conversation) {
  const CM_INT32 rc = cpic_rules::set_text(conversation.traits, CpicCall::kCMSCSP,
                                           call->request.value, call->request.data_in,
                                           conversation.end != 0);
  // A refused call leaves an earlier password in place. An accepted one wipes the old bytes before
  // assigning, since a shorter password would otherwise leave the tail of a longer one in the
  // buffer.
  if (rc == CM_OK) {
    wipe(conversation.password);
    conversation.password.assign(call->request.data_in.begin(), call->request.data_in.end());
  }
  // The request's copy is wiped whether or not the password was accepted, and before the answer,
  // so that it does not linger as long as the call object does.
  wipe(call->request.data_in);
  call->answer(rc);
}

void cmserr(const Call& call, CallHandler::Conversation& conversation, ConversationEnd* end) {
  // Whether the error concerns data received or data being sent comes from the error direction set
  // earlier; any value but CM_RECEIVE_ERROR counts as the sending side.
  const bool about_received = conversation.traits.error_direction == CM_RECEIVE_ERROR;
  end->send_error(about_received, [call, end](Result result) {
    call->out.request_to_send_received = end->take_request_to_send()
                                             ? CM_REQ_TO_SEND_RECEIVED
                                             : CM_REQ_TO_SEND_NOT_RECEIVED;
    finish(call, end, result);
  });
}

// A call the node does not perform: CM_PRODUCT_SPECIFIC_ERROR, the code X/Open gives for what
// the product cannot do (the program's parameters are not at fault), with a line in the log.
void not_performed(const Call& call) {
  log_info("CPI-C call " + std::to_string(call->request.call) + " (" +
           std::string(wire::cpic_call_name(call->request.call)) +
           ") is not performed by this node");
  call->answer(CM_PRODUCT_SPECIFIC_ERROR);
}

// The calls this node performs. A call of kind kCharacteristic is performed by the conversation
// rules its shape names (set_value, set_text, extract); every other call has a line here with
// what it needs found first, and a call of the catalogue with neither stops the build.
template <CpicCall Id>
void perform(const Call& call) {
  constexpr const catalogue::Call& row = catalogue::call(Id);
  // Checked when the dispatch in handle() instantiates this template for a call, so adding a call
  // to the catalogue without its own line below fails at build time and not when a program first
  // uses it.
  static_assert(row.kind == catalogue::CallKind::kCharacteristic,
                "a CPI-C call of the catalogue has no perform<> line in call_handler.cpp");
  if constexpr (row.shape == catalogue::CallShape::kSetInt) {
    on_conversation(call, set_value);
  } else if constexpr (row.shape == catalogue::CallShape::kSetText) {
    on_conversation(call, set_text);
  } else {
    on_state(call, extract);
  }
}
// These specializations must stay above CallHandler::handle(), whose switch instantiates
// perform<>: C++ requires a specialization to be declared before its first use.
template <> void perform<CpicCall::kCMINIT>(const Call& call) { cminit(call); }
template <> void perform<CpicCall::kCMACCP>(const Call& call) { cmaccp(call); }
template <> void perform<CpicCall::kXCMSSI>(const Call& call) { xcmssi(call); }
template <> void perform<CpicCall::kXCMESI>(const Call& call) { xcmesi(call); }
template <> void perform<CpicCall::kXCMDSI>(const Call& call) { xcmdsi(call); }
template <> void perform<CpicCall::kCMALLC>(const Call& call) { on_conversation(call, cmallc); }
template <> void perform<CpicCall::kCMSCSP>(const Call& call) { on_conversation(call, cmscsp); }
template <> void perform<CpicCall::kCMTRTS>(const Call& call) { on_end(call, cmtrts); }
template <> void perform<CpicCall::kCMSEND>(const Call& call) { on_end(call, cmsend); }
template <> void perform<CpicCall::kCMRCV>(const Call& call) { on_end(call, cmrcv); }
template <> void perform<CpicCall::kCMDEAL>(const Call& call) {
  // An abnormal deallocation frees an initialized conversation; nothing was sent for it.
  CallHandler::Conversation* conversation = find(call);
  // An unknown id falls through to on_end(), which answers the parameter check. So does a
  // conversation with an end, whose partner has to be told.
  if (conversation != nullptr && conversation->end == 0 &&
      conversation->traits.deallocate_type == CM_DEALLOCATE_ABEND) {
    // Erased before the answer, so that the reply marks the id as gone.
    call->conversations().erase(call->key());
    return call->answer(CM_OK);
  }
  on_end(call, cmdeal);
}
template <> void perform<CpicCall::kCMCFM>(const Call& call) {
  // Confirmation needs sync level confirm, whatever the state.
  CallHandler::Conversation* conversation = find(call);
  // Tested ahead of on_end(), so a conversation at another sync level gets a parameter check even
  // before CMALLC, where on_end() would answer a state check. An unknown id is left to on_end().
  if (conversation != nullptr && conversation->traits.sync_level != CM_CONFIRM) {
    return call->answer(CM_PROGRAM_PARAMETER_CHECK);
  }
  on_end(call, cmcfm);
}
template <> void perform<CpicCall::kCMCFMD>(const Call& call) { on_end(call, cmcfmd); }
template <> void perform<CpicCall::kCMFLUS>(const Call& call) { on_end(call, cmflus); }
template <> void perform<CpicCall::kCMRTS>(const Call& call) { on_end(call, cmrts); }
template <> void perform<CpicCall::kCMPTR>(const Call& call) { on_end(call, cmptr); }
template <> void perform<CpicCall::kCMSERR>(const Call& call) { on_end(call, cmserr); }

// What the reply tells of the conversation the call named (wire/local_protocol.h, kReply*): the
// entries answer set and extract calls from it and send data behind while it allows.
void describe_conversation(CallContext& call) {
  wire::CallReply& out = call.out;
  // The call neither named nor made a conversation, as with side information, so there is nothing
  // to describe.
  if (out.conversation_id == std::array<std::uint8_t, 8>{}) return;
  auto it = call.conversations().find({call.session, out.conversation_id});
  if (it == call.conversations().end()) {
    // Replaces the flags instead of adding to them: no other statement applies to a conversation
    // that is not in the table.
    out.flags = wire::kReplyGone;
    return;
  }
  const CallHandler::Conversation& conversation = it->second;
  ConversationEnd* end = nullptr;
  if (conversation.end != 0) {
    TransactionProgram* tp = call.engine().cpic_tp(call.session);
    if (tp != nullptr) end = call.engine().find_end(*tp, conversation.end);
    // Set from the end's number alone. If the engine no longer has that end, the reply says
    // allocated while the state reads initialize.
    out.flags |= wire::kReplyAllocated;
  }
  out.state = cpic_state(end);
  // The program's side gets the full set of characteristics and may send a changed set back with a
  // later request, where handle() decodes and checks it.
  out.characteristics = cpic_rules::encode(conversation.traits);
  const SessionInfo* info = call.engine().session(call.session);
  const std::string program = info != nullptr ? info->program : std::string();
  // While a fault is armed or the session is traced, the two permissions below are withheld. Every
  // call then comes to the node, where the fault can answer it and the trace can see it.
  if (call.faults().armed(true, std::nullopt, program) || call.handler.is_traced(call.session)) {
    return;
  }
  out.flags |= wire::kReplyAnswerHere;
  // Sending behind means telling the program that a send succeeded before the node has performed
  // it, so it is allowed just for a mapped conversation whose end accepts that at this moment.
  if (end != nullptr && end->type() == ConversationType::kMapped && end->takes_send_behind()) {
    out.flags |= wire::kReplySendBehind;
  }
}

}  // namespace

void CallContext::answer(CM_INT32 return_code) {
  out.return_code = return_code;
  // CMINIT and CMACCP have set the id they made; for the others the reply speaks of the
  // conversation the request named.
  if (out.conversation_id == std::array<std::uint8_t, 8>{}) {
    out.conversation_id = request.conversation_id;
  }
  describe_conversation(*this);
  // The key and the receive state are copied out here, because the reply is moved away before they
  // are last needed.
  const CallHandler::Key key{session, out.conversation_id};
  // The flag is tested as well, because for a conversation that is gone the state was never filled
  // in.
  const bool receiving = out.state == CM_RECEIVE_STATE && (out.flags & wire::kReplyGone) == 0;
  // ahead_ hears of each answered receive, refused ones included, before the reply leaves. A reply
  // that merely sends the program to its records ahead is left out, since it did not answer from
  // the end.
  if (request.call == static_cast<std::uint16_t>(CpicCall::kCMRCV) &&
      (out.flags & wire::kReplyTakeAhead) == 0) {
    handler.ahead_.receive_answered(session, ahead_ref(key.second));
  }
  reply(std::move(out));
  // Records behind the ones this call took go after its reply.
  if (receiving) handler.ahead_.push_later(session, ahead_ref(key.second));
}

void CallHandler::session_closed(std::uint64_t session) {
  // With a forwarder set, handle() never gives service calls to services_, so it has nothing of
  // this session to clean up.
  if (!forward_) services_->session_closed(session);
  ahead_.session_closed(session);
  // The session is the first half of the key, so this removes all its conversations. Callbacks
  // still waiting then find no entry when they look theirs up again.
  std::erase_if(conversations_, [session](const auto& item) { return item.first.first == session; });
}

// The order of the steps matters: forwarding and tracing first, then the characteristics, then
// injected faults, then the gate, and last the call itself. Each step that answers returns at
// once, so a call gets one reply.
void CallHandler::handle(std::uint64_t session, wire::CallRequest request, Reply reply) {
  if (forward_ && wire::is_service_call(request.call)) {
    return forward_(session, std::move(request), std::move(reply));
  }
  if (is_traced(session) && !wire::is_service_call(request.call)) {
    // Wraps the reply before the request is moved into the call below, while the trace can still
    // read it. From here on any path that answers passes through the trace.
    reply = traced(session, request, std::move(reply));
  }
  auto call = std::make_shared<CallContext>(
      CallContext{*this, session, std::move(request), std::move(reply), {}});
  if (wire::is_service_call(call->request.call)) {
    // Service calls use their own handler and the bare reply; neither characteristics nor faults
    // nor gates apply to them here.
    return services_->handle(session, call->request, std::move(call->reply));
  }
  const catalogue::Call* row = catalogue::find_call(call->request.call);
  if (row == nullptr) return not_performed(call);

  // What the program's set calls changed since the last reply comes first: they were answered.
  if (!call->request.characteristics.empty()) {
    auto it = conversations_.find(call->key());
    // An unknown conversation is no error yet: the call's own perform<> line decides how to answer
    // it.
    if (it != conversations_.end()) {
      const auto next = cpic_rules::decode(call->request.characteristics);
      // The set is taken as a whole or not at all. If it cannot be decoded, or the rules do not
      // allow the change for a conversation in this phase, the stored characteristics stay as they
      // were and the call is not performed.
      if (!next || !cpic_rules::may_follow(it->second.traits, *next, it->second.end != 0)) {
        return call->answer(CM_PROGRAM_PARAMETER_CHECK);
      }
      it->second.traits = *next;
      // A password has a use with CM_SECURITY_PROGRAM alone, so it is wiped as soon as the program
      // has chosen another type.
      if (next->security_type != CM_SECURITY_PROGRAM) wipe(it->second.password);
    }
  }

  const SessionInfo* info = engine_.session(session);
  const std::string program = info != nullptr ? info->program : std::string();
  // Comes after the characteristics were taken over, so a call answered by a fault still leaves
  // the program's earlier set calls in effect. The call itself is not performed and the engine
  // does not see it.
  if (auto fault = faults_.take(true, call->request.call, program)) {
    log_info("injected fault answers " + std::string(wire::cpic_call_name(call->request.call)) +
             " of " + program);
    return call->answer(fault->return_code);
  }

  // A call that starts work of a stopped service is answered as by a node that is not started.
  if (gates_ != nullptr && !gates_->open(row->gate)) return call->answer(CM_PRODUCT_SPECIFIC_ERROR);

  switch (static_cast<CpicCall>(call->request.call)) {
// Makes one case for each call of the catalogue's list: CMINIT becomes case CpicCall::kCMINIT,
// which returns perform<CpicCall::kCMINIT>(call). The list and the switch therefore cannot drift
// apart.
#define TAVRIN_DISPATCH_CALL(NAME, ...) \
  case CpicCall::k##NAME: return perform<CpicCall::k##NAME>(call);
    TAVRIN_CPIC_CALLS(TAVRIN_DISPATCH_CALL)
#undef TAVRIN_DISPATCH_CALL
    default: return not_performed(call);
  }
}

}  // namespace tavrin::node
