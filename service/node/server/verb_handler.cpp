/*
 * Performs the verbs that programs send to the node as control blocks. VerbHandler::handle()
 * checks a block, lets an injected fault or a closed gate answer it, and otherwise dispatches on
 * its opcode to a handler registered through kPerform. A handler reads its fields at fixed
 * offsets, finds the program and conversation, and starts an engine operation whose callback may
 * run later; the shared Verb keeps the block and the reply alive until then. The answer()
 * functions write the return codes, set the reply flags and move the block out, so a verb is
 * answered once, and an end that is over is released only afterwards.
 */
#include "verb_handler.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "display/display_source.h"
#include "engine/conversation_end.h"
#include "server/display_verbs.h"
#include "fields/ebcdic_fields.h"
#include "log/node_log.h"
#include "server/result_codes.h"
#include "server/verb_trace.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/log_message.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/catalogue.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"

namespace tavrin::node {
namespace {

// One verb in flight: its block, what it brought, and where its answer goes.
struct Verb {
  std::uint64_t session = 0;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> data_in;
  std::uint32_t out_capacity = 0;
  VerbHandler::Reply reply;
  StateStore* store = nullptr;  // the node's, for the verbs that keep state
  ManagementVerbs* management = nullptr;  // the node's, for the node-operator verbs
  const VerbHandler::DisplaySource* display = nullptr;
  bool behind = false;     // written behind: the program was told it completed
  std::uint32_t flags = 0; // wire::kReply*, about the conversation the block names
  FaultInjector* faults = nullptr;
  std::string program;
  const Tracer* tracer = nullptr;
  // Whether a fault is armed for a verb of this opcode of this program, or its process is
  // traced: either way its next verbs must reach the node.
  bool held(std::uint16_t opcode) const {
    return faults->armed(false, opcode, program) ||
           (tracer != nullptr && !tracer->empty() && tracer->follows(session));
  }
  NodeEngine* engine = nullptr;
  RecordsAhead* ahead = nullptr;
  // How many of the records sent ahead the program had taken when it issued this verb;
  // receive_and_wait() compares it with the node's own count.
  std::uint32_t ahead_taken = 0;

