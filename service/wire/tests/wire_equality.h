// Field-by-field equality of the link protocol's messages, for the round trip tests (the local
// protocol's messages compare by their own defaulted operator==). Each fields() overload lists
// every member, and the operator below compares through it (found by argument-dependent lookup,
// also inside std::variant and std::vector comparisons).
#pragma once

#include <tuple>

#include "wire/link_protocol.h"

namespace tavrin::wire {

inline auto fields(const LinkHello& m) { return std::tie(m.version, m.link, m.node, m.challenge); }
inline auto fields(const LinkChallenge& m) {
  return std::tie(m.version, m.node, m.challenge, m.proof);
}
inline auto fields(const LinkProof& m) { return std::tie(m.proof); }
inline auto fields(const LinkReady&) { return std::tie(); }
inline auto fields(const LinkRefused& m) { return std::tie(m.reason); }
inline auto fields(const LinkBind& m) {
  return std::tie(m.session, m.primary_lu, m.secondary_lu, m.mode, m.max_ru_size,
                  m.pacing_window);
}
inline auto fields(const LinkBindReply& m) { return std::tie(m.session, m.accepted); }
inline auto fields(const LinkUnbind& m) { return std::tie(m.session); }
inline auto fields(const ConversationRef& m) { return std::tie(m.number, m.from_connector); }
inline auto fields(const LinkAttach& m) {
  return std::tie(m.conversation, m.session, m.source_lu, m.target_lu, m.mode, m.tp_name,
                  m.conversation_type, m.sync_level);
}
inline auto fields(const LinkItem& m) { return std::tie(m.kind, m.data, m.flags, m.abend, m.sense); }
inline auto fields(const LinkItems& m) { return std::tie(m.conversation, m.items); }
inline auto fields(const LinkAck& m) { return std::tie(m.conversation, m.bytes); }
inline auto fields(const LinkEnd& m) { return std::tie(m.conversation); }
inline auto fields(const LinkKeepalive&) { return std::tie(); }

template <class Message>
  requires requires(const Message& m) { fields(m); }
bool operator==(const Message& a, const Message& b) {
  return fields(a) == fields(b);
}

}  // namespace tavrin::wire
