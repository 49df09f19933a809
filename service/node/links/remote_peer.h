// The partner of a local conversation end when that partner is on another node: what the local
// end hands over goes out on the link, what arrives from the link is handed to the local end.
//
// Pacing: data sent and not yet acknowledged counts as this peer's backlog, so the local end's
// sends are held while too much is in flight; the far side acknowledges the units of
// wire/link_protocol.h as its program receives them. The same rule binds the far side: what it
// sends beyond its window, data in an item that is not a data item, or more items than a window
// of records, is refused (on_items says why) and nothing of that batch reaches the local end; the
// router then ends the session. The peer lives until both the local end has let go of it and the
// far end has said it is gone (or the link failed); the conversation router owns it.
#pragma once

#include <cstdint>

#include "engine/conversation_end.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

class ConversationRouter;
struct Session;

class RemotePeer : public Peer {
 public:
  RemotePeer(ConversationRouter& links, std::string link, wire::ConversationRef ref, Session* session);

  void set_local(Peer* local) { local_ = local; }
  const wire::ConversationRef& ref() const { return ref_; }
  const std::string& link() const { return link_; }
  Session* session() const { return session_; }
  bool finished() const { return local_gone_ && remote_gone_; }

  // Peer, for the local end.
  void accept_items(std::vector<Item>&& items) override;
  std::size_t backlog() const override { return unacknowledged_; }
  void peer_drained() override {}
  void peer_gone() override;
  void data_consumed(std::size_t count) override;
  void connect(Peer* other) override { local_ = other; }
  std::size_t held_items() const override { return 0; }

  // From the link. Null when the items were taken, else why they break the pacing rules.
  const char* on_items(std::vector<wire::LinkItem>&& items);
  void on_ack(std::uint32_t bytes);
  void on_end();
  void on_link_failed();

 private:
  ConversationRouter& links_;
  std::string link_;
  wire::ConversationRef ref_;
  Session* session_;
  Peer* local_ = nullptr;
  bool local_gone_ = false;
  bool remote_gone_ = false;
  std::size_t unacknowledged_ = 0;  // units sent, not yet acknowledged by the far side
  std::size_t to_acknowledge_ = 0;  // units the local program took, not yet acknowledged
  std::size_t unreturned_ = 0;      // units received and not yet acknowledged to the far side
};

}  // namespace tavrin::node
