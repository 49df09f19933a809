// The node-to-node protocol spoken on a link (TCP).
//
// Every message is a frame: a 32-bit little-endian payload length, then the payload, whose first
// byte is the message type. The first messages prove both nodes hold the link's secret without
// sending it (each answers the other's random challenge with HMAC-SHA-256 over the challenge, both
// node names and the link name); only then does either side accept sessions and conversations.
//
//   connector -> acceptor   kHello      version, link, connector's node, connector's challenge
//   acceptor -> connector   kChallenge  version, acceptor's node, acceptor's challenge, its proof
//   connector -> acceptor   kProof      connector's proof
//   acceptor -> connector   kReady
//   either                  kRefused    reason (then the connection closes)
//
// After kReady, sessions are bound between LU pairs on a mode (kBind, kBindReply, kUnbind) and
// conversations run on them, one at a time on a session: kAttach starts one, kItems carries what
// one end hands the other, kAck returns the receiver's consumption (pacing, below), kEnd says an
// end is gone. kCnos asks
// the partner to set the session limits between two LUs (one mode, or every mode) and kCnosReply
// answers it, once the partner has set them (and, for a limit of zero, once the sessions between
// the two LUs are no longer in use), or with why it refused.
//
// Pacing: a sender counts each data item it sends on a conversation as its bytes and
// kItemCharge more (what the item costs its receiver to hold); no other item counts. The receiver
// returns these units in kAck as its program takes the data. A sender may have at most
// kConversationWindow units of one conversation unacknowledged, and sends data items that carry
// data only: a receiver that is sent more, or data in any other item, or a second conversation on
// a session that carries one, ends that session as a pacing (protocol) violation.
//
// A conversation is named on the link by the allocating node's conversation number and which
// side allocated it, so neither side needs the other's numbers. Everything read is untrusted:
// decode_link_message rejects short, oversized, unknown or trailing input (an item kind or abend
// kind this header does not list included, and an LU name that is not a fully qualified one:
// "NETID.LUNAME", names/fq_lu_name.h), and the node then ends that link (never itself).
//
// The numbers written here (message types, item kinds, abend kinds, item flags) are the
// protocol's own, fixed by this header whatever numbers a node's build gives its own types in
// memory; the node maps between the two explicitly. A node refuses a peer whose handshake names
// another kLinkProtocolVersion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "names/fq_lu_name.h"

