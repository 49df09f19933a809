/*
 * Turns the messages of the local socket into frames and back. An encoder opens a frame with
 * start, writes the fields in the order the matching decode reads them, and closes it with finish.
 * Messages that end in data go through encode_head, whose length already counts the data that
 * whole appends or the caller sends itself. area_frame rewrites such a head so that it names a
 * position in the shared area instead, marked by kAreaData in the kind byte. Decoders fill the
 * caller's message as they read, so after a false return its fields may be partly overwritten.
 */
#include "local_protocol.h"

#include <initializer_list>

#include "codec.h"
#include "shared_area.h"

namespace tavrin::wire {
namespace {

constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxText = kMaxLocalPayload;

// The kind lands right behind the header, at offset kFrameHeaderSize, where area_frame later sets
// kAreaData.
Writer start(LocalKind kind) {
  Writer w;
  w.put_u32(0);  // payload length, filled by finish
  w.put_u8(static_cast<std::uint8_t>(kind));
  return w;
}

// The frame length counts data_size more bytes that the caller sends after the head.
std::vector<std::uint8_t> finish_with(Writer& w, std::size_t data_size) {
  auto& bytes = w.bytes();
  // A RecordAhead with 100 bytes of data has a head of 23 bytes, 19 of them payload, so the length
  // written is 119 although only the head is returned.
  const auto length = static_cast<std::uint32_t>(bytes.size() - kFrameHeaderSize + data_size);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  return std::move(bytes);
}

// For frames that are complete as written, with no data to follow.
std::vector<std::uint8_t> finish(Writer& w) {
  auto& bytes = w.bytes();
  const auto length = static_cast<std::uint32_t>(bytes.size() - kFrameHeaderSize);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  return std::move(bytes);
}

// The byte must match exactly, so a kind with kAreaData set is refused by the decoders that use
// this, the replies among them.
bool expect(Reader& r, LocalKind kind) {
  std::uint8_t byte;
  return r.get_u8(byte) && byte == static_cast<std::uint8_t>(kind);
}

// The kinds whose data may travel in the shared area.
bool may_use_area(std::uint8_t kind) {
  // A kind added here also needs a decoder that reads its data through get_data or view_data,
  // since the flag moves the data out of the frame.
  switch (static_cast<LocalKind>(kind)) {
    case LocalKind::kVerb:
    case LocalKind::kVerbBehind:
    case LocalKind::kCall:
    case LocalKind::kCallBehind:
    case LocalKind::kRecordAhead: return true;
    default: return false;
  }
}

// The kind byte without kAreaData, and whether it was set.
bool split_kind(std::uint8_t& kind) {
  // On a kind that may not use the area the flag is left in the byte. The comparison that follows
  // in the decoders then fails, and the frame is not mistaken for a plain one of that kind.
  if ((kind & kAreaData) == 0 || !may_use_area(kind & ~kAreaData)) return false;
  kind = static_cast<std::uint8_t>(kind & ~kAreaData);
  return true;
}

// in_area means something only when this returns true, as it is set before the kind is compared.
bool expect_data_kind(Reader& r, LocalKind kind, bool& in_area) {
  std::uint8_t byte;
  if (!r.get_u8(byte)) return false;
  in_area = split_kind(byte);
  return byte == static_cast<std::uint8_t>(kind);
}

// The frame's last field where it lies: inline (length, bytes) or in the area (position,
// length); the span points into the input or into the area's ring.
bool view_data(Reader& r, bool in_area, const RingReader* area,
               std::span<const std::uint8_t>& data, std::size_t max_length) {
  // The inline branch leaves the check for trailing bytes to the caller.
  if (!in_area) return r.get_bytes(data, max_length);
  std::uint64_t position;
  std::uint32_t length;
  // A frame that points into the area is refused when the reader was given none. The length limit
  // and the end of the frame are checked before the ring is looked at.
  if (area == nullptr || !r.get_u64(position) || !r.get_u32(length) || length > max_length ||
      !r.at_end()) {
    return false;
  }
  const auto view = area->view(position, length);
  if (!view) return false;
  // The bytes stay where they are, so the caller has to finish with the span before the payload
  // buffer or that part of the ring is reused.
  data = *view;
  return true;
}

// The frame's last field: inline (length, bytes) or in the area (position, length).
bool get_data(Reader& r, bool in_area, const RingReader* area, std::vector<std::uint8_t>& data,
              std::size_t max_length) {
  if (!in_area) return r.get_bytes(data, max_length);
  std::uint64_t position;
  std::uint32_t length;
  // The order matters: copy_out comes last, so no data is copied for a frame that is too short,
  // too long or over the limit.
  return area != nullptr && r.get_u64(position) && r.get_u32(length) &&
         length <= max_length && r.at_end() && area->copy_out(position, length, data);
}

}  // namespace

// Needs four readable bytes at header. The bytes 2C 01 00 00 give 300. Each byte is widened before
// its shift, because a top byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t frame_payload_length(const std::uint8_t* header) {
  return std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
         (std::uint32_t{header[2]} << 16) | (std::uint32_t{header[3]} << 24);
}

