// The conversations that run over the node's links: for each, the RemotePeer that stands for the
// far end to its local conversation end, by the conversation's name on the link.
//
// The router starts a conversation on a session the pool hands it (a new local end and an attach
// to the partner), takes an attach from the partner (a new unattached end offered to the attach
// manager, or a refusal when the attach names no session of the partner's or a name in use), and
// routes items, acknowledgements and ends to the peer they name; what names no conversation is
// dropped. A partner that breaks the pacing rules (links/remote_peer.h) or attaches a second
// conversation to a session that carries one is reported to the violation observer, which ends
// that session. When a link goes down every conversation on it ends with a resource failure. The
// router owns the peers and frees a peer only after the call that finished it has returned.
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/node_engine.h"
#include "links/remote_peer.h"
#include "links/session.h"
#include "links/session_pool.h"
#include "links/transport.h"

namespace tavrin::node {

class ConversationRouter {
 public:
  ConversationRouter(asio::io_context& io, NodeEngine& engine, Transport& transport,
                     SessionPool& pool);
  ~ConversationRouter();

  // SessionPool::Start.
  std::uint32_t start(const std::string& link, Session& session, const TpId& tp,
                      const AllocateRequest& request);

  // From the link.
  void on_attach(const std::string& link, const wire::LinkAttach& attach);
  void on_items(const std::string& link, wire::LinkItems&& items);
  void on_ack(const std::string& link, const wire::LinkAck& ack);
  void on_end(const std::string& link, const wire::LinkEnd& end);
  void link_down(const std::string& link);
  // Ends every conversation on session of link with a resource failure, here and at the
  // partner, as a link that went down would. The partner is told that a retry may work, or, with
  // a sense code, the sense code and no retry.
  void end_on_session(const std::string& link, const Session* session, std::uint32_t sense = 0);

  // For RemotePeer.
  void send(const std::string& link, const wire::LinkMessage& message);
  void send_items(const std::string& link, wire::LinkItems&& message);
  void peer_finished(RemotePeer* peer);

  std::size_t conversation_count(const std::string& link) const;
  // Called with the link each time the last conversation on it ends (it ended, failed, or the
  // link went down), from inside the call that ended it: a part that waits for a link's
  // conversations to end acts on it once that call is over.
  using Idle = std::function<void(const std::string& link)>;
  void set_idle_observer(Idle observer) { idle_observer_ = std::move(observer); }
  // Called, from inside the call that found it, when the partner broke the protocol on session
  // (null: on no session of its own) of link; what says how. The observer may end the session.
  using Violation =
      std::function<void(const std::string& link, Session* session, const std::string& what)>;
  void set_violation_observer(Violation observer) { violation_observer_ = std::move(observer); }

 private:
  using Key = std::pair<std::uint32_t, bool>;  // number, from_connector
  using Peers = std::map<Key, std::unique_ptr<RemotePeer>>;

  RemotePeer* find(const std::string& link, const wire::ConversationRef& ref);
  // Frees peers once the handler that let go of them is over.
  void retire(std::unique_ptr<RemotePeer> peer);
  // Tells the idle observer when no conversation is left on the link.
  void note_ended(const std::string& link);

  asio::io_context& io_;
  NodeEngine& engine_;
  Transport& transport_;
  SessionPool& pool_;
  std::map<std::string, Peers> links_;
  std::vector<std::unique_ptr<RemotePeer>> retired_;
  bool retiring_ = false;  // a post to free retired_ is on its way
  Idle idle_observer_;
  Violation violation_observer_;
};

}  // namespace tavrin::node