namespace tavrin::wire {

// 2: kCnos and kCnosReply. 3: kAck counts kItemCharge for each data item; the window is enforced.
inline constexpr std::uint32_t kLinkProtocolVersion = 3;
inline constexpr std::size_t kMaxLinkPayload = 1u << 20;
inline constexpr std::size_t kChallengeSize = 32;
inline constexpr std::size_t kProofSize = 32;
inline constexpr std::size_t kSessionIdSize = 8;
// At most this many items travel in one kItems frame; a sender splits larger batches.
inline constexpr std::size_t kMaxLinkItems = 4096;
// Pacing units of one data item beyond its bytes, and the most a sender may have unacknowledged
// on one conversation.
inline constexpr std::size_t kItemCharge = 64;
inline constexpr std::size_t kConversationWindow = 2u << 20;

enum class LinkType : std::uint8_t {
  kHello = 1,
  kChallenge = 2,
  kProof = 3,
  kReady = 4,
  kRefused = 5,
  kBind = 10,
  kBindReply = 11,
  kUnbind = 12,
  kCnos = 13,
  kCnosReply = 14,
  kAttach = 20,
  kItems = 21,
  kAck = 22,
  kEnd = 23,
  kKeepalive = 30,
};

using Challenge = std::array<std::uint8_t, kChallengeSize>;
using Proof = std::array<std::uint8_t, kProofSize>;
using SessionId = std::array<std::uint8_t, kSessionIdSize>;

struct LinkHello {
  std::uint32_t version = kLinkProtocolVersion;
  std::string link;
  std::string node;
  Challenge challenge{};
  bool operator==(const LinkHello&) const = default;
};

struct LinkChallenge {
  std::uint32_t version = kLinkProtocolVersion;
  std::string node;
  Challenge challenge{};
  Proof proof{};
  bool operator==(const LinkChallenge&) const = default;
};

struct LinkProof {
  Proof proof{};
  bool operator==(const LinkProof&) const = default;
};

struct LinkReady {
  bool operator==(const LinkReady&) const = default;
};

struct LinkRefused {
  std::string reason;
  bool operator==(const LinkRefused&) const = default;
};

struct LinkBind {
  SessionId session{};
  FqLuName primary_lu;    // the binding side's LU
  FqLuName secondary_lu;  // the other side's LU
  std::string mode;
  std::uint32_t max_ru_size = 0;
  std::uint32_t pacing_window = 0;
  bool operator==(const LinkBind&) const = default;
};

struct LinkBindReply {
  SessionId session{};
  bool accepted = false;
  bool operator==(const LinkBindReply&) const = default;
};

struct LinkUnbind {
  SessionId session{};
  bool operator==(const LinkUnbind&) const = default;
};

// Change the number of sessions allowed between source_lu (the asking node's LU) and target_lu
// (the answering node's), on mode or, when mode is empty, on every mode between them.
struct LinkCnos {
  std::uint32_t request = 0;  // the asking node's number for it, echoed in the reply
  FqLuName source_lu;
  FqLuName target_lu;
  std::string mode;           // empty: every mode
  std::uint32_t session_limit = 0;
  bool operator==(const LinkCnos&) const = default;
};

enum class CnosAnswer : std::uint8_t {
  kAccepted = 0,
  kRejected = 1,  // the partner refuses to change the limits
  kPending = 2,   // the partner has a change for the same LU pair of its own outstanding
};
inline constexpr std::uint8_t kLastCnosAnswer = 2;

struct LinkCnosReply {
  std::uint32_t request = 0;
  CnosAnswer answer = CnosAnswer::kAccepted;
  bool operator==(const LinkCnosReply&) const = default;
};

// A conversation's name on the link.
struct ConversationRef {
  std::uint32_t number = 0;       // the allocating node's conversation end number
  bool from_connector = false;    // whether the connecting side of the link allocated it
  bool operator==(const ConversationRef&) const = default;
};

// Conversation security an attach may carry: none, a user the allocating node vouches for
// (already verified; the link's partner proved it holds the link's secret), or a user ID and
// password for the receiving node to check. It travels after the other fields and only when it
// is not kSecurityNone, so an attach without it is the same bytes as before it existed.
enum class LinkSecurity : std::uint8_t { kNone = 0, kSame = 1, kProgram = 2 };
inline constexpr std::uint8_t kLastLinkSecurity = 2;
inline constexpr std::size_t kMaxSecurityField = 64;

struct LinkAttach {
  ConversationRef conversation;
  SessionId session{};
  FqLuName source_lu;
  FqLuName target_lu;
  std::string mode;
  std::string tp_name;
  std::uint8_t conversation_type = 1;
  std::uint8_t sync_level = 0;
  LinkSecurity security = LinkSecurity::kNone;
  std::string user_id;   // kSame, kProgram
  std::string password;  // kProgram only
  bool operator==(const LinkAttach&) const = default;
};

// What a conversation item on the link is: data, or an indication of the sending program.
enum class LinkItemKind : std::uint8_t {
  kData = 0,              // mapped: one whole record; basic: bytes of the LL-record stream
  kSend = 1,              // the sender now receives
  kConfirm = 2,           // the sender asks for a confirmation
  kConfirmSend = 3,       // confirm, then the receiver may send
  kConfirmDealloc = 4,    // confirm, then the conversation ends
  kConfirmed = 5,         // the answer to one of the three above
  kDeallocNormal = 6,     // the sender ended the conversation
  kDeallocAbend = 7,      // the sender ended it abnormally (abend says how)
  kProgramError = 8,      // the sender issued a send error
  kRequestToSend = 9,     // the sender asks for the permission to send
  kAttachRefused = 10,    // the partner's node did not start the conversation (sense)
  kResourceFailure = 11,  // the session or link under the conversation failed
  kAttachAccepted = 12,   // the partner's node took the conversation
};
inline constexpr std::uint8_t kLastLinkItemKind = 12;

// How a kDeallocAbend ended the conversation.
enum class LinkAbend : std::uint8_t { kProgram = 0, kService = 1, kTimer = 2 };
inline constexpr std::uint8_t kLastLinkAbend = 2;

// Bits of LinkItem::flags; other bits are ignored.
inline constexpr std::uint8_t kItemPurging = 0x01;  // kProgramError: the sender was receiving
inline constexpr std::uint8_t kItemRetry = 0x02;    // kResourceFailure: a retry may work

// One conversation item as it crosses the link.
struct LinkItem {
  LinkItemKind kind = LinkItemKind::kData;
  std::vector<std::uint8_t> data;
  std::uint8_t flags = 0;
  LinkAbend abend = LinkAbend::kProgram;
  std::uint32_t sense = 0;  // kAttachRefused: the SNA sense code
  bool operator==(const LinkItem&) const = default;
};

struct LinkItems {
  ConversationRef conversation;
  std::vector<LinkItem> items;
  bool operator==(const LinkItems&) const = default;
};

struct LinkAck {
  ConversationRef conversation;
  std::uint32_t bytes = 0;
  bool operator==(const LinkAck&) const = default;
};

struct LinkEnd {
  ConversationRef conversation;
  bool operator==(const LinkEnd&) const = default;
};

struct LinkKeepalive {
  bool operator==(const LinkKeepalive&) const = default;
};

using LinkMessage = std::variant<LinkHello, LinkChallenge, LinkProof, LinkReady, LinkRefused,
                                 LinkBind, LinkBindReply, LinkUnbind, LinkAttach, LinkItems,
                                 LinkAck, LinkEnd, LinkKeepalive, LinkCnos, LinkCnosReply>;

// A whole frame (header included).
std::vector<std::uint8_t> encode_link_message(const LinkMessage& message);
// The frame of a kItems message as pieces to be written one after the other, the items' data
// moved in rather than copied. The same bytes as encode_link_message.
std::vector<std::vector<std::uint8_t>> encode_link_items(LinkItems&& message);

// A payload (after the header); nothing when it is malformed.
std::optional<LinkMessage> decode_link_message(std::span<const std::uint8_t> payload);

}  // namespace tavrin::wire