// Looks at the kind without decoding the rest, so that the caller can choose a decoder. A byte
// that is no listed kind comes back as it is, and the caller has to expect such values; only an
// empty payload gives nothing.
std::optional<LocalKind> payload_kind(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  std::uint8_t kind = payload[0];
  // The answer is not needed here: the call is made to strip kAreaData, so a kVerb reads as kVerb
  // wherever its data lies.
  split_kind(kind);
  return static_cast<LocalKind>(kind);
}

std::vector<std::uint8_t> encode(const Hello& m) {
  Writer w = start(LocalKind::kHello);
  w.put_u32(m.version);
  w.put_u32(m.pid);
  w.put_string(m.program);
  w.put_string(m.attach_id);
  w.put_u8(m.area ? 1 : 0);
  return finish(w);
}

// The version is read but not judged here, so a peer with another version can still be decoded and
// answered as long as the layout is the same.
bool decode(std::span<const std::uint8_t> payload, Hello& m) {
  Reader r(payload);
  std::uint8_t area;
  if (!expect(r, LocalKind::kHello) || !r.get_u32(m.version) || !r.get_u32(m.pid) ||
      !r.get_string(m.program, kMaxName) || !r.get_string(m.attach_id, kMaxName) ||
      !r.get_u8(area) || area > 1 || !r.at_end()) {
    return false;
  }
  // Assigned last, after the byte was found to be 0 or 1 and the payload to end there.
  m.area = area == 1;
  return true;
}

std::vector<std::uint8_t> encode(const HelloReply& m) {
  Writer w = start(LocalKind::kHelloReply);
  w.put_u32(m.version);
  w.put_string(m.node);
  w.put_u8(m.area ? 1 : 0);
  return finish(w);
}

bool decode(std::span<const std::uint8_t> payload, HelloReply& m) {
  Reader r(payload);
  std::uint8_t area;
  if (!expect(r, LocalKind::kHelloReply) || !r.get_u32(m.version) ||
      !r.get_string(m.node, kMaxName) || !r.get_u8(area) || area > 1 || !r.at_end()) {
    return false;
  }
  m.area = area == 1;
  return true;
}

// Frames whose last field is data are made of a head (everything before the data, the data's
// length included) and the data itself, so that a writer can send the data from where it is.
std::vector<std::uint8_t> encode_head(const VerbRequest& m, std::size_t data_size) {
  // behind has no field of its own: it travels as the choice of kind, and decode sets it back from
  // there.
  Writer w = start(m.behind ? LocalKind::kVerbBehind : LocalKind::kVerb);
  w.put_u8(static_cast<std::uint8_t>(m.entry));
  w.put_bytes(m.block);
  w.put_u32(m.out_capacity);
  w.put_u32(m.ahead_taken);
  // The data's length must stay the last four bytes of a head, because area_frame inserts the
  // position right in front of it.
  w.put_u32(static_cast<std::uint32_t>(data_size));
  return finish_with(w, data_size);
}

// Reply kinds are not in may_use_area, so this head must go out with its data inline and not
// through area_frame.
std::vector<std::uint8_t> encode_head(const VerbReply& m, std::size_t data_size) {
  Writer w = start(LocalKind::kVerbReply);
  w.put_u32(m.flags);
  w.put_bytes(m.block);
  w.put_u32(static_cast<std::uint32_t>(data_size));
  return finish_with(w, data_size);
}

std::vector<std::uint8_t> encode_head(const CallRequest& m, std::size_t data_size) {
  Writer w = start(m.behind ? LocalKind::kCallBehind : LocalKind::kCall);
  w.put_u16(m.call);
  w.put_raw(m.conversation_id);
  // decode walks a list of pointers to the same fields; the two lists have to keep the same order,
  // and since all are 32-bit values a swap would not be noticed as a malformed frame.
  for (std::int32_t v : {m.value, m.service, m.selector, m.count}) w.put_i32(v);
  w.put_bytes(m.characteristics);
  w.put_u32(m.ahead_taken);
  w.put_u32(m.out_capacity);
  w.put_u32(static_cast<std::uint32_t>(data_size));
  return finish_with(w, data_size);
}

