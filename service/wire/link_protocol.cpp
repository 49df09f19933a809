/*
 * Turns link messages into length-prefixed frames and received payloads back into messages.
 * Encoding reserves the four header bytes, lets Encoder write the type byte and the fields, then
 * fills in the length; decoding reads the type byte and hands the rest to decode_body, which reads
 * the fields in the same order and refuses values out of range. The put and get helpers are pairs,
 * so a layout change has to be made on both sides. encode_link_items writes the kItems layout a
 * second time, as separate pieces, and must stay in step with Encoder.
 */
#include "link_protocol.h"

#include "codec.h"
#include "local_protocol.h"

namespace tavrin::wire {
namespace {

constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxItemData = kMaxLinkPayload;

template <std::size_t N>
void put_array(Writer& w, const std::array<std::uint8_t, N>& a) {
  w.put_raw(a);
}

// N comes from the array type and not from the payload, so changing one of the array sizes changes
// the layout of the messages that carry it.
template <std::size_t N>
bool get_array(Reader& r, std::array<std::uint8_t, N>& a) {
  std::span<const std::uint8_t> view;
  if (!r.get_raw(N, view)) return false;
  std::copy(view.begin(), view.end(), a.begin());
  return true;
}

void put_ref(Writer& w, const ConversationRef& ref) {
  w.put_u32(ref.number);
  w.put_u8(ref.from_connector ? 1 : 0);
}

// A side byte other than 0 or 1 is refused, so a conversation has one spelling on the link.
bool get_ref(Reader& r, ConversationRef& ref) {
  std::uint8_t side;
  if (!r.get_u32(ref.number) || !r.get_u8(side) || side > 1) return false;
  ref.from_connector = side == 1;
  return true;
}

// A fully qualified LU name travels as its text.
void put_lu(Writer& w, const FqLuName& name) { w.put_string(name.text()); }

// The text is held to kMaxFqLuNameLength before it is parsed, and name is assigned only once
// parsing has succeeded.
bool get_lu(Reader& r, FqLuName& name) {
  std::string text;
  if (!r.get_string(text, kMaxFqLuNameLength)) return false;
  auto parsed = FqLuName::parse(text);
  if (!parsed) return false;
  name = *parsed;
  return true;
}

// An item's kind, flags, abend kind and sense code; its data follows.
void put_item_head(Writer& w, const LinkItem& item) {
  w.put_u8(static_cast<std::uint8_t>(item.kind));
  w.put_u8(item.flags);
  w.put_u8(static_cast<std::uint8_t>(item.abend));
  w.put_u32(item.sense);
}

// Kind and abend are checked against the last listed value before the casts, so a new enumerator
// is refused until its kLast constant is raised. The flags are taken with whatever bits are set.
bool get_item_head(Reader& r, LinkItem& item) {
  std::uint8_t kind;
  std::uint8_t abend;
  if (!r.get_u8(kind) || kind > kLastLinkItemKind || !r.get_u8(item.flags) || !r.get_u8(abend) ||
      abend > kLastLinkAbend || !r.get_u32(item.sense)) {
    return false;
  }
  item.kind = static_cast<LinkItemKind>(kind);
  item.abend = static_cast<LinkAbend>(abend);
  return true;
}

// The visitor encode_link_message runs over a LinkMessage. It needs an overload for each
// alternative of the variant, or std::visit does not compile.
struct Encoder {
  Writer& w;
  void operator()(const LinkHello& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kHello));
    w.put_u32(m.version);
    w.put_string(m.link);
    w.put_string(m.node);
    put_array(w, m.challenge);
  }
  void operator()(const LinkChallenge& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kChallenge));
    w.put_u32(m.version);
    w.put_string(m.node);
    put_array(w, m.challenge);
    put_array(w, m.proof);
  }
  void operator()(const LinkProof& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kProof));
    put_array(w, m.proof);
  }
  void operator()(const LinkReady&) { w.put_u8(static_cast<std::uint8_t>(LinkType::kReady)); }
  void operator()(const LinkRefused& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kRefused));
    w.put_string(m.reason);
  }
  void operator()(const LinkBind& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kBind));
    put_array(w, m.session);
    put_lu(w, m.primary_lu);
    put_lu(w, m.secondary_lu);
    w.put_string(m.mode);
    w.put_u32(m.max_ru_size);
    w.put_u32(m.pacing_window);
  }
  void operator()(const LinkBindReply& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kBindReply));
    put_array(w, m.session);
    w.put_u8(m.accepted ? 1 : 0);
  }
  void operator()(const LinkUnbind& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kUnbind));
    put_array(w, m.session);
  }
  void operator()(const LinkAttach& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kAttach));
    put_ref(w, m.conversation);
    put_array(w, m.session);
    put_lu(w, m.source_lu);
    put_lu(w, m.target_lu);
    w.put_string(m.mode);
    w.put_string(m.tp_name);
    w.put_u8(m.conversation_type);
    w.put_u8(m.sync_level);
    // Without security the payload simply ends after sync_level; decode_body recognises that by
    // having reached the end.
    if (m.security != LinkSecurity::kNone) {
      w.put_u8(static_cast<std::uint8_t>(m.security));
      w.put_string(m.user_id);
      // For kSame an empty string takes the password's place, even if the message holds one,
      // because decode_body refuses a kSame attach with a password.
      w.put_string(m.security == LinkSecurity::kProgram ? m.password : std::string());
    }
  }
  void operator()(const LinkItems& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kItems));
    put_ref(w, m.conversation);
    // The count must already be within kMaxLinkItems, since decode_body refuses a larger one.
    w.put_u32(static_cast<std::uint32_t>(m.items.size()));
    for (const auto& item : m.items) {
      put_item_head(w, item);
      w.put_bytes(item.data);
    }
  }
  void operator()(const LinkAck& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kAck));
    put_ref(w, m.conversation);
    w.put_u32(m.bytes);
  }
  void operator()(const LinkEnd& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kEnd));
    put_ref(w, m.conversation);
  }
  void operator()(const LinkCnos& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kCnos));
    w.put_u32(m.request);
    put_lu(w, m.source_lu);
    put_lu(w, m.target_lu);
    w.put_string(m.mode);
    w.put_u32(m.session_limit);
  }
  void operator()(const LinkCnosReply& m) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kCnosReply));
    w.put_u32(m.request);
    w.put_u8(static_cast<std::uint8_t>(m.answer));
  }
  void operator()(const LinkKeepalive&) {
    w.put_u8(static_cast<std::uint8_t>(LinkType::kKeepalive));
  }
};

