// The one catalogue of the service's interface: every verb the three entries take (its opcode,
// the entries that take it, its kind, the component service that gates it, the smallest block
// that holds its fields, and the data areas its far pointers name) and every CPI-C call (its
// parameter list, its kind, its gate, and the names and limits of its parameters). Each list is
// written once, here, as an X-macro, and every place that needs it expands it: the opcodes
// (tavrin/opcodes.h), the declarations of both call forms (tavrin/cpic/direct.h and
// by_reference.h), the local protocol's call numbers and names (wire/cpic_calls.h), the client's
// and the fake's functions of both call forms, the fake's verb and call tables, the node's verb
// and call dispatch and its gates, the conversation rules' set and extract calls, the entries'
// and the node's conversation verbs, and the C headers of the SDK (sdk/make_c_headers.cpp).
//
// Adding a verb: one row in TAVRIN_VERBS (and a header under tavrin/blocks/ for its layout, and
// its C block in sdk/make_c_headers.cpp), and its handler in the node (kPerform in
// node/server/verb_handler.cpp); a verb without one stops the build there.
// Adding a CPI-C call: one row at the end of TAVRIN_CPIC_CALLS, and its handler in the node: a
// call of kind kCharacteristic is performed by the conversation rules (its case in
// cpic_rules/conversation_rules.cpp), any other by its perform<> line in
// node/server/call_handler.cpp; a call without one stops the build there.
//
// This header holds no behaviour: what a verb or call does is the node's, what is recorded of it
// is the fake's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/cnos.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/deactivate_logical_link.h"
#include "tavrin/blocks/deactivate_session.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/log_message.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/stop_am.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/forms.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"