std::vector<std::uint8_t> encode_head(const CallReply& m, std::size_t data_size) {
  Writer w = start(LocalKind::kCallReply);
  w.put_i32(m.return_code);
  w.put_raw(m.conversation_id);
  // The same order is repeated in the list of pointers in decode for CallReply.
  for (std::int32_t v : {m.value, m.data_received, m.received_length, m.status_received,
                         m.request_to_send_received}) {
    w.put_i32(v);
  }
  w.put_u32(m.flags);
  w.put_i32(m.state);
  w.put_bytes(m.characteristics);
  w.put_u32(static_cast<std::uint32_t>(data_size));
  return finish_with(w, data_size);
}

namespace {

// The interface goes first, which makes it the second byte of a RecordAhead payload; decode_for
// and decode_view_for test it there before reading anything else.
void put_ref(Writer& w, const AheadRef& ref) {
  w.put_u8(static_cast<std::uint8_t>(ref.api));
  w.put_raw(ref.id);
  w.put_u32(ref.conv_id);
}

bool get_ref(Reader& r, AheadRef& ref) {
  std::uint8_t api;
  std::span<const std::uint8_t> id;
  // id is only a view into the payload, so it is copied into ref below.
  if (!r.get_u8(api) || api > 1 || !r.get_raw(8, id) || !r.get_u32(ref.conv_id)) return false;
  ref.api = static_cast<AheadRef::Api>(api);
  std::copy(id.begin(), id.end(), ref.id.begin());
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_head(const RecordAhead& m, std::size_t data_size) {
  Writer w = start(LocalKind::kRecordAhead);
  put_ref(w, m.conversation);
  w.put_u8(m.then);
  w.put_u32(static_cast<std::uint32_t>(data_size));
  return finish_with(w, data_size);
}

namespace {

// Makes one contiguous frame by copying the data behind its head. The length needs no change, as
// encode_head was told the data's size.
template <class Message>
std::vector<std::uint8_t> whole(const Message& m, const std::vector<std::uint8_t>& data) {
  auto frame = encode_head(m, data.size());
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

}  // namespace

std::vector<std::uint8_t> encode(const VerbRequest& m) { return whole(m, m.data_in); }
std::vector<std::uint8_t> encode(const VerbReply& m) { return whole(m, m.data_out); }
std::vector<std::uint8_t> encode(const CallRequest& m) { return whole(m, m.data_in); }
std::vector<std::uint8_t> encode(const CallReply& m) { return whole(m, m.data_out); }
std::vector<std::uint8_t> encode(const RecordAhead& m) { return whole(m, m.data); }

// head must come from encode_head for a kind that may_use_area lists, with its data already placed
// in the area at position.
std::vector<std::uint8_t> area_frame(std::vector<std::uint8_t> head, std::uint64_t position) {
  // The head ends with the data's length; the position goes in front of it.
  const std::size_t at = head.size() - 4;
  Writer field;
  field.put_u64(position);
  // The head now ends with position and length, the order in which get_data and view_data read
  // them.
  head.insert(head.begin() + static_cast<std::ptrdiff_t>(at), field.bytes().begin(),
              field.bytes().end());
  head[kFrameHeaderSize] |= kAreaData;
  // The data is no longer part of the frame, so the length is computed afresh. The 23-byte head of
  // a RecordAhead with 100 bytes of data grows to 31 bytes and its length drops from 119 to 27.
  const auto length = static_cast<std::uint32_t>(head.size() - kFrameHeaderSize);
  for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(length >> (8 * i));
  return head;
}

// Finds where a frame's data lies without decoding the fields before it. False means the payload
// is too short or is not an area frame. Success does not show that the rest is well formed or that
// the position lies in the ring.
bool area_data(std::span<const std::uint8_t> payload, std::uint64_t& position,
               std::uint32_t& length) {
  // Eight bytes of position and four of length, which close the payload of an area frame.
  constexpr std::size_t kField = 12;
  if (payload.size() < 1 + kField) return false;
  std::uint8_t kind = payload[0];
  if (!split_kind(kind)) return false;
  Reader r(payload.subspan(payload.size() - kField));
  return r.get_u64(position) && r.get_u32(length);
}

bool decode(std::span<const std::uint8_t> payload, RecordAhead& m, const RingReader* area) {
  Reader r(payload);
  bool in_area = false;
  // A then byte with bits other than the two known ones is refused. The closing at_end matters for
  // inline data, since get_data has already made that check for the area.
  return expect_data_kind(r, LocalKind::kRecordAhead, in_area) && get_ref(r, m.conversation) &&
         r.get_u8(m.then) && (m.then & ~(kAheadThenSend | kAheadSendBehind)) == 0 &&
         get_data(r, in_area, area, m.data, kMaxCallData) && r.at_end();
}

// Like decode_for, but the record's bytes are handed back as a view in data and not copied into m.
bool decode_view_for(std::span<const std::uint8_t> payload, AheadRef::Api api, RecordAhead& m,
                     const RingReader* area, std::span<const std::uint8_t>& data) {
  if (payload.size() < 2 || payload[1] != static_cast<std::uint8_t>(api)) return false;
  Reader r(payload);
  bool in_area = false;
  // The record is returned in data, so bytes left in m from an earlier call must not pass for it.
  m.data.clear();
  return expect_data_kind(r, LocalKind::kRecordAhead, in_area) && get_ref(r, m.conversation) &&
         r.get_u8(m.then) && (m.then & ~(kAheadThenSend | kAheadSendBehind)) == 0 &&
         view_data(r, in_area, area, data, kMaxCallData) && r.at_end() &&
         m.conversation.api == api;
}

bool decode_for(std::span<const std::uint8_t> payload, AheadRef::Api api, RecordAhead& m,
                const RingReader* area) {
  // The interface is the byte after the kind: a frame of the other one is not copied out.
  if (payload.size() < 2 || payload[1] != static_cast<std::uint8_t>(api)) return false;
  // False stands both for a malformed frame and for one of the other interface, and the caller
  // cannot tell them apart from it.
  return decode(payload, m, area) && m.conversation.api == api;
}

std::vector<std::uint8_t> encode(const AheadTaken& m) {
  Writer w = start(LocalKind::kAheadTaken);
  put_ref(w, m.conversation);
  w.put_u32(m.bytes);
  w.put_u8(m.turn ? 1 : 0);
  return finish(w);
}

// turn has to be exactly 0 or 1 and is stored only once the whole payload has been accepted.
bool decode(std::span<const std::uint8_t> payload, AheadTaken& m) {
  Reader r(payload);
  std::uint8_t turn;
  if (!expect(r, LocalKind::kAheadTaken) || !get_ref(r, m.conversation) || !r.get_u32(m.bytes) ||
      !r.get_u8(turn) || turn > 1 || !r.at_end()) {
    return false;
  }
  m.turn = turn == 1;
  return true;
}

namespace {

// The notices that name a conversation and nothing more.
std::vector<std::uint8_t> encode_ref_only(LocalKind kind, const AheadRef& ref) {
  Writer w = start(kind);
  put_ref(w, ref);
  return finish(w);
}

// The end check is what holds these notices to a bare reference.
bool decode_ref_only(std::span<const std::uint8_t> payload, LocalKind kind, AheadRef& ref) {
  Reader r(payload);
  return expect(r, kind) && get_ref(r, ref) && r.at_end();
}

}  // namespace

std::vector<std::uint8_t> encode(const SendBehindEnded& m) {
  return encode_ref_only(LocalKind::kSendBehindEnded, m.conversation);
}

bool decode(std::span<const std::uint8_t> payload, SendBehindEnded& m) {
  return decode_ref_only(payload, LocalKind::kSendBehindEnded, m.conversation);
}

std::vector<std::uint8_t> encode(const PassReceive& m) {
  return encode_ref_only(LocalKind::kPassReceive, m.conversation);
}

bool decode(std::span<const std::uint8_t> payload, PassReceive& m) {
  return decode_ref_only(payload, LocalKind::kPassReceive, m.conversation);
}

bool decode(std::span<const std::uint8_t> payload, VerbRequest& m, const RingReader* area) {
  Reader r(payload);
  std::uint8_t kind;
  std::uint8_t entry;
  if (!r.get_u8(kind) || !r.get_u8(entry)) return false;
  // Two kinds are accepted here, so the flag is split off by hand where expect_data_kind would
  // allow only one.
  const bool in_area = split_kind(kind);
  if (kind != static_cast<std::uint8_t>(LocalKind::kVerb) &&
      kind != static_cast<std::uint8_t>(LocalKind::kVerbBehind)) {
    return false;
  }
  m.behind = kind == static_cast<std::uint8_t>(LocalKind::kVerbBehind);
  // Checked before the cast, so m.entry holds one of 1 to 3.
  if (entry < 1 || entry > 3) return false;
  m.entry = static_cast<Entry>(entry);
  // out_capacity is held to kMaxVerbData, the same limit that decode for VerbReply puts on
  // data_out, so a reply that fills the capacity can still be read.
  return r.get_bytes(m.block, kMaxBlockSize) && r.get_u32(m.out_capacity) &&
         m.out_capacity <= kMaxVerbData && r.get_u32(m.ahead_taken) &&
         get_data(r, in_area, area, m.data_in, kMaxVerbData) && r.at_end();
}

bool decode(std::span<const std::uint8_t> payload, VerbReply& m) {
  Reader r(payload);
  return expect(r, LocalKind::kVerbReply) && r.get_u32(m.flags) &&
         r.get_bytes(m.block, kMaxBlockSize) &&
         r.get_bytes(m.data_out, kMaxVerbData) && r.at_end();
}

bool decode(std::span<const std::uint8_t> payload, CallRequest& m, const RingReader* area) {
  Reader r(payload);
  std::span<const std::uint8_t> id;
  std::uint8_t kind;
  // The call and the id are read before the kind is judged; m.call may therefore be changed even
  // when the frame turns out to be of another kind.
  if (!r.get_u8(kind) || !r.get_u16(m.call) || !r.get_raw(8, id)) return false;
  const bool in_area = split_kind(kind);
  if (kind != static_cast<std::uint8_t>(LocalKind::kCall) &&
      kind != static_cast<std::uint8_t>(LocalKind::kCallBehind)) {
    return false;
  }
  m.behind = kind == static_cast<std::uint8_t>(LocalKind::kCallBehind);
  std::copy(id.begin(), id.end(), m.conversation_id.begin());
  // Each value is stored as it is read, so a payload that ends early leaves the first ones
  // changed.
  for (std::int32_t* v : {&m.value, &m.service, &m.selector, &m.count}) {
    if (!r.get_i32(*v)) return false;
  }
  // As with verbs, the capacity is limited to what decode for CallReply will take as data_out.
  return r.get_bytes(m.characteristics, kMaxCharacteristics) && r.get_u32(m.ahead_taken) &&
         r.get_u32(m.out_capacity) &&
         m.out_capacity <= kMaxCallData &&
         get_data(r, in_area, area, m.data_in, kMaxCallData) && r.at_end();
}

bool decode(std::span<const std::uint8_t> payload, CallReply& m) {
  Reader r(payload);
  std::span<const std::uint8_t> id;
  if (!expect(r, LocalKind::kCallReply) || !r.get_i32(m.return_code) || !r.get_raw(8, id)) {
    return false;
  }
  std::copy(id.begin(), id.end(), m.conversation_id.begin());
  for (std::int32_t* v : {&m.value, &m.data_received, &m.received_length, &m.status_received,
                          &m.request_to_send_received}) {
    if (!r.get_i32(*v)) return false;
  }
  // The reply's data is read inline only; expect above has already refused a kind byte that
  // carries kAreaData.
  return r.get_u32(m.flags) && r.get_i32(m.state) &&
         r.get_bytes(m.characteristics, kMaxCharacteristics) &&
         r.get_bytes(m.data_out, kMaxCallData) && r.at_end();
}

std::vector<std::uint8_t> encode(const ControlRequest& m) {
  Writer w = start(LocalKind::kControl);
  w.put_u16(m.command);
  w.put_bytes(m.body);
  return finish(w);
}

// The command number is not checked and the body is passed on as plain bytes, so both are left for
// the receiver of the command to interpret.
bool decode(std::span<const std::uint8_t> payload, ControlRequest& m) {
  Reader r(payload);
  return expect(r, LocalKind::kControl) && r.get_u16(m.command) &&
         r.get_bytes(m.body, kMaxLocalPayload) && r.at_end();
}

std::vector<std::uint8_t> encode(const ControlReply& m) {
  Writer w = start(LocalKind::kControlReply);
  w.put_u16(m.command);
  w.put_u8(m.status);
  w.put_u8(m.more ? 1 : 0);
  w.put_string(m.error);
  w.put_bytes(m.body);
  return finish(w);
}

bool decode(std::span<const std::uint8_t> payload, ControlReply& m) {
  Reader r(payload);
  std::uint8_t more = 0;
  if (!expect(r, LocalKind::kControlReply) || !r.get_u16(m.command) || !r.get_u8(m.status) ||
      !r.get_u8(more) || more > 1) {
    return false;
  }
  m.more = more == 1;
  // The error text may be up to 256 * 16 = 4096 bytes, more than a name; the body is bounded only
  // by the largest payload.
  return r.get_string(m.error, kMaxName * 16) && r.get_bytes(m.body, kMaxText) && r.at_end();
}

}  // namespace tavrin::wire