// Reads the fields after the type byte. The reads are chained so that the first failure stops the
// rest and a range check sees only a value that was read. Bytes left over are not noticed here;
// decode_link_message looks for them.
std::optional<LinkMessage> decode_body(LinkType type, Reader& r) {
  switch (type) {
    case LinkType::kHello: {
      // The version is handed on as read; comparing it with kLinkProtocolVersion is left to the
      // caller.
      LinkHello m;
      if (!r.get_u32(m.version) || !r.get_string(m.link, kMaxName) ||
          !r.get_string(m.node, kMaxName) || !get_array(r, m.challenge)) {
        return std::nullopt;
      }
      return m;
    }
    case LinkType::kChallenge: {
      LinkChallenge m;
      if (!r.get_u32(m.version) || !r.get_string(m.node, kMaxName) ||
          !get_array(r, m.challenge) || !get_array(r, m.proof)) {
        return std::nullopt;
      }
      return m;
    }
    case LinkType::kProof: {
      LinkProof m;
      if (!get_array(r, m.proof)) return std::nullopt;
      return m;
    }
    case LinkType::kReady: return LinkReady{};
    case LinkType::kRefused: {
      LinkRefused m;
      if (!r.get_string(m.reason, 512)) return std::nullopt;
      return m;
    }
    case LinkType::kBind: {
      // Only the form is checked: max_ru_size and pacing_window pass with any value, zero
      // included.
      LinkBind m;
      if (!get_array(r, m.session) || !get_lu(r, m.primary_lu) ||
          !get_lu(r, m.secondary_lu) || !r.get_string(m.mode, kMaxName) ||
          !r.get_u32(m.max_ru_size) || !r.get_u32(m.pacing_window)) {
        return std::nullopt;
      }
      return m;
    }
    case LinkType::kBindReply: {
      LinkBindReply m;
      std::uint8_t accepted;
      if (!get_array(r, m.session) || !r.get_u8(accepted) || accepted > 1) return std::nullopt;
      m.accepted = accepted == 1;
      return m;
    }
    case LinkType::kUnbind: {
      LinkUnbind m;
      if (!get_array(r, m.session)) return std::nullopt;
      return m;
    }
    case LinkType::kAttach: {
      LinkAttach m;
      if (!get_ref(r, m.conversation) || !get_array(r, m.session) ||
          !get_lu(r, m.source_lu) || !get_lu(r, m.target_lu) ||
          !r.get_string(m.mode, kMaxName) || !r.get_string(m.tp_name, kMaxName) ||
          !r.get_u8(m.conversation_type) || !r.get_u8(m.sync_level) || m.conversation_type > 1 ||
          m.sync_level > 1) {
        return std::nullopt;
      }
      // A payload that ends here is an attach without security. If anything follows, it must be
      // all three security fields, and a security byte of 0 is refused, so kNone can be written in
      // one way only.
      if (r.at_end()) return m;
      std::uint8_t security;
      if (!r.get_u8(security) || security == 0 || security > kLastLinkSecurity ||
          !r.get_string(m.user_id, kMaxSecurityField) ||
          !r.get_string(m.password, kMaxSecurityField)) {
        return std::nullopt;
      }
      m.security = static_cast<LinkSecurity>(security);
      // An empty password is refused for neither kind; a password beside kSame is, as Encoder does
      // not write one.
      if (m.security == LinkSecurity::kSame && !m.password.empty()) return std::nullopt;
      return m;
    }
    case LinkType::kItems: {
      LinkItems m;
      std::uint32_t count;
      if (!get_ref(r, m.conversation) || !r.get_u32(count) || count > kMaxLinkItems) {
        return std::nullopt;
      }
      // The count was checked first, so a few bytes claiming 4 billion items are refused before
      // this allocation, which makes at most 4096 items. A count of zero gives an empty batch.
      m.items.resize(count);
      for (auto& item : m.items) {
        if (!get_item_head(r, item) || !r.get_bytes(item.data, kMaxItemData)) return std::nullopt;
      }
      return m;
    }
    case LinkType::kAck: {
      LinkAck m;
      if (!get_ref(r, m.conversation) || !r.get_u32(m.bytes)) return std::nullopt;
      return m;
    }
    case LinkType::kEnd: {
      LinkEnd m;
      if (!get_ref(r, m.conversation)) return std::nullopt;
      return m;
    }
    case LinkType::kKeepalive: return LinkKeepalive{};
    case LinkType::kCnos: {
      LinkCnos m;
      if (!r.get_u32(m.request) || !get_lu(r, m.source_lu) ||
          !get_lu(r, m.target_lu) || !r.get_string(m.mode, kMaxName) ||
          !r.get_u32(m.session_limit)) {
        return std::nullopt;
      }
      return m;
    }
    case LinkType::kCnosReply: {
      LinkCnosReply m;
      std::uint8_t answer;
      if (!r.get_u32(m.request) || !r.get_u8(answer) || answer > kLastCnosAnswer) {
        return std::nullopt;
      }
      m.answer = static_cast<CnosAnswer>(answer);
      return m;
    }
  }
  // Reached for a type byte that no case lists, such as 6 or 31. The switch has no default, so a
  // compiler can warn when a new LinkType is not handled.
  return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> encode_link_message(const LinkMessage& message) {
  Writer w;
  // Holds the header's place until the size of the body is known.
  w.put_u32(0);
  std::visit(Encoder{w}, message);
  auto& bytes = w.bytes();
  // The length leaves out the header itself: a kReady frame is five bytes long and carries the
  // length 1.
  const auto length = static_cast<std::uint32_t>(bytes.size() - kFrameHeaderSize);
  // Shifting byte by byte gives little-endian order on any host.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  // bytes refers to the writer's own buffer, so without the move the whole frame would be copied.
  return std::move(bytes);
}

// The first piece holds the header, type, conversation and item count; each item then adds its
// head and, if it has data, the data itself. Two items of which one is empty give four pieces. The
// data is moved out of m, so the caller must not use the items afterwards.
std::vector<std::vector<std::uint8_t>> encode_link_items(LinkItems&& m) {
  std::vector<std::vector<std::uint8_t>> pieces;
  Writer head;
  head.put_u32(0);
  head.put_u8(static_cast<std::uint8_t>(LinkType::kItems));
  put_ref(head, m.conversation);
  head.put_u32(static_cast<std::uint32_t>(m.items.size()));
  pieces.push_back(std::move(head.bytes()));
  std::size_t total = pieces.front().size();
  for (auto& item : m.items) {
    Writer w;
    put_item_head(w, item);
    // Together with the data piece this must equal what put_bytes writes in Encoder: the length,
    // then the bytes.
    w.put_u32(static_cast<std::uint32_t>(item.data.size()));
    // Both sizes are added before the moves below empty the buffers.
    total += w.bytes().size() + item.data.size();
    pieces.push_back(std::move(w.bytes()));
    // An empty item needs no piece, as its zero length already stands in its head.
    if (!item.data.empty()) pieces.push_back(std::move(item.data));
  }
  // One item of 3 bytes: 14 bytes in the first piece, 11 in the item's head and 3 of data make 28,
  // so the length is 24.
  const auto length = static_cast<std::uint32_t>(total - kFrameHeaderSize);
  for (int i = 0; i < 4; ++i) pieces.front()[i] = static_cast<std::uint8_t>(length >> (8 * i));
  return pieces;
}

std::optional<LinkMessage> decode_link_message(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  std::uint8_t type;
  // An empty payload has no type and is refused.
  if (!r.get_u8(type)) return std::nullopt;
  auto message = decode_body(static_cast<LinkType>(type), r);
  // The end check refuses a well-formed message with extra bytes behind it.
  if (!message || !r.at_end()) return std::nullopt;
  return message;
}

}  // namespace tavrin::wire
