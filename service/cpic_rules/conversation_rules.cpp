/*
 * Applies the set and extract calls to a Characteristics value and carries that value as a block
 * of bytes. The setters check first and change a field only on the way to CM_OK, while may_follow
 * judges a whole new set of characteristics against the old one by the same ranges and the same
 * allocation rule. Nothing is kept between calls: the caller passes in the characteristics,
 * whether the conversation is allocated and, for extracts, its state. A rule changed in a setter
 * has to be changed in may_follow too, or a change made by calls and one made by a block get
 * different answers.
 */
#include "conversation_rules.h"

#include <algorithm>

#include "wire/codec.h"

namespace tavrin::cpic_rules {
namespace {

// The block of characteristics on the local socket: a format byte, the ten integers in the
// order of the struct, then the partner, mode, TP name and user ID as length-prefixed strings.
constexpr std::uint8_t kBlockFormat = 2;
// Used by both directions: encode cuts a text to this length and decode refuses a longer one.
constexpr std::size_t kMaxTextOnWire = 255;

bool in_range(CM_INT32 v, CM_INT32 low, CM_INT32 high) { return v >= low && v <= high; }

// Only the end is trimmed, so blanks inside or in front stay; a text of nothing but blanks and
// NULs becomes empty.
std::string trimmed(std::span<const std::uint8_t> text) {
  std::string out(text.begin(), text.end());
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

std::size_t longest(CpicCall call) { return catalogue::call(call).longest; }

using catalogue::CallShape;

// A call of these rules (its catalogue kind) with this parameter list.
bool by_rules(CpicCall call, CallShape shape) {
  // Kind and shape must both fit, so a call that merely takes an integer or a text is not answered
  // here unless the catalogue marks it as a characteristic or as kept by the node.
  const catalogue::Call& row = catalogue::call(call);
  return row.shape == shape && (row.kind == catalogue::CallKind::kCharacteristic ||
                                row.kind == catalogue::CallKind::kKeptByNode);
}

}  // namespace

bool is_set_value_call(CpicCall call) { return by_rules(call, CallShape::kSetInt); }

bool is_set_text_call(CpicCall call) { return by_rules(call, CallShape::kSetText); }

bool is_extract_call(CpicCall call) {
  return by_rules(call, CallShape::kExtractInt) || by_rules(call, CallShape::kExtractText);
}

bool is_kept_by_node(CpicCall call) {
  return catalogue::call(call).kind == catalogue::CallKind::kKeptByNode;
}

// Looks at the three types that can ask for a confirmation on their own; the "sync level" variants
// do not count, as they follow whatever level is set.
bool asks_confirmation(const Characteristics& c) {
  return c.send_type == CM_SEND_AND_CONFIRM || c.deallocate_type == CM_DEALLOCATE_CONFIRM ||
         c.prepare_to_receive_type == CM_PREP_TO_RECEIVE_CONFIRM;
}

CM_INT32 set_value(Characteristics& c, CpicCall call, CM_INT32 v, bool allocated) {
  // The level as it stands before this call. The send, deallocate and prepare-to-receive cases
  // need it before they accept a confirming type.
  const bool confirm = c.sync_level == CM_CONFIRM;
  switch (call) {
    case CpicCall::kCMSCT:
      // State comes before range here, so an allocated conversation gets the state check even for
      // a value that would be out of range. A break from any case leads to the parameter check
      // after the switch.
      if (allocated) return CM_PROGRAM_STATE_CHECK;
      if (!in_range(v, CM_BASIC_CONVERSATION, CM_MAPPED_CONVERSATION)) break;
      c.conversation_type = v;
      return CM_OK;
    case CpicCall::kCMSSL:
      if (allocated) return CM_PROGRAM_STATE_CHECK;
      if (!in_range(v, CM_NONE, CM_CONFIRM)) break;
      // The other half of the sync level rule: the level cannot drop to none while a type still
      // asks for confirmation. The program has to reset that type first.
      if (v == CM_NONE && asks_confirmation(c)) break;
      c.sync_level = v;
      return CM_OK;
    case CpicCall::kCMSRC:
      if (allocated) return CM_PROGRAM_STATE_CHECK;
      if (!in_range(v, CM_WHEN_SESSION_ALLOCATED, CM_IMMEDIATE)) break;
      c.return_control = v;
      return CM_OK;
    case CpicCall::kCMSRT:
      if (!in_range(v, CM_RECEIVE_AND_WAIT, CM_RECEIVE_IMMEDIATE)) break;
      c.receive_type = v;
      return CM_OK;
    case CpicCall::kCMSST:
      if (!in_range(v, CM_BUFFER_DATA, CM_SEND_AND_DEALLOCATE)) break;
      if (v == CM_SEND_AND_CONFIRM && !confirm) break;
      c.send_type = v;
      return CM_OK;
    case CpicCall::kCMSED:
      if (!in_range(v, CM_RECEIVE_ERROR, CM_SEND_ERROR)) break;
      c.error_direction = v;
      return CM_OK;
    case CpicCall::kCMSDT:
      if (!in_range(v, CM_DEALLOCATE_SYNC_LEVEL, CM_DEALLOCATE_ABEND)) break;
      if (v == CM_DEALLOCATE_CONFIRM && !confirm) break;
      c.deallocate_type = v;
      return CM_OK;
    case CpicCall::kCMSPTR:
      if (!in_range(v, CM_PREP_TO_RECEIVE_SYNC_LEVEL, CM_PREP_TO_RECEIVE_CONFIRM)) break;
      if (v == CM_PREP_TO_RECEIVE_CONFIRM && !confirm) break;
      c.prepare_to_receive_type = v;
      return CM_OK;
    case CpicCall::kCMSF:
      if (!in_range(v, CM_FILL_LL, CM_FILL_BUFFER)) break;
      // No allocation check here, so the fill may change at any time, but only while the
      // conversation type is basic; the default type is mapped.
      if (c.conversation_type != CM_BASIC_CONVERSATION) break;
      c.fill = v;
      return CM_OK;
    case CpicCall::kCMSCST:
      if (allocated) return CM_PROGRAM_STATE_CHECK;
      if (!in_range(v, CM_SECURITY_NONE, CM_SECURITY_PROGRAM)) break;
      c.security_type = v;
      // A user ID belongs to CM_SECURITY_PROGRAM alone, so one set earlier must not survive a
      // change to another type.
      if (v != CM_SECURITY_PROGRAM) c.user_id.clear();
      return CM_OK;
    default: break;
  }
  return CM_PROGRAM_PARAMETER_CHECK;
}

std::span<const std::uint8_t> text_passed(CpicCall call, CM_INT32 length, const std::uint8_t* text) {
  // A length the call cannot take gives an empty span instead of an error. set_text still sees the
  // original length, finds that it differs from the span's size and refuses the call; the log data
  // call is the exception, as it succeeds before any length is looked at. The length is tested as
  // positive before the cast, since a negative one would turn into a huge size.
  if (length > 0 && static_cast<std::size_t>(length) <= longest(call) && text != nullptr) {
    return {text, static_cast<std::size_t>(length)};
  }
  return {};
}

CM_INT32 set_text(Characteristics& c, CpicCall call, CM_INT32 length,
                  std::span<const std::uint8_t> text, bool allocated) {
  if (!is_set_text_call(call)) return CM_PROGRAM_PARAMETER_CHECK;
  if (call == CpicCall::kCMSLD) return CM_OK;  // log data is not kept
  // Comes after the log data answer, so log data is accepted on an allocated conversation while
  // every other text is refused.
  if (allocated) return CM_PROGRAM_STATE_CHECK;
  const auto max = static_cast<CM_INT32>(longest(call));
  if (call == CpicCall::kCMSCSU || call == CpicCall::kCMSCSP) {
    // Unlike the names below, a length of 0 is allowed here: it comes with an empty text and
    // leaves the user ID empty.
    if (c.security_type != CM_SECURITY_PROGRAM || length < 0 || length > max ||
        static_cast<std::size_t>(length) != text.size()) {
      return CM_PROGRAM_PARAMETER_CHECK;
    }
    // The password passes the same checks and gets CM_OK, but nothing of it is stored in the
    // characteristics.
    if (call == CpicCall::kCMSCSU) c.user_id = trimmed(text);
    return CM_OK;
  }
  if (length < 1 || length > max || static_cast<std::size_t>(length) != text.size()) {
    return CM_PROGRAM_PARAMETER_CHECK;
  }
  std::string kept = trimmed(text);
  if (call == CpicCall::kCMSPLN) c.partner = std::move(kept);
  if (call == CpicCall::kCMSMN) c.mode = std::move(kept);
  if (call == CpicCall::kCMSTPN) c.tp_name = std::move(kept);
  return CM_OK;
}

Extracted extract(const Characteristics& c, CpicCall call, CM_INT32 state, std::uint32_t capacity) {
  Extracted out;
  switch (call) {
    case CpicCall::kCMECT: out.value = c.conversation_type; break;
    case CpicCall::kCMESL: out.value = c.sync_level; break;
    case CpicCall::kCMECS: out.value = state; break;
    case CpicCall::kCMEMN:
    case CpicCall::kCMEPLN:
    case CpicCall::kCMETPN:
    case CpicCall::kCMESUI: {
      const std::string& text = call == CpicCall::kCMEMN    ? c.mode
                                : call == CpicCall::kCMEPLN ? c.partner
                                : call == CpicCall::kCMETPN ? c.tp_name
                                                            : c.user_id;
      // A small buffer shortens the text without an error, and value tells the bytes given, not
      // the full length: "NET1.ENLU" with a capacity of 4 gives "NET1" and 4.
      const std::size_t n = std::min<std::size_t>(text.size(), capacity);
      out.text.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
      out.value = static_cast<CM_INT32>(n);
      break;
    }
    default: out.return_code = CM_PROGRAM_PARAMETER_CHECK; break;
  }
  return out;
}

bool may_follow(const Characteristics& now, const Characteristics& next, bool allocated) {
  const Characteristics& n = next;
  const bool ranges =
      in_range(n.conversation_type, CM_BASIC_CONVERSATION, CM_MAPPED_CONVERSATION) &&
      in_range(n.sync_level, CM_NONE, CM_CONFIRM) &&
      in_range(n.return_control, CM_WHEN_SESSION_ALLOCATED, CM_IMMEDIATE) &&
      in_range(n.receive_type, CM_RECEIVE_AND_WAIT, CM_RECEIVE_IMMEDIATE) &&
      in_range(n.send_type, CM_BUFFER_DATA, CM_SEND_AND_DEALLOCATE) &&
      in_range(n.error_direction, CM_RECEIVE_ERROR, CM_SEND_ERROR) &&
      in_range(n.deallocate_type, CM_DEALLOCATE_SYNC_LEVEL, CM_DEALLOCATE_ABEND) &&
      in_range(n.prepare_to_receive_type, CM_PREP_TO_RECEIVE_SYNC_LEVEL,
               CM_PREP_TO_RECEIVE_CONFIRM) &&
      in_range(n.fill, CM_FILL_LL, CM_FILL_BUFFER) &&
      in_range(n.security_type, CM_SECURITY_NONE, CM_SECURITY_PROGRAM);
  // The ranges alone would let a confirming type through beside sync level none, a pair the
  // setters refuse from either side.
  if (!ranges || (n.sync_level != CM_CONFIRM && asks_confirmation(n))) return false;
  if (!allocated) {
    // Texts a set call could have given; names the node took from elsewhere stay as they were.
    auto text_ok = [](const std::string& before, const std::string& after, CpicCall call) {
      // An unchanged text passes whatever its length, so a long name that did not come from a set
      // call does not block later changes to other fields.
      return after == before || after.size() <= longest(call);
    };
    return text_ok(now.partner, n.partner, CpicCall::kCMSPLN) &&
           text_ok(now.mode, n.mode, CpicCall::kCMSMN) &&
           text_ok(now.tp_name, n.tp_name, CpicCall::kCMSTPN) &&
           text_ok(now.user_id, n.user_id, CpicCall::kCMSCSU);
  }
  // The fields left out are the ones set_value changes without looking at allocated: the send,
  // receive, deallocate and prepare-to-receive types, the error direction and the fill.
  return n.conversation_type == now.conversation_type && n.sync_level == now.sync_level &&
         n.return_control == now.return_control && n.partner == now.partner &&
         n.mode == now.mode && n.tp_name == now.tp_name &&
         n.security_type == now.security_type && n.user_id == now.user_id;
}

std::vector<std::uint8_t> encode(const Characteristics& c) {
  wire::Writer w;
  w.put_u8(kBlockFormat);
  // The order is the format: decode reads the integers and texts in this same order, with nothing
  // in the block to name them. A field added or moved here has to change there as well, together
  // with kBlockFormat.
  for (CM_INT32 v : {c.conversation_type, c.sync_level, c.return_control, c.send_type,
                     c.receive_type, c.deallocate_type, c.error_direction,
                     c.prepare_to_receive_type, c.fill, c.security_type}) {
    w.put_i32(v);
  }
  for (const std::string* text : {&c.partner, &c.mode, &c.tp_name, &c.user_id}) {
    w.put_string(std::string_view(*text).substr(0, kMaxTextOnWire));
  }
  return std::move(w.bytes());
}

// Checks only the form of the block; whether the values are in range and allowed is for may_follow
// to say. A block that breaks off midway yields nothing, never half-filled characteristics.
std::optional<Characteristics> decode(std::span<const std::uint8_t> bytes) {
  wire::Reader r(bytes);
  Characteristics c;
  std::uint8_t format = 0;
  if (!r.get_u8(format) || format != kBlockFormat) return std::nullopt;
  for (CM_INT32* v : {&c.conversation_type, &c.sync_level, &c.return_control, &c.send_type,
                      &c.receive_type, &c.deallocate_type, &c.error_direction,
                      &c.prepare_to_receive_type, &c.fill, &c.security_type}) {
    if (!r.get_i32(*v)) return std::nullopt;
  }
  for (std::string* text : {&c.partner, &c.mode, &c.tp_name, &c.user_id}) {
    if (!r.get_string(*text, kMaxTextOnWire)) return std::nullopt;
  }
  // Bytes after the last text mean the block is not of this layout, even though every field could
  // be read.
  if (!r.at_end()) return std::nullopt;
  return c;
}

}  // namespace tavrin::cpic_rules