  // Does no bounds check. Handlers rely on handle() having compared the block with the catalogue's
  // minimum size, and the pointer is of no use once answer() has moved the block into the reply.
  std::uint8_t* at(std::size_t offset) { return block.data() + offset; }
};
using VerbPtr = std::shared_ptr<Verb>;

// A verb on a conversation under way (its catalogue kind), which the records sent ahead follow.
bool is_conversation_verb(std::uint16_t opcode) {
  const catalogue::Verb* row = catalogue::find_verb(opcode);
  return row != nullptr && row->kind == catalogue::VerbKind::kConversation;
}

// Where the conversation verbs keep their two identifiers. The conversation id takes four bytes at
// 18, so answer() wants a block of at least 22 bytes before it reads either.
constexpr std::size_t kTpIdField = 10;
constexpr std::size_t kConvIdField = 18;

// The watch and the later lookups both build their key here, so records sent ahead are found again
// under the same program and conversation ids. The tp_id pointer must have as many bytes behind it
// as ref.id holds.
wire::AheadRef ahead_ref(const std::uint8_t* tp_id, std::uint32_t conv_id) {
  wire::AheadRef ref{wire::AheadRef::Api::kAppc, {}, conv_id};
  std::copy_n(tp_id, ref.id.size(), ref.id.begin());
  return ref;
}

// The conversation a conversation verb named, once the verb is done: whether it is receiving
// (wire::kReplyReceiving), for the entries that keep the records sent ahead.
ConversationEnd* named_end(const Verb& verb);

void answer(const VerbPtr& verb, std::uint16_t primary, std::uint32_t secondary,
            std::vector<std::uint8_t> data_out = {}) {
  put_be16(verb->at(vcb::kPrimaryRc), primary);
  put_be32(verb->at(vcb::kSecondaryRc), secondary);
  const std::uint16_t opcode = get_be16(verb->at(vcb::kOpcode));
  const bool on_conversation = verb->engine != nullptr && is_conversation_verb(opcode) &&
                               verb->block.size() >= kConvIdField + 4;
  wire::AheadRef ref;
  if (on_conversation) {
    ref = ahead_ref(verb->at(kTpIdField), get_host32(verb->at(kConvIdField)));
    // The end is looked up again, not passed in, because the verb may just have ended the
    // conversation or its program. A null end leaves both flags below unset.
    const ConversationEnd* end = named_end(*verb);
    if (end != nullptr && end->type() == ConversationType::kMapped &&
        end->state() == EndState::kReceive) {
      verb->flags |= wire::kReplyReceiving;
    }
    // A receive may be answered, or wait, in the program's process only while the node sends
    // what comes ahead.
    if (end != nullptr && verb->ahead->watches(verb->session, ref) &&
        !verb->held(op::kReceiveAndWait)) {
      verb->flags |= wire::kReplyAnswerHere;
    }
  }
  // What the last step needs is copied before the reply goes out, so nothing after it reads the
  // verb, whose block has been moved away by then.
  RecordsAhead* ahead = verb->ahead;
  const std::uint64_t session = verb->session;
  const bool receiving = (verb->flags & wire::kReplyReceiving) != 0;
  // Reports a receive that the node answered itself. One answered with kReplyTakeAhead is left
  // out, because records already sent ahead will satisfy it in the program's process.
  if (on_conversation && opcode == op::kReceiveAndWait &&
      (verb->flags & wire::kReplyTakeAhead) == 0) {
    ahead->receive_answered(session, ref);
  }
  verb->reply(wire::VerbReply{std::move(verb->block), std::move(data_out), verb->flags});
  // Records behind the ones this verb took go after its reply.
  if (receiving) ahead->push_later(session, ref);
}

void answer(const VerbPtr& verb, const Result& result, std::vector<std::uint8_t> data_out = {}) {
  const AppcCodes codes = appc_codes(result);
  answer(verb, codes.primary, codes.secondary, std::move(data_out));
}

TpId read_tp_id(const std::uint8_t* field) {
  TpId id{};
  std::copy(field, field + id.size(), id.begin());
  return id;
}

// Goes through the program to reach the end, so an unknown tp_id and an unknown conversation id
// both give null. The caller must already have checked that the engine is set and that the block
// reaches past the conversation id.
ConversationEnd* named_end(const Verb& verb) {
  const TpId tp_id = read_tp_id(verb.block.data() + kTpIdField);
  TransactionProgram* tp = verb.engine->find_tp(verb.session, tp_id);
  return tp == nullptr ? nullptr
                       : verb.engine->find_end(*tp, get_host32(verb.block.data() + kConvIdField));
}

// Records that arrive on the conversation's end may go ahead to the program.
void watch_records(NodeEngine& engine, const Verb& verb, const TpId& tp_id, std::uint32_t conv_id) {
  TransactionProgram* tp = engine.find_tp(verb.session, tp_id);
  ConversationEnd* end = tp == nullptr ? nullptr : engine.find_end(*tp, conv_id);
  if (end == nullptr) return;
  // The functions handed to watch() outlive this verb, so they hold copies of the ids and of the
  // program name, not the Verb or the end. The end is looked up afresh at each call and may come
  // back null. Faults and tracing are also asked about anew, so one armed or opened later still
  // holds records back. The engine, fault injector and tracer must outlive the watch.
  const std::uint64_t session = verb.session;
  NodeEngine* node = &engine;
  const FaultInjector* faults = verb.faults;
  const Tracer* tracer = verb.tracer;
  const std::string program = verb.program;
  verb.ahead->watch(
      session, ahead_ref(tp_id.data(), conv_id), *end,
      [node, session, tp_id, conv_id]() -> ConversationEnd* {
        TransactionProgram* owner = node->find_tp(session, tp_id);
        return owner == nullptr ? nullptr : node->find_end(*owner, conv_id);
      },
      true, [faults, tracer, program, session] {
        return !faults->armed(false, op::kSendData, program) &&
               !(tracer != nullptr && !tracer->empty() && tracer->follows(session));
      });
}

// The program and conversation named by the block's tp_id (at 10) and conv_id (at 18), or an
// answer already sent.
struct Target {
  TransactionProgram* tp = nullptr;
  ConversationEnd* end = nullptr;
};

// An empty result means the verb has been answered, so the caller must return at once and not
// answer again. With needs_conversation false, end stays null: that is for verbs that name a
// program but no conversation yet.
std::optional<Target> find_target(NodeEngine& engine, const VerbPtr& verb, bool needs_conversation) {
  Target target;
  target.tp = engine.find_tp(verb->session, read_tp_id(verb->at(10)));
  if (target.tp == nullptr) {
    answer(verb, rc::kParameterCheck, rc::kBadTpId);
    return std::nullopt;
  }
  if (!needs_conversation) return target;
  target.end = engine.find_end(*target.tp, get_host32(verb->at(18)));
  if (target.end == nullptr) {
    answer(verb, rc::kParameterCheck, rc::kBadConvId);
    return std::nullopt;
  }
  return target;
}

// Whether the program's next send on the end may go behind (wire::kReplySendBehind).
void tell_send_behind(const ConversationEnd& end, const VerbPtr& verb) {
  // Must run before answer(), which copies the flags into the reply. A fault armed for the next
  // send, or a trace of the process, withholds the permission so that the send comes to the node
  // in the ordinary way.
  if (end.type() == ConversationType::kMapped && end.takes_send_behind() &&
      !verb->held(op::kSendData)) {
    verb->flags |= wire::kReplySendBehind;
  }
}

// After a verb on an end: report the partner's request to send (not on a send written behind:
// the program's next verb tells it), say whether the next send may go behind, release an end
// that is over.
void after_verb(NodeEngine& engine, ConversationEnd* end, const VerbPtr& verb,
                std::size_t rts_field, const Result& result) {
  // An rts_field of 0 leaves a pending request with the end. Offset 0 lies in the block's header,
  // so it cannot be mistaken for a real field.
  if (rts_field != 0 && !verb->behind) *verb->at(rts_field) = end->take_request_to_send() ? 1 : 0;
  tell_send_behind(*end, verb);
  // The release has to come last: answer() looks the end up again to set the reply flags, and
  // would find nothing if it were already gone. The id is kept so that the end itself is not read
  // after the reply.
  const std::uint32_t id = end->id();
  answer(verb, result);
  engine.release_if_over(id);
}

// Starts a program on the LU named by the alias and returns its new tp_id in the block; later
// verbs must carry that id to be matched to the program. The alias is an ASCII field, while the TP
// name is EBCDIC.
void tp_started(NodeEngine& engine, const VerbPtr& verb) {
  const std::string lu_alias = read_ascii_field(verb->at(tp_started::kLuAlias),
                                                tp_started::kLuAliasWidth);
  const std::string tp_name = read_ebcdic_field(verb->at(tp_started::kTpName),
                                                tp_started::kTpNameWidth);
  TransactionProgram* tp = engine.start_tp(verb->session, lu_alias, tp_name, false);
  // A null program is reported as a bad LU alias, with the tp_id field left as it came.
  if (tp == nullptr) return answer(verb, rc::kParameterCheck, rc::kBadLuAlias);
  std::copy(tp->id.begin(), tp->id.end(), verb->at(tp_started::kTpId));
  answer(verb, Result::okay());
}

void tp_ended(NodeEngine& engine, const VerbPtr& verb) {
  auto target = find_target(engine, verb, false);
  if (!target) return;
  engine.end_tp(target->tp->id);
  answer(verb, Result::okay());
}

void allocate_verb(NodeEngine& engine, const VerbPtr& verb) {
  auto target = find_target(engine, verb, false);
  if (!target) return;
  const std::uint8_t type = *verb->at(allocate::kConversationType);
  const std::uint8_t sync = *verb->at(allocate::kSyncLevel);
  // The fields are unsigned bytes, so one upper bound each covers the whole range check. A new
  // conversation type or sync level has to move these bounds as well.
  if (type > allocate::kMapped || sync > allocate::kSyncConfirm) {
    return answer(verb, rc::kParameterCheck, rc::kBadField);
  }
  // Only the value 0 is performed; any other is refused and not quietly treated as 0.
  if (*verb->at(allocate::kReturnControl) != 0) {
    return answer(verb, rc::kParameterCheck, rc::kBadField);
  }
  const std::uint8_t security = *verb->at(allocate::kSecurity);
  if (security > allocate::kSecuritySame) return answer(verb, rc::kParameterCheck, rc::kBadField);
  AllocateRequest request;
  if (security == allocate::kSecuritySame) request.security.kind = SecurityKind::kSame;
  // The fully qualified name wins when both names are filled in. The alias is read only if the
  // qualified field comes out empty.
  const std::string fq = read_ebcdic_field(verb->at(allocate::kFqPartnerLuName),
                                           allocate::kFqPartnerLuNameWidth);
  request.partner = !fq.empty() ? fq
                                : read_ascii_field(verb->at(allocate::kPartnerLuAlias),
                                                   allocate::kPartnerLuAliasWidth);
  request.mode = read_ebcdic_field(verb->at(allocate::kModeName), allocate::kModeNameWidth);
  request.tp_name = read_ebcdic_field(verb->at(allocate::kTpName), allocate::kTpNameWidth);
  // The mapped form of the verb asks for a mapped conversation whatever conversation_type says.
  const bool mapped = *verb->at(vcb::kOpext) == vcb::kOpextMapped || type == allocate::kMapped;
  request.type = mapped ? ConversationType::kMapped : ConversationType::kBasic;
  request.sync = sync == allocate::kSyncConfirm ? SyncLevel::kConfirm : SyncLevel::kNone;

  // The id is copied because the allocation may complete after this function has returned, when
  // the program may be gone. The callback finds the program again by id and does not use the old
  // pointer.
  const TpId tp_id = target->tp->id;
  engine.allocate(*target->tp, request, [&engine, verb, tp_id](Result result,
                                                               std::uint32_t conversation) {
    // The watch is set up before the answer goes out, so it is in place by the time the program
    // learns the conversation id and can use it.
    if (result.ok()) {
      put_host32(verb->at(allocate::kConvId), conversation);
      watch_records(engine, *verb, tp_id, conversation);
    }
    // Sense data is written for a refused allocation only; after any other failure the field keeps
    // what the program put there.
    if (result.outcome == Outcome::kAllocationRefused) {
      put_be32(verb->at(allocate::kSenseData), result.detail);
    }
    answer(verb, result);
  });
}

// Takes an incoming conversation for the named TP and describes it in the block. The callback may
// come later, when a conversation arrives, and the captured verb keeps the block alive until then.
void receive_allocate(NodeEngine& engine, const VerbPtr& verb) {
  const std::string tp_name = read_ebcdic_field(verb->at(receive_allocate::kTpName),
                                                receive_allocate::kTpNameWidth);
  engine.take_incoming(
      verb->session, tp_name, true, false, [&engine, verb](std::optional<Accepted> accepted) {
        // No conversation to give is answered as a state check, before any output field is
        // written.
        if (!accepted) return answer(verb, rc::kStateCheck, rc::kBadState);
        const IncomingConversation& in = accepted->conversation;
        std::copy(accepted->tp->id.begin(), accepted->tp->id.end(),
                  verb->at(receive_allocate::kTpId));
        put_host32(verb->at(receive_allocate::kConvId), accepted->end->id());
        *verb->at(receive_allocate::kSyncLevel) = in.sync == SyncLevel::kConfirm ? 1 : 0;
        *verb->at(receive_allocate::kConversationType) =
            in.type == ConversationType::kMapped ? 1 : 0;
        write_ascii_field(verb->at(receive_allocate::kLuAlias), 8, accepted->tp->lu_alias);
        // The alias comes from this node's configuration, which may not list the partner. The
        // fully qualified name is written further down in either case, so the program can still
        // tell who called.
        const config::PartnerLu* partner =
            engine.node().find_partner_by_fq_name(in.partner_fq_name);
        if (partner != nullptr) {
          write_ascii_field(verb->at(receive_allocate::kPartnerLuAlias),
                            receive_allocate::kPartnerLuAliasWidth, partner->alias);
        } else {
          std::fill_n(verb->at(receive_allocate::kPartnerLuAlias),
                      receive_allocate::kPartnerLuAliasWidth, std::uint8_t{0x40});
        }
        write_ebcdic_field(verb->at(receive_allocate::kModeName), 8, in.mode);
        write_ebcdic_field(verb->at(receive_allocate::kFqPartnerLuName),
                           receive_allocate::kFqPartnerLuNameWidth, in.partner_fq_name.text());
        watch_records(engine, *verb, accepted->tp->id, accepted->end->id());
        answer(verb, Result::okay());
      });
}

// Separates the wire values from the engine's own kinds. A value not listed gives no kind, which
// send_data_verb() answers as a bad send type before the conversation is touched.
std::optional<SendKind> send_kind(std::uint8_t send_type) {
  switch (send_type) {
    case send_data::kBufferData: return SendKind::kBuffer;
    case send_data::kSendAndFlush: return SendKind::kFlush;
    case send_data::kSendAndConfirm: return SendKind::kConfirm;
    case send_data::kSendAndPrepToReceive: return SendKind::kPrepareToReceiveSync;
    case send_data::kSendAndPrepToReceiveFlush: return SendKind::kPrepareToReceiveFlush;
    case send_data::kSendAndDeallocFlush: return SendKind::kDeallocateFlush;
    case send_data::kSendAndDeallocSync: return SendKind::kDeallocateSync;
    case send_data::kSendAndDeallocAbend: return SendKind::kDeallocateAbend;
    default: return std::nullopt;
  }
}

// True when verb and conversation are both mapped or both basic. Comparing the two tests for
// equality refuses a basic verb on a mapped conversation as well as the reverse.
bool form_matches(const VerbPtr& verb, const ConversationEnd& end) {
  return (*verb->at(vcb::kOpext) == vcb::kOpextMapped) ==
         (end.type() == ConversationType::kMapped);
}

void send_data_verb(NodeEngine& engine, const VerbPtr& verb) {
  auto target = find_target(engine, verb, true);
  if (!target) return;
  const auto kind = send_kind(*verb->at(send_data::kSendType));
  if (!kind) return answer(verb, rc::kParameterCheck, rc::kBadSendType);
  if (!form_matches(verb, *target->end)) return answer(verb, rc::kParameterCheck, rc::kBadField);
  // The data brought must be exactly as long as the block declares: a block that says 100 with 80
  // bytes attached is refused, and nothing of it is sent.
  if (verb->data_in.size() != get_host16(verb->at(send_data::kDataLength))) {
    return answer(verb, rc::kParameterCheck, rc::kBadField);
  }
  ConversationEnd* end = target->end;
  // The callback keeps the plain end pointer, so the end must stay alive until the operation
  // completes. after_verb() is what releases it, once the answer is out.
  auto done = [&engine, end, verb](Result result) {
    after_verb(engine, end, verb, send_data::kRtsReceived, result);
  };
  if (verb->behind) {
    // The program was told this send completed. An error from the partner that came before it
    // is left for the program's next verb, as if it had come just after this send, whose data
    // the error would have purged.
    if (end->error_pending()) {
      // Answers without after_verb(), so the partner's request to send is not taken and the reply
      // does not allow another send behind. The pending error must stay on the end for the next
      // verb to report.
      end->send_behind_after_error(*kind);
      return answer(verb, Result::okay());
    }
    return end->send_behind(std::move(verb->data_in), *kind, std::move(done));
  }
  end->send_data(std::move(verb->data_in), *kind, std::move(done));
}

// Folds data and status into one value: the data kind sets the base and the status is ORed onto
// it. A complete record that brings permission to send gives kDataComplete | kSend; a status
// without data gives its own bits alone, and nothing at all gives 0.
std::uint16_t what_received(const ReceiveResult& out) {
  std::uint16_t value = 0;
  switch (out.data_kind) {
    case DataKind::kNone: break;
    case DataKind::kComplete: value = wr::kDataComplete; break;
    case DataKind::kIncomplete: value = wr::kDataIncomplete; break;
    case DataKind::kBuffer: value = wr::kData; break;
  }
  switch (out.status) {
    case StatusKind::kNone: break;
    case StatusKind::kSend: value |= wr::kSend; break;
    case StatusKind::kConfirm: value |= wr::kConfirm; break;
    case StatusKind::kConfirmSend: value |= wr::kConfirmSend; break;
    case StatusKind::kConfirmDealloc: value |= wr::kConfirmDeallocate; break;
  }
  return value;
}

// Receives in one of two ways. If records sent ahead have not all been taken, the reply only tells
// the program's side to use them; otherwise the engine performs the receive, which may wait for
// the partner.
void receive_and_wait(NodeEngine& engine, const VerbPtr& verb) {
  auto target = find_target(engine, verb, true);
  if (!target) return;
  if (!form_matches(verb, *target->end)) return answer(verb, rc::kParameterCheck, rc::kBadField);
  const auto ref = ahead_ref(verb->at(kTpIdField), get_host32(verb->at(kConvIdField)));
  // If the node has sent 3 records ahead and the program had taken 2 when it issued this verb, the
  // third is still on its way. Receiving from the end now could give the program a later record
  // before that one. The block's what_received and length fields are not filled in for this
  // answer.
  if (verb->ahead_taken != verb->ahead->sent(verb->session, ref)) {
    // Records sent ahead are on their way to the program: they answer this receive.
    verb->flags |= wire::kReplyTakeAhead;
    return answer(verb, Result::okay());
  }
  ReceiveRequest request;
  // The smaller limit wins: a program asking for 32,000 bytes through a caller with room for 4,096
  // gets at most 4,096 in this receive.
  request.max_length = std::min<std::size_t>(get_host16(verb->at(receive_and_wait::kMaxLength)),
                                             verb->out_capacity);
  request.fill_by_record = *verb->at(receive_and_wait::kFill) == receive_and_wait::kFillLl;
  request.status_with_data = *verb->at(receive_and_wait::kStatusWithData) != 0;
  ConversationEnd* end = target->end;
  // Does the work of after_verb() by hand, because the reply also carries data and the request to
  // send arrives inside the result instead of being taken from the end.
  end->receive(request, [&engine, end, verb](ReceiveResult out) {
    put_be16(verb->at(receive_and_wait::kWhatReceived), what_received(out));
    // The cast to 16 bits loses nothing as long as receive() keeps to max_length, which itself
    // came from a 16-bit field.
    put_host16(verb->at(receive_and_wait::kDataLength), static_cast<std::uint16_t>(out.data.size()));
    *verb->at(receive_and_wait::kRtsReceived) = out.request_to_send ? 1 : 0;
    tell_send_behind(*end, verb);  // the permission to send came with what was received
    const std::uint32_t id = end->id();
    answer(verb, out.result, std::move(out.data));
    engine.release_if_over(id);
  });
}

// Shared by the conversation verbs that carry no data. They differ only in the engine call and in
// where a request to send is reported, and each completes through after_verb().
void simple_end_verb(NodeEngine& engine, const VerbPtr& verb, std::uint16_t opcode) {
  auto target = find_target(engine, verb, true);
  if (!target) return;
  ConversationEnd* end = target->end;
  auto done = [&engine, end, verb, opcode](Result result) {
    // Only CONFIRM and SEND_ERROR report a request to send here. For the others the offset is 0,
    // which makes after_verb() leave a pending request for a later verb.
    const std::size_t rts = opcode == op::kConfirm     ? confirm::kRtsReceived
                            : opcode == op::kSendError ? send_error::kRtsReceived
                                                       : 0;
    after_verb(engine, end, verb, rts, result);
  };
  switch (opcode) {
    case op::kConfirm: return end->confirm(done);
    case op::kConfirmed: return end->confirmed(done);
    case op::kFlush: return end->flush(done);
    case op::kRequestToSend: return end->request_to_send(done);
    case op::kSendError: return end->send_error(true, done);
    case op::kPrepareToReceive: {
      // After the upper bound only the two known types remain, so a type that is not kSyncLevel
      // means flush.
      const std::uint8_t type = *verb->at(prepare_to_receive::kPtrType);
      if (type > prepare_to_receive::kFlush) return answer(verb, rc::kParameterCheck, rc::kBadField);
      return end->prepare_to_receive(type == prepare_to_receive::kSyncLevel, done);
    }
    case op::kDeallocate: {
      DeallocateKind kind;
      // Each listed case sets kind and the default returns, so deallocate() is never reached with
      // kind unset. An unknown type leaves the conversation as it was.
      switch (*verb->at(deallocate::kDeallocType)) {
        case deallocate::kSyncLevel: kind = DeallocateKind::kSyncLevel; break;
        case deallocate::kFlush: kind = DeallocateKind::kFlush; break;
        case deallocate::kAbend: kind = DeallocateKind::kAbend; break;
        case deallocate::kLocal: kind = DeallocateKind::kLocal; break;
        default: return answer(verb, rc::kParameterCheck, rc::kBadField);
      }
      return end->deallocate(kind, done);
    }
    default: return answer(verb, rc::kNotSupported, 0);
  }
}

void get_attributes(NodeEngine& engine, const VerbPtr& verb) {
  auto target = find_target(engine, verb, true);
  if (!target) return;
  // The conversation state goes to the program as the enumerator's own number, so renumbering
  // EndState would change what programs read. Nothing here waits or alters the conversation.
  const ConversationEnd& end = *target->end;
  *verb->at(get_attributes::kSyncLevel) = end.sync_level() == SyncLevel::kConfirm ? 1 : 0;
  *verb->at(get_attributes::kConversationType) = end.type() == ConversationType::kMapped ? 1 : 0;
  *verb->at(get_attributes::kConversationState) = static_cast<std::uint8_t>(end.state());
  write_ascii_field(verb->at(get_attributes::kLuAlias), 8, target->tp->lu_alias);
  answer(verb, Result::okay());
}

void log_message_verb(NodeEngine&, const VerbPtr& verb) {
  LogEntry entry;
  entry.time = static_cast<std::int64_t>(std::time(nullptr));
  // This block's numeric fields are read low byte first, unlike the opcode and return codes in the
  // header, which are big-endian.
  entry.message_number = get_le16(verb->at(log_message::kMessageNumber));
  entry.origin = read_ascii_field(verb->at(log_message::kOrigin), log_message::kOriginWidth);
  entry.message_file = read_ascii_field(verb->at(log_message::kMessageFile),
                                        log_message::kMessageFileWidth);
  entry.action = *verb->at(log_message::kAction);
  entry.inserts = std::move(verb->data_in);
  // The check uses entry.inserts because the bytes have already been moved out of data_in. A
  // mismatch is refused before anything reaches the store.
  if (get_le16(verb->at(log_message::kInsertLength)) != entry.inserts.size()) {
    return answer(verb, rc::kParameterCheck, rc::kBadField);
  }
  // A log entry that the store could not append is reported to the program and not dropped
  // silently.
  if (!verb->store->append_log(entry)) return answer(verb, rc::kUnsuccessful, 0);
  answer(verb, Result::okay());
}

// The callback holds the verb, so the block passed to perform() stays alive even if the operation
// finishes after this function has returned.
void management_verb(NodeEngine&, const VerbPtr& verb) {
  verb->management->perform(get_be16(verb->at(vcb::kOpcode)), verb->block,
                            [verb](std::uint16_t primary, std::uint32_t secondary) {
                              answer(verb, primary, secondary);
                            });
}

void display_for(NodeEngine& engine, const VerbPtr& verb, bool second_verb) {
  // Two tests are needed: the pointer may be null, and the function it points to may be empty when
  // no source was set. The fallback gathers the state from the engine's network and node
  // configuration.
  const display::DisplayState state =
      verb->display != nullptr && *verb->display
          ? (*verb->display)()
          : display::gather_display_state(engine.network(), engine.node(), {});
  DisplayAnswer out = perform_display(verb->block, verb->out_capacity, second_verb, state);
  answer(verb, out.primary, out.secondary, std::move(out.data));
}

void display_verb(NodeEngine& engine, const VerbPtr& verb) { display_for(engine, verb, false); }
void second_display_verb(NodeEngine& engine, const VerbPtr& verb) {
  display_for(engine, verb, true);
}

// The verbs this node performs, one handler each; a verb of the catalogue without one stops the
// build (below), but for a verb performed in the program's process, which the node refuses.
// Adding a verb to the node is adding its line here.
using Perform = void (*)(NodeEngine&, const VerbPtr&);
// A verb with no line below keeps this null. The lines must stand above the static_assert and the
// dispatch, because C++ requires a specialization to be declared before the first use that would
// instantiate the template.
template <catalogue::VerbId>
constexpr Perform kPerform = nullptr;

// Gives simple_end_verb() the Perform signature by reading the opcode back from the block, so one
// function can serve seven verbs.
void end_verb(NodeEngine& engine, const VerbPtr& verb) {
  simple_end_verb(engine, verb, get_be16(verb->at(vcb::kOpcode)));
}

template <> constexpr Perform kPerform<catalogue::VerbId::kTpStarted> = tp_started;
template <> constexpr Perform kPerform<catalogue::VerbId::kTpEnded> = tp_ended;
template <> constexpr Perform kPerform<catalogue::VerbId::kAllocate> = allocate_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kReceiveAllocate> = receive_allocate;
template <> constexpr Perform kPerform<catalogue::VerbId::kSendData> = send_data_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kReceiveAndWait> = receive_and_wait;
template <> constexpr Perform kPerform<catalogue::VerbId::kConfirm> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kConfirmed> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kDeallocate> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kFlush> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kPrepareToReceive> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kRequestToSend> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kSendError> = end_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kGetAttributes> = get_attributes;
template <> constexpr Perform kPerform<catalogue::VerbId::kLogMessage> = log_message_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kStopAm> = management_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kCnos> = management_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kDeactivateSession> = management_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kDeactivateLogicalLink> = management_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kConnectPhysicalLink> = management_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kDisconnectPhysicalLink> = management_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kDisplay> = display_verb;
template <> constexpr Perform kPerform<catalogue::VerbId::kSecondDisplay> = second_display_verb;

// The != between two conditions works as an exclusive or: a verb passes if it has a handler or is
// performed in the program's process, but not both and not neither.
#define TAVRIN_CHECK_VERB_HANDLER(Id, ...)                                                       \
  static_assert((kPerform<catalogue::VerbId::Id> != nullptr) !=                                  \
                    (catalogue::verb(catalogue::VerbId::Id).kind ==                              \
                     catalogue::VerbKind::kInProcess),                                           \
                #Id ": a verb the node sees needs its kPerform line in verb_handler.cpp, and a "  \
                    "verb performed in the program's process none");
TAVRIN_VERBS(TAVRIN_CHECK_VERB_HANDLER)
#undef TAVRIN_CHECK_VERB_HANDLER

void perform(NodeEngine& engine, const VerbPtr& verb, Perform handler) {
  // In-process verbs have no handler, yet the dispatch switch is generated for them too, so the
  // null must be caught here. handle() normally refuses such verbs earlier.
  if (handler == nullptr) return answer(verb, rc::kNotSupported, 0);
  handler(engine, verb);
}

}  // namespace

namespace {

// The verbs that read or change what the whole node shares: performed on its first loop.
bool of_the_whole_node(const wire::VerbRequest& request) {
  // A block too short to hold an opcode is not forwarded; handle() then answers it on this loop as
  // a bad block length.
  if (request.block.size() < vcb::kHeaderSize) return false;
  switch (get_be16(request.block.data() + vcb::kOpcode)) {
    case op::kLogMessage:
    case op::kStopAm:
    case op::kCnos:
    case op::kDeactivateSession:
    case op::kDeactivateLogicalLink:
    case op::kConnectPhysicalLink:
    case op::kDisconnectPhysicalLink:
    case op::kDisplay:
    case op::kSecondDisplay:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The order of the steps matters. A verb of the whole node is forwarded untouched, before it can
// be traced or meet a fault here. The checks on length, opcode and entry come next, then faults,
// then gates, and a handler runs only when none of them has answered.
void VerbHandler::handle(std::uint64_t session, wire::VerbRequest request, Reply reply) {
  if (forward_ && of_the_whole_node(request)) {
    return forward_(session, std::move(request), std::move(reply));
  }
  if (tracer_ != nullptr && !tracer_->empty() && tracer_->follows(session)) {
    // Wraps the reply before any check, so a traced program's refused verbs pass through the
    // wrapper too. It must also come before the moves below, which empty the request.
    reply = traced_verb(*tracer_, engine_, session, request, std::move(reply));
  }
  auto verb = std::make_shared<Verb>();
  verb->session = session;
  verb->block = std::move(request.block);
  verb->data_in = std::move(request.data_in);
  verb->out_capacity = request.out_capacity;
  verb->reply = std::move(reply);
  // The verb points at members of this handler, so the handler must outlive the verbs still
  // waiting for an answer.
  verb->store = &store_;
  verb->management = &management_;
  verb->display = &display_;
  verb->behind = request.behind;
  verb->faults = &faults_;
  verb->tracer = tracer_;
  verb->engine = &engine_;
  verb->ahead = &ahead_;
  verb->ahead_taken = request.ahead_taken;

  // The block is grown to header size so that answer() has room for the return codes. The reply is
  // then longer than what the program sent.
  if (verb->block.size() < vcb::kHeaderSize) {
    verb->block.resize(vcb::kHeaderSize);
    return answer(verb, rc::kParameterCheck, rc::kBadBlockLength);
  }
  const std::uint16_t opcode = get_be16(verb->at(vcb::kOpcode));
  const catalogue::Verb* row = catalogue::find_verb(opcode);
  // The null test must come first, since the other two read the row. An unknown opcode, an entry
  // that does not take the verb and an in-process verb all get the same answer.
  if (row == nullptr || !catalogue::takes_entry(*row, request.entry) ||
      row->kind == catalogue::VerbKind::kInProcess) {
    return answer(verb, rc::kNotSupported, 0);
  }
  // The handlers read and write at fixed offsets without checking, so this comparison is what
  // keeps them inside the block. A min_size set too low in the catalogue would break that.
  if (verb->block.size() < row->min_size) {
    return answer(verb, rc::kParameterCheck, rc::kBadBlockLength);
  }

  // A session the engine does not know gives an empty program name; the verb still goes on.
  const SessionInfo* info = engine_.session(session);
  const std::string program = info != nullptr ? info->program : std::string();
  verb->program = program;
  // Faults are taken after the checks, so a malformed verb does not meet one. The handler does not
  // run: the program sees the injected codes while the conversation stays unchanged. Sense data is
  // written for ALLOCATE alone, at an offset that belongs to its block.
  if (auto fault = faults_.take(false, opcode, program)) {
    log_info("injected fault answers verb " + std::to_string(opcode) + " of " + program);
    if (opcode == op::kAllocate) put_be32(verb->at(allocate::kSenseData), fault->sense);
    return answer(verb, fault->primary_rc, fault->secondary_rc);
  }

  // A verb that starts work of a stopped service is answered as by a node that is not started.
  if (gates_ != nullptr && !gates_->open(row->gate)) {
    // The code depends on the entry the verb came through. An injected fault has already had its
    // turn, so it answers even when the service is stopped.
    return answer(verb, request.entry == wire::Entry::kAppc ? rc::kNotLoaded : rc::kNotStarted, 0);
  }

  // The cases are generated from the catalogue's verb list, each bound to its handler at build
  // time. Two verbs with the same opcode would fail to compile as duplicate cases.
  switch (opcode) {
#define TAVRIN_DISPATCH_VERB(Id, ...) \
  case op::Id: return perform(engine_, verb, kPerform<catalogue::VerbId::Id>);
    TAVRIN_VERBS(TAVRIN_DISPATCH_VERB)
#undef TAVRIN_DISPATCH_VERB
    default: return answer(verb, rc::kNotSupported, 0);
  }
}

// Makes the same choice of source as display_for(), so a caller gets the state the display verbs
// would use. Keep the two alike when changing either.
display::DisplayState VerbHandler::display_state() const {
  if (display_) return display_();
  return display::gather_display_state(engine_.network(), engine_.node(), {});
}

}  // namespace tavrin::node
