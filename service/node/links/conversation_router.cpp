/*
 * Keeps, for each link, a table of peers keyed by conversation number and side, and moves
 * conversations into and out of it. Both ways in, a local allocation and a partner's attach, mark
 * the session busy, create an end, join it to a new peer and enter that peer before the partner or
 * the engine hears of it. Inbound traffic is then looked up in the table by name. The ways out, a
 * finished peer, a lost link or an ended session, take the peer from the table and park it,
 * because its own code may still be on the stack; a posted handler frees it.
 */
#include "conversation_router.h"

#include <asio/post.hpp>
#include <openssl/crypto.h>

#include "tavrin/return_codes.h"

namespace tavrin::node {

// Only references are kept, so the loop, engine, transport and pool must outlive the router.
ConversationRouter::ConversationRouter(asio::io_context& io, NodeEngine& engine,
                                       Transport& transport, SessionPool& pool)
    : io_(io), engine_(engine), transport_(transport), pool_(pool) {}

ConversationRouter::~ConversationRouter() = default;

std::uint32_t ConversationRouter::start(const std::string& link, Session& session, const TpId& tp_id,
                                        const AllocateRequest& request) {
  // An unknown program returns 0 before the session is touched, so the session is still as the
  // caller handed it over.
  TransactionProgram* tp = engine_.tp_by_id(tp_id);
  if (tp == nullptr) return 0;
  session.busy = true;
  ++session.conversations;
  ConversationEnd* end = engine_.create_local_end(*tp, request.type, request.sync);
  end->set_label({session.partner_lu, session.mode, link, end->label().started});
  session.conversation_id = end->id();
  end->set_attach_pending();
  // The flag tells which side chose the number, as each side numbers its own ends: end 7 allocated
  // by the connecting side is {7, true}, and the other side's own end 7 is {7, false}.
  const wire::ConversationRef ref{end->id(), transport_.connector(link)};
  auto peer = std::make_unique<RemotePeer>(*this, link, ref, &session);
  peer->set_local(end);
  end->connect(peer.get());
  // Entered before the attach is sent, so that the partner's answer finds its peer.
  links_[link][{ref.number, ref.from_connector}] = std::move(peer);

  wire::LinkAttach attach;
  attach.conversation = ref;
  attach.session = session.id;
  attach.source_lu = session.local_lu;
  attach.target_lu = session.partner_lu;
  attach.mode = request.mode;
  attach.tp_name = request.tp_name;
  // on_attach reads these two back the same way: 1 is mapped or confirm, and any other value is
  // taken as basic or none.
  attach.conversation_type = request.type == ConversationType::kMapped ? 1 : 0;
  attach.sync_level = request.sync == SyncLevel::kConfirm ? 1 : 0;
  switch (request.security.kind) {
    case SecurityKind::kNone: break;
    case SecurityKind::kSame:
      attach.security = wire::LinkSecurity::kSame;
      attach.user_id = request.security.user_id;
      break;
    case SecurityKind::kProgram:
      attach.security = wire::LinkSecurity::kProgram;
      attach.user_id = request.security.user_id;
      attach.password = request.security.password;
      break;
  }
  transport_.send(link, attach);
  // Overwrites the password in this message before its memory is released; unlike a plain memset,
  // the call is not optimized away.
  OPENSSL_cleanse(attach.password.data(), attach.password.size());
  return end->id();
}

void ConversationRouter::on_attach(const std::string& link, const wire::LinkAttach& attach) {
  Peers& peers = links_[link];
  const Key key{attach.conversation.number, attach.conversation.from_connector};
  Session* session = pool_.partner_session(link, attach.session);
  // The conversation is named by the side that is not this one.
  const bool second = session != nullptr && session->busy;
  // An attach speaks for the LUs and the mode its session was bound with, and for no others.
  const bool misnamed = session != nullptr &&
                        (attach.source_lu != session->partner_lu ||
                         attach.target_lu != session->local_lu || attach.mode != session->mode);
  // A null session leaves second and misnamed false. The flag must differ from this side's own, or
  // the partner could name a conversation that this side numbers. A refusal leaves the session's
  // busy flag and count alone, since they may belong to the conversation already running on it.
  if (session == nullptr || second || misnamed ||
      attach.conversation.from_connector == transport_.connector(link) || peers.count(key)) {
    wire::LinkItems refused;
    refused.conversation = attach.conversation;
    refused.items.push_back(wire::LinkItem{wire::LinkItemKind::kAttachRefused, {}, 0,
                                           wire::LinkAbend::kProgram,
                                           rc::kSenseTpNotAvailableNoRetry});
    transport_.send(link, refused);
    transport_.send(link, wire::LinkEnd{attach.conversation});
    // Conversations run on a session one at a time: a second one is held nowhere.
    if (second && violation_observer_) {
      // The observer runs after the refusal is sent, as it may end the session. A second attach
      // that is also misnamed is reported once, as the second; an unknown session or a name in use
      // is refused without a report.
      violation_observer_(link, session, "attached a conversation to a session in use");
    } else if (misnamed && violation_observer_) {
      violation_observer_(link, session,
                          "attached naming other LUs or another mode than its session's");
    }
    return;
  }
  session->busy = true;
  ++session->conversations;
  const auto type = attach.conversation_type == 1 ? ConversationType::kMapped : ConversationType::kBasic;
  const auto sync = attach.sync_level == 1 ? SyncLevel::kConfirm : SyncLevel::kNone;
  ConversationEnd* end = engine_.create_incoming_end(type, sync);
  end->set_label({attach.source_lu, attach.mode, link, end->label().started});
  session->conversation_id = end->id();
  auto peer = std::make_unique<RemotePeer>(*this, link, attach.conversation, session);
  peer->set_local(end);
  end->connect(peer.get());
  // Entered before the offer below, so that a refusal made inside offer_incoming finds the peer in
  // the table.
  peers[key] = std::move(peer);

  IncomingConversation incoming;
  incoming.end_id = end->id();
  incoming.tp_name = attach.tp_name;
  incoming.partner_fq_name = attach.source_lu;
  incoming.mode = attach.mode;
  incoming.type = type;
  incoming.sync = sync;
  // Every link's partner proved it holds the link's secret before it could attach: its word that
  // a user was verified (SAME) is taken as the node's own programs' is.
  switch (attach.security) {
    case wire::LinkSecurity::kNone: break;
    case wire::LinkSecurity::kSame:
      incoming.security.kind = SecurityKind::kSame;
      incoming.security.user_id = attach.user_id;
      break;
    case wire::LinkSecurity::kProgram:
      incoming.security.kind = SecurityKind::kProgram;
      incoming.security.user_id = attach.user_id;
      incoming.security.password = attach.password;
      break;
  }
  incoming.local_lu_name = attach.target_lu.lu_name();
  incoming.from_link = true;
  // After the offer the end is looked up by number and not through the pointer, because the offer
  // may already have ended it.
  const std::uint32_t end_id = end->id();
  engine_.offer_incoming(std::move(incoming));
  // Not refused at once: the allocating side learns that its conversation was taken.
  if (engine_.end_state(end_id) != EndState::kReset) {
    wire::LinkItems accepted;
    accepted.conversation = attach.conversation;
    accepted.items.push_back(
        wire::LinkItem{wire::LinkItemKind::kAttachAccepted, {}, 0, wire::LinkAbend::kProgram, 0});
    transport_.send_items(link, std::move(accepted));
  }
}

// Looks up without operator[], so a message for an unknown link adds no entry. The pointer is
// borrowed: once the peer is retired, it lasts only until the posted handler runs.
RemotePeer* ConversationRouter::find(const std::string& link, const wire::ConversationRef& ref) {
  auto peers = links_.find(link);
  if (peers == links_.end()) return nullptr;
  auto it = peers->second.find({ref.number, ref.from_connector});
  return it == peers->second.end() ? nullptr : it->second.get();
}

void ConversationRouter::on_items(const std::string& link, wire::LinkItems&& items) {
  RemotePeer* peer = find(link, items.conversation);
  if (peer == nullptr) return;
  const char* refused = peer->on_items(std::move(items.items));
  if (refused != nullptr && violation_observer_) {
    // Reading the session here is sound even if on_items finished the peer, as a retired peer is
    // not freed within this call.
    violation_observer_(link, peer->session(), refused);
  }
}

void ConversationRouter::on_ack(const std::string& link, const wire::LinkAck& ack) {
  if (RemotePeer* peer = find(link, ack.conversation)) peer->on_ack(ack.bytes);
}

void ConversationRouter::on_end(const std::string& link, const wire::LinkEnd& end) {
  if (RemotePeer* peer = find(link, end.conversation)) peer->on_end();
}

void ConversationRouter::link_down(const std::string& link) {
  auto it = links_.find(link);
  if (it == links_.end()) return;
  // The table is emptied before any peer is told, so a peer_finished call made from on_link_failed
  // finds no entry and returns: the loop is not disturbed and no session of the lost link goes
  // back to the pool.
  Peers peers = std::move(it->second);
  it->second.clear();
  for (auto& [key, peer] : peers) peer->on_link_failed();
  // The ends have let go of their peers.
  for (auto& [key, peer] : peers) retire(std::move(peer));
  // The pointers were moved out but the map keeps its entries, so empty() still tells whether
  // there were conversations.
  if (!peers.empty()) note_ended(link);
}

void ConversationRouter::end_on_session(const std::string& link, const Session* session,
                                        std::uint32_t sense) {
  auto it = links_.find(link);
  if (it == links_.end()) return;
  std::vector<std::unique_ptr<RemotePeer>> ended;
  // Matching peers are taken out first and told afterwards, because telling them can call back
  // into the router while the table is being walked.
  for (auto p = it->second.begin(); p != it->second.end();) {
    if (p->second->session() != session) {
      ++p;
      continue;
    }
    ended.push_back(std::move(p->second));
    p = it->second.erase(p);
  }
  for (auto& peer : ended) {
    wire::LinkItems failure;
    failure.conversation = peer->ref();
    // Sense 0 sends the retry flag; any other sense goes out with flags 0. The failure precedes
    // the LinkEnd because items that name no conversation are dropped.
    failure.items.push_back(wire::LinkItem{wire::LinkItemKind::kResourceFailure, {},
                                           sense == 0 ? wire::kItemRetry : std::uint8_t{0},
                                           wire::LinkAbend::kProgram, sense});
    transport_.send_items(link, std::move(failure));
    transport_.send(link, wire::LinkEnd{peer->ref()});
    peer->on_link_failed();
    retire(std::move(peer));
  }
  if (!ended.empty()) note_ended(link);
}

void ConversationRouter::send(const std::string& link, const wire::LinkMessage& message) {
  transport_.send(link, message);
}

void ConversationRouter::send_items(const std::string& link, wire::LinkItems&& message) {
  transport_.send_items(link, std::move(message));
}

void ConversationRouter::peer_finished(RemotePeer* peer) {
  if (!peer->finished()) return;
  auto peers = links_.find(peer->link());
  if (peers == links_.end()) return;
  auto it = peers->second.find({peer->ref().number, peer->ref().from_connector});
  // Comparing the pointer as well as the name keeps a late call from an old peer from removing a
  // newer one under the same name.
  if (it == peers->second.end() || it->second.get() != peer) return;
  std::unique_ptr<RemotePeer> released = std::move(it->second);
  peers->second.erase(it);
  // peer is still running: it is freed once this call is over.
  const std::string link = peer->link();
  Session* session = peer->session();
  retire(std::move(released));
  // The entry is gone before the session is handed back. If the pool starts another conversation
  // from inside this call, the count is above zero again and note_ended stays silent.
  pool_.session_free(link, session);
  note_ended(link);
}

void ConversationRouter::note_ended(const std::string& link) {
  if (idle_observer_ && conversation_count(link) == 0) idle_observer_(link);
}

void ConversationRouter::retire(std::unique_ptr<RemotePeer> peer) {
  retired_.push_back(std::move(peer));
  // One post serves a whole batch: three peers retired in one handler are freed by one post. The
  // posted handler uses this, so the router must still exist when it runs.
  if (retiring_) return;
  retiring_ = true;
  asio::post(io_, [this] {
    retiring_ = false;
    // The batch moves to a local and the flag is already down before any destructor runs, so a
    // peer retired meanwhile joins a new batch with its own post.
    auto freed = std::move(retired_);
    retired_.clear();
  });
}

// Counts peers still in the table; those waiting to be freed are not included, and an unknown link
// gives 0.
std::size_t ConversationRouter::conversation_count(const std::string& link) const {
  auto it = links_.find(link);
  return it == links_.end() ? 0 : it->second.size();
}

}  // namespace tavrin::node