namespace tavrin::catalogue {

// ---------------------------------------------------------------------------------------------
// Verbs

// No verb block is longer: the entries pass, record and answer at most this much of a segment.
inline constexpr std::size_t kMaxBlockSize = 512;

// The three verb entries, numbered as the local protocol carries them.
enum class VerbEntry : std::uint8_t { kAppc = 1, kAcssvc = 2, kAcsmgt = 3 };
inline constexpr std::uint8_t kOnAppc = 1u << 1;
inline constexpr std::uint8_t kOnAcssvc = 1u << 2;
inline constexpr std::uint8_t kOnAcsmgt = 1u << 3;

// What a verb is, for the parts that treat a kind of verbs alike.
enum class VerbKind : std::uint8_t {
  // Acts on a conversation under way, named by the tp_id and conv_id where SEND_DATA has them,
  // and may change its state: the entries and the node keep the records sent ahead and the sends
  // written behind of that conversation.
  kConversation,
  // A program's other APPC verbs: starting and ending it and its conversations, asking of one.
  kProgram,
  // The node operator's: DISPLAY and the verbs that change the node's sessions and links.
  kOperator,
  // A common service the node performs.
  kService,
  // Performed in the program's process: the node never sees it.
  kInProcess,
};

// The component service that, stopped, refuses a verb or call because it starts new work of that
// service (as a node that is not started would answer); kNone: taken whatever is stopped.
enum class Gate : std::uint8_t { kNone, kAppc, kCpic, kMsglog, kSideInfo };

enum class LengthKind : std::uint8_t { kHost16, kLe16, kHost32 };
inline constexpr std::size_t kNoField = std::numeric_limits<std::size_t>::max();

// An area of the program's storage that a far pointer in the block names, with the field that
// gives its length; placed, when set, is the 2-byte host-order field the answer sets to the bytes
// it placed in the area.
struct DataArea {
  bool present = false;
  std::size_t pointer = 0;
  std::size_t length = 0;
  LengthKind kind = LengthKind::kHost16;
  std::size_t placed = kNoField;
};

inline constexpr DataArea kNoArea{};
constexpr DataArea area(std::size_t pointer, std::size_t length, LengthKind kind,
                        std::size_t placed = kNoField) {
  return DataArea{true, pointer, length, kind, placed};
}

// X(Id, name, opcode, entries, kind, gate, smallest block, area sent, area received)
//   Id        the opcode's constant in tavrin::op (tavrin/opcodes.h)
//   kind      VerbKind, gate Gate (without their k)
//   sent      data the program gives with the verb, which the service reads
//   received  the area the service's answer fills
// A smallest block of the header alone leaves every other field to the node's check.
#define TAVRIN_VERBS(X)                                                                          \
  /* Conversation verbs (entry APPC). */                                                         \
  X(kAllocate, "ALLOCATE", 0x0100, kOnAppc, Program, Appc,                                       \
    allocate::kFqPartnerLuName + allocate::kFqPartnerLuNameWidth, kNoArea, kNoArea)              \
  X(kConfirm, "CONFIRM", 0x0300, kOnAppc, Conversation, None, confirm::kSize, kNoArea, kNoArea)  \
  X(kConfirmed, "CONFIRMED", 0x0400, kOnAppc, Conversation, None, confirmed::kSize, kNoArea,     \
    kNoArea)                                                                                     \
  X(kDeallocate, "DEALLOCATE", 0x0500, kOnAppc, Conversation, None, deallocate::kDeallocType + 1, \
    kNoArea, kNoArea)                                                                            \
  X(kFlush, "FLUSH", 0x0600, kOnAppc, Conversation, None, flush::kSize, kNoArea, kNoArea)        \
  X(kGetAttributes, "GET_ATTRIBUTES", 0x0700, kOnAppc, Program, None, get_attributes::kSize,     \
    kNoArea, kNoArea)                                                                            \
  X(kPrepareToReceive, "PREPARE_TO_RECEIVE", 0x0A00, kOnAppc, Conversation, None,                \
    prepare_to_receive::kSize, kNoArea, kNoArea)                                                 \
  X(kReceiveAndWait, "RECEIVE_AND_WAIT", 0x0B00, kOnAppc, Conversation, None,                    \
    receive_and_wait::kDataPointer + zolvane::kFarPtrWidth, kNoArea,                             \
    area(receive_and_wait::kDataPointer, receive_and_wait::kMaxLength, LengthKind::kHost16,      \
         receive_and_wait::kDataLength))                                                         \
  X(kRequestToSend, "REQUEST_TO_SEND", 0x0E00, kOnAppc, Conversation, None,                      \
    request_to_send::kSize, kNoArea, kNoArea)                                                    \
  X(kSendData, "SEND_DATA", 0x0F00, kOnAppc, Conversation, None, send_data::kSendType + 1,       \
    area(send_data::kDataPointer, send_data::kDataLength, LengthKind::kHost16), kNoArea)         \
  X(kSendError, "SEND_ERROR", 0x1000, kOnAppc, Conversation, None, send_error::kErrorType + 1,   \
    kNoArea, kNoArea)                                                                            \
  X(kTpEnded, "TP_ENDED", 0x1300, kOnAppc, Program, None,                                        \
    tp_ended::kSize - 1 /* the type byte may be left */, kNoArea, kNoArea)                       \
  X(kTpStarted, "TP_STARTED", 0x1400, kOnAppc, Program, Appc, tp_started::kSize, kNoArea,        \
    kNoArea)                                                                                     \
  X(kReceiveAllocate, "RECEIVE_ALLOCATE", 0x1600, kOnAppc, Program, Appc,                        \
    receive_allocate::kFqPartnerLuName + receive_allocate::kFqPartnerLuNameWidth, kNoArea,       \
    kNoArea)                                                                                     \
  /* Node-operator verbs (entry APPC; DISPLAY also on ACSMGT). */                                \
  X(kCnos, "CNOS", 0x1500, kOnAppc, Operator, None, cnos::kSize, kNoArea, kNoArea)               \
  X(kDisplay, "DISPLAY", 0x1B00, kOnAppc | kOnAcsmgt, Operator, None,                            \
    display::kBufferPointer + zolvane::kFarPtrWidth, kNoArea,                                    \
    area(display::kBufferPointer, display::kBufferLength, LengthKind::kHost32))                  \
  X(kStopAm, "STOP_AM", 0x2900, kOnAppc, Operator, None, stop_am::kSize, kNoArea, kNoArea)       \
  X(kDeactivateLogicalLink, "DEACTIVATE_LOGICAL_LINK", 0x2C00, kOnAppc, Operator, None,          \
    deactivate_logical_link::kSize, kNoArea, kNoArea)                                            \
  X(kDeactivateSession, "DEACTIVATE_SESSION", 0x2E00, kOnAppc, Operator, None,                   \
    deactivate_session::kSize, kNoArea, kNoArea)                                                 \
  X(kSecondDisplay, "SECOND_DISPLAY", 0x3C00, kOnAppc, Operator, None,                           \
    second_display::kBufferPointer + zolvane::kFarPtrWidth, kNoArea,                             \
    area(second_display::kBufferPointer, second_display::kBufferLength, LengthKind::kHost32))    \
  /* Physical-link verbs (entry ACSMGT). */                                                      \
  X(kConnectPhysicalLink, "CONNECT_PHYSICAL_LINK", 0x4600, kOnAcsmgt, Operator, None,            \
    connect_physical_link::kSize, kNoArea, kNoArea)                                              \
  X(kDisconnectPhysicalLink, "DISCONNECT_PHYSICAL_LINK", 0x4700, kOnAcsmgt, Operator, None,      \
    disconnect_physical_link::kSize, kNoArea, kNoArea)                                           \
  /* Common services (entry ACSSVC). */                                                          \
  X(kConvert, "CONVERT", 0x1A00, kOnAcssvc, InProcess, None, convert::kSize,                     \
    area(convert::kSource, convert::kLength, LengthKind::kHost16),                               \
    area(convert::kTarget, convert::kLength, LengthKind::kHost16))                               \
  X(kLogMessage, "LOG_MESSAGE", 0x1F00, kOnAcssvc, Service, Msglog, log_message::kSize,          \
    area(log_message::kInsertPointer, log_message::kInsertLength, LengthKind::kLe16), kNoArea)

struct Verb {
  std::uint16_t opcode;
  std::string_view name;
  std::uint8_t entries;
  VerbKind kind;
  Gate gate;
  std::size_t min_size;
  DataArea sent;
  DataArea received;
};

// One enumerator per verb, in catalogue order (kAllocate, ..., kLogMessage).
enum class VerbId : std::uint16_t {
#define TAVRIN_VERB_ID(Id, ...) Id,
  TAVRIN_VERBS(TAVRIN_VERB_ID)
#undef TAVRIN_VERB_ID
};

inline constexpr Verb kVerbs[] = {
#define TAVRIN_VERB_ROW(Id, name, opcode, entries, kind, gate, min_size, sent, received) \
  Verb{opcode, name, entries, VerbKind::k##kind, Gate::k##gate, min_size, sent, received},
    TAVRIN_VERBS(TAVRIN_VERB_ROW)
#undef TAVRIN_VERB_ROW
};

constexpr const Verb& verb(VerbId id) { return kVerbs[static_cast<std::size_t>(id)]; }

// The verb of an opcode, or nullptr for an opcode the service does not know.
constexpr const Verb* find_verb(std::uint16_t opcode) {
  for (const Verb& v : kVerbs) {
    if (v.opcode == opcode) return &v;
  }
  return nullptr;
}

constexpr bool takes_entry(const Verb& v, VerbEntry entry) {
  return (v.entries & (1u << static_cast<unsigned>(entry))) != 0;
}

// The end of an area's fields in the block: a block shorter than this cannot hold them.
constexpr std::size_t area_end(const DataArea& a) {
  if (!a.present) return 0;
  const std::size_t width = a.kind == LengthKind::kHost32 ? 4 : 2;
  const std::size_t pointer_end = a.pointer + zolvane::kFarPtrWidth;
  const std::size_t length_end = a.length + width;
  const std::size_t placed_end = a.placed == kNoField ? 0 : a.placed + 2;
  std::size_t end = pointer_end > length_end ? pointer_end : length_end;
  return end > placed_end ? end : placed_end;
}

// The length the block gives an area; the caller has checked the block against area_end.
inline std::size_t area_length(const std::uint8_t* block, const DataArea& a) {
  if (!a.present) return 0;
  switch (a.kind) {
    case LengthKind::kHost16: return get_host16(block + a.length);
    case LengthKind::kLe16: return get_le16(block + a.length);
    case LengthKind::kHost32: return get_host32(block + a.length);
  }
  return 0;
}

// Every smallest block holds the verb's data areas, so an area is read only inside a block
// whose size was checked against the verb.
constexpr bool blocks_hold_their_areas() {
  for (const Verb& v : kVerbs) {
    if (v.min_size < vcb::kHeaderSize || v.min_size > kMaxBlockSize) return false;
    if (area_end(v.sent) > v.min_size || area_end(v.received) > v.min_size) return false;
  }
  return true;
}
static_assert(blocks_hold_their_areas());

// ---------------------------------------------------------------------------------------------
// CPI-C calls

// The most a name or text parameter, or the buffer of CMSEND and CMRCV, may hold.
inline constexpr std::size_t kMaxBufferLength = 32767;
inline constexpr std::size_t kMaxLuNameLength = 17;
inline constexpr std::size_t kMaxModeNameLength = 8;
inline constexpr std::size_t kMaxTpNameLength = 64;
inline constexpr std::size_t kMaxLogDataLength = 512;
inline constexpr std::size_t kMaxSecurityUserIdLength = 10;
inline constexpr std::size_t kMaxSecurityPasswordLength = 10;

// The parameter lists the calls have, each once, in terms of a form's integer
// (tavrin/cpic/forms.h); return_code is always last. TAVRIN_CPIC_PARAMS_<Shape>(Int) is the list,
// TAVRIN_CPIC_ARGS_<Shape> its names, for a function that passes its parameters on.
#define TAVRIN_CPIC_SHAPES(X)                                                                    \
  X(Init) X(Accept) X(Plain) X(Rts) X(Send) X(Receive) X(SetInt) X(SetText) X(ExtractInt)        \
  X(ExtractText) X(SetSideInfo) X(ExtractSideInfo) X(DeleteSideInfo)

#define TAVRIN_CPIC_PARAMS_Init(Int) \
  unsigned char *conversation_ID, const unsigned char *sym_dest_name, Int *return_code
#define TAVRIN_CPIC_ARGS_Init conversation_ID, sym_dest_name, return_code
#define TAVRIN_CPIC_PARAMS_Accept(Int) unsigned char *conversation_ID, Int *return_code
#define TAVRIN_CPIC_ARGS_Accept conversation_ID, return_code
#define TAVRIN_CPIC_PARAMS_Plain(Int) const unsigned char *conversation_ID, Int *return_code
#define TAVRIN_CPIC_ARGS_Plain conversation_ID, return_code
#define TAVRIN_CPIC_PARAMS_Rts(Int) \
  const unsigned char *conversation_ID, Int *request_to_send_received, Int *return_code
#define TAVRIN_CPIC_ARGS_Rts conversation_ID, request_to_send_received, return_code
#define TAVRIN_CPIC_PARAMS_Send(Int)                                                   \
  const unsigned char *conversation_ID, const unsigned char *buffer, const Int *send_length, \
      Int *request_to_send_received, Int *return_code
#define TAVRIN_CPIC_ARGS_Send \
  conversation_ID, buffer, send_length, request_to_send_received, return_code
#define TAVRIN_CPIC_PARAMS_Receive(Int)                                                     \
  const unsigned char *conversation_ID, unsigned char *buffer, const Int *requested_length, \
      Int *data_received, Int *received_length, Int *status_received,                       \
      Int *request_to_send_received, Int *return_code
#define TAVRIN_CPIC_ARGS_Receive                                                       \
  conversation_ID, buffer, requested_length, data_received, received_length, status_received, \
      request_to_send_received, return_code
#define TAVRIN_CPIC_PARAMS_SetInt(Int) \
  const unsigned char *conversation_ID, const Int *value, Int *return_code
#define TAVRIN_CPIC_ARGS_SetInt conversation_ID, value, return_code
#define TAVRIN_CPIC_PARAMS_SetText(Int)                                                  \
  const unsigned char *conversation_ID, const unsigned char *text, const Int *text_length, \
      Int *return_code
#define TAVRIN_CPIC_ARGS_SetText conversation_ID, text, text_length, return_code
#define TAVRIN_CPIC_PARAMS_ExtractInt(Int) \
  const unsigned char *conversation_ID, Int *value, Int *return_code
#define TAVRIN_CPIC_ARGS_ExtractInt conversation_ID, value, return_code
#define TAVRIN_CPIC_PARAMS_ExtractText(Int) \
  const unsigned char *conversation_ID, unsigned char *text, Int *text_length, Int *return_code
#define TAVRIN_CPIC_ARGS_ExtractText conversation_ID, text, text_length, return_code
#define TAVRIN_CPIC_PARAMS_SetSideInfo(Int)                                    \
  const unsigned char *key, const unsigned char *side_info_entry,              \
      const Int *side_info_entry_length, Int *return_code
#define TAVRIN_CPIC_ARGS_SetSideInfo key, side_info_entry, side_info_entry_length, return_code
#define TAVRIN_CPIC_PARAMS_ExtractSideInfo(Int)                                           \
  const Int *entry_number, const unsigned char *sym_dest_name,                            \
      unsigned char *side_info_entry, Int *side_info_entry_length, Int *return_code
#define TAVRIN_CPIC_ARGS_ExtractSideInfo \
  entry_number, sym_dest_name, side_info_entry, side_info_entry_length, return_code
#define TAVRIN_CPIC_PARAMS_DeleteSideInfo(Int) \
  const unsigned char *key, const unsigned char *sym_dest_name, Int *return_code
#define TAVRIN_CPIC_ARGS_DeleteSideInfo key, sym_dest_name, return_code

// X(NAME, Shape, kind, gate, parameter, length parameter, longest)
//   Shape                        the parameter list, TAVRIN_CPIC_PARAMS_<Shape>
//   kind, gate                   CallKind and Gate (without their k)
//   parameter, length parameter  the names of a set or extract call's value and its length
//   longest                      the most bytes the call's text (a set or extract call) or buffer
//                                (CMSEND, CMRCV) may hold; 0: it has none
// A call's number on the local protocol is its place in this list, from 1: a new call goes at
// the end.
#define TAVRIN_CPIC_CALLS(X)                                                                       \
  X(CMINIT, Init, Conversation, Cpic, "", "", 0)                                                   \
  X(CMALLC, Plain, Conversation, None, "", "", 0)                                                  \
  X(CMACCP, Accept, Conversation, Cpic, "", "", 0)                                                 \
  X(CMSEND, Send, Conversation, None, "", "", kMaxBufferLength)                                    \
  X(CMRCV, Receive, Conversation, None, "", "", kMaxBufferLength)                                  \
  X(CMCFM, Rts, Conversation, None, "", "", 0)                                                     \
  X(CMCFMD, Plain, Conversation, None, "", "", 0)                                                  \
  X(CMDEAL, Plain, Conversation, None, "", "", 0)                                                  \
  X(CMFLUS, Plain, Conversation, None, "", "", 0)                                                  \
  X(CMPTR, Plain, Conversation, None, "", "", 0)                                                   \
  X(CMRTS, Plain, Conversation, None, "", "", 0)                                                   \
  X(CMSERR, Rts, Conversation, None, "", "", 0)                                                    \
  X(CMSCT, SetInt, Characteristic, None, "conversation_type", "", 0)                               \
  X(CMSSL, SetInt, Characteristic, None, "sync_level", "", 0)                                      \
  X(CMSRC, SetInt, Characteristic, None, "return_control", "", 0)                                  \
  X(CMSRT, SetInt, Characteristic, None, "receive_type", "", 0)                                    \
  X(CMSST, SetInt, Characteristic, None, "send_type", "", 0)                                       \
  X(CMSED, SetInt, Characteristic, None, "error_direction", "", 0)                                 \
  X(CMSDT, SetInt, Characteristic, None, "deallocate_type", "", 0)                                 \
  X(CMSPTR, SetInt, Characteristic, None, "prepare_to_receive_type", "", 0)                        \
  X(CMSPLN, SetText, Characteristic, None,                                                         \
    "partner_LU_name", "partner_LU_name_length", kMaxLuNameLength)                                 \
  X(CMSMN, SetText, Characteristic, None, "mode_name", "mode_name_length", kMaxModeNameLength)     \
  X(CMSTPN, SetText, Characteristic, None, "TP_name", "TP_name_length", kMaxTpNameLength)          \
  X(CMSLD, SetText, Characteristic, None, "log_data", "log_data_length", kMaxLogDataLength)        \
  X(CMECS, ExtractInt, Characteristic, None, "conversation_state", "", 0)                          \
  X(CMECT, ExtractInt, Characteristic, None, "conversation_type", "", 0)                           \
  X(CMESL, ExtractInt, Characteristic, None, "sync_level", "", 0)                                  \
  X(CMEMN, ExtractText, Characteristic, None, "mode_name", "mode_name_length", kMaxModeNameLength) \
  X(CMEPLN, ExtractText, Characteristic, None,                                                     \
    "partner_LU_name", "partner_LU_name_length", kMaxLuNameLength)                                 \
  X(XCMSSI, SetSideInfo, SideInfo, SideInfo, "", "", 0)                                            \
  X(XCMESI, ExtractSideInfo, SideInfo, SideInfo, "", "", 0)                                        \
  X(XCMDSI, DeleteSideInfo, SideInfo, SideInfo, "", "", 0)                                         \
  X(CMTRTS, Rts, Conversation, None, "", "", 0)                                                    \
  X(CMSF, SetInt, Characteristic, None, "fill", "", 0)                                             \
  X(CMETPN, ExtractText, Characteristic, None, "TP_name", "TP_name_length", kMaxTpNameLength)      \
  X(CMESUI, ExtractText, Characteristic, None,                                                     \
    "security_user_ID", "security_user_ID_length", kMaxSecurityUserIdLength)                       \
  X(CMSCST, SetInt, Characteristic, None, "conversation_security_type", "", 0)                     \
  X(CMSCSU, SetText, Characteristic, None,                                                         \
    "security_user_ID", "security_user_ID_length", kMaxSecurityUserIdLength)                       \
  X(CMSCSP, SetText, KeptByNode, None,                                                             \
    "security_password", "security_password_length", kMaxSecurityPasswordLength)

// What a call is, for the parts that treat a kind of calls alike.
enum class CallKind : std::uint8_t {
  // Performed by the node on a conversation, or to start one (CMINIT, CMACCP).
  kConversation,
  // Sets or extracts a characteristic of a conversation by the conversation rules
  // (cpic_rules/conversation_rules.h), as its shape says: SetInt, SetText, ExtractInt or
  // ExtractText. The node performs it by those rules; the entries answer it in the program's
  // process from their copy of the characteristics, where the node lets them.
  kCharacteristic,
  // A set call by the same rules whose value the node keeps and no answer gives back (the
  // password): the entries always pass it on, and the node has a handler of its own for it.
  kKeptByNode,
  // Side information: names no conversation.
  kSideInfo,
};

enum class CallShape : std::uint8_t {
#define TAVRIN_SHAPE_ID(Shape) k##Shape,
  TAVRIN_CPIC_SHAPES(TAVRIN_SHAPE_ID)
#undef TAVRIN_SHAPE_ID
};

// The function type of each shape in a form: Signatures<cpic_form::Direct>::Send is the type of
// cpic::direct::CMSEND.
template <class Form>
struct Signatures {
  using Int = typename Form::Int;
  using Result = typename Form::Result;
#define TAVRIN_SHAPE_SIGNATURE(Shape) using Shape = Result(TAVRIN_CPIC_PARAMS_##Shape(Int));
  TAVRIN_CPIC_SHAPES(TAVRIN_SHAPE_SIGNATURE)
#undef TAVRIN_SHAPE_SIGNATURE
};

// The calls numbered as the local protocol numbers them (kCMINIT = 1, ...).
enum class CpicCall : std::uint16_t {
  kNone = 0,
#define TAVRIN_CALL_ID(NAME, ...) k##NAME,
  TAVRIN_CPIC_CALLS(TAVRIN_CALL_ID)
#undef TAVRIN_CALL_ID
  kEnd,
  kLast = kEnd - 1,
};

struct Call {
  CpicCall code;
  std::string_view name;
  CallShape shape;
  CallKind kind;
  Gate gate;
  std::string_view parameter;
  std::string_view length_parameter;
  std::size_t longest;
};

inline constexpr Call kCalls[] = {
#define TAVRIN_CALL_ROW(NAME, Shape, kind, gate, parameter, length_parameter, longest)     \
  Call{CpicCall::k##NAME, #NAME, CallShape::k##Shape, CallKind::k##kind, Gate::k##gate, parameter, \
       length_parameter, longest},
    TAVRIN_CPIC_CALLS(TAVRIN_CALL_ROW)
#undef TAVRIN_CALL_ROW
};

// The row of a call of the list (not kNone, kEnd).
constexpr const Call& call(CpicCall code) { return kCalls[static_cast<std::size_t>(code) - 1]; }

// The row of a call number, or nullptr for a number outside the list.
constexpr const Call* find_call(std::uint16_t code) {
  if (code < 1 || code > static_cast<std::uint16_t>(CpicCall::kLast)) return nullptr;
  return &kCalls[code - 1];
}

// Every row is whole: a call of the conversation rules sets or extracts an integer or a text (a
// value the node keeps is only set); a set or extract call names its value, a text its length
// parameter; a call has a longest exactly when it has a text or a buffer.
constexpr bool calls_are_whole() {
  for (const Call& c : kCalls) {
    const bool sets = c.shape == CallShape::kSetInt || c.shape == CallShape::kSetText;
    const bool text = c.shape == CallShape::kSetText || c.shape == CallShape::kExtractText;
    const bool value = text || c.shape == CallShape::kSetInt || c.shape == CallShape::kExtractInt;
    const bool buffer = c.shape == CallShape::kSend || c.shape == CallShape::kReceive;
    if (c.kind == CallKind::kCharacteristic && !value) return false;
    if (c.kind == CallKind::kKeptByNode && !sets) return false;
    if (value == c.parameter.empty() || text == c.length_parameter.empty()) return false;
    if ((text || buffer) != (c.longest > 0)) return false;
  }
  return true;
}
static_assert(calls_are_whole());

}  // namespace tavrin::catalogue
