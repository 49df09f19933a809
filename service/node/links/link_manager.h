// The node's links: one per [[links]] entry of the network file that names this node. The node
// whose name sorts first connects; the other listens on its address for that link. A link that is
// down is retried with backoff, for as long as the node runs.
//
// Over each link the manager binds sessions between LU pairs on a mode (never more than the mode's
// session limit, counting the sessions either node bound), reuses free ones for later
// conversations, and runs each conversation's items between its local end and the link (through a
// RemotePeer). When a link goes down, every conversation on it ends with a resource failure and
// its sessions are gone.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "config/network_config.h"
#include "engine/node_engine.h"
#include "engine/partner_route.h"
#include "engine/remote_allocator.h"
#include "links/link_connection.h"
#include "links/link_listener.h"
#include "links/remote_peer.h"
#include "links/session.h"

namespace tavrin::node {

class LinkManager : public RemoteAllocator {
 public:
  using AllocateDone = RemoteAllocator::Done;

  // Does nothing yet: engine is not used before start().
  LinkManager(asio::io_context& io, const NetworkConfig& network, const NodeConfig& node,
              NodeEngine& engine);
  ~LinkManager() override;

  // Reads each link's secret (a secret it cannot use is a startup problem, and that link stays
  // down), then listens and connects.
  void start();
  // Only the first step of start(): for a caller that hands the links their connections itself.
  void load_secrets();
  void stop();

  // Takes a connection a peer opened to this node (from a listener, or null for one made
  // elsewhere) and starts its handshake.
  std::shared_ptr<LinkConnection> admit(asio::ip::tcp::socket socket, LinkListener* listener);

  // An allocation to an LU on another node: completes once a session is there, or with an
  // allocation failure when the link stays down.
  void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                AllocateDone done) override;

  // For RemotePeer.
  void send(const std::string& link, const wire::LinkMessage& message);
  void send_items(const std::string& link, wire::LinkItems&& message);
  void peer_finished(RemotePeer* peer);

  std::string describe() const;
  // Every session of every link, for DISPLAY.
  std::vector<const Session*> sessions() const;
  bool link_active(const std::string& link) const;

 private:
  struct Waiting {
    TpId tp{};
    AllocateRequest request;
    PartnerRoute route;
    AllocateDone done;
    std::shared_ptr<asio::steady_timer> deadline;
    Session* binding = nullptr;  // a bind sent for this allocation
  };
  using ConversationKey = std::pair<std::uint32_t, bool>;
  struct LinkState {
    const LinkConfig* config = nullptr;
    std::string name;
    std::string partner;
    std::string partner_address;
    bool connector = false;
    std::string secret;
    bool usable = false;  // a secret was loaded
    std::shared_ptr<LinkConnection> connection;  // set once authenticated
    std::shared_ptr<LinkConnection> connecting;
    std::unique_ptr<asio::steady_timer> retry;
    std::chrono::milliseconds backoff{100};
    // Failed attempts to reach the partner since the last notice of them, and when the next
    // notice may be logged.
    unsigned unanswered = 0;
    std::chrono::steady_clock::time_point next_notice{};
    std::map<ConversationKey, std::unique_ptr<RemotePeer>> conversations;
    std::list<std::unique_ptr<Session>> sessions;
    std::list<std::shared_ptr<Waiting>> waiting;
  };

  LinkState* link_to(const std::string& node);
  LinkState* link_named(const std::string& name);
  void listen(const std::string& address);
  void connect(LinkState& link);
  void schedule_retry(LinkState& link);
  void note_unanswered(LinkState& link, const std::string& reason);
  void on_ready(LinkState& link, const std::shared_ptr<LinkConnection>& connection);
  void on_closed(LinkState& link, const std::shared_ptr<LinkConnection>& connection);
  void on_message(LinkState& link, wire::LinkMessage&& message);
  void serve_waiting(LinkState& link);
  // Tries to move one waiting allocation on; true when it is done (started or failed).
  bool try_allocate(LinkState& link, const std::shared_ptr<Waiting>& waiting);
  void start_conversation(LinkState& link, Session& session, const std::shared_ptr<Waiting>& w);
  std::size_t session_count(const LinkState& link, const std::string& local_lu,
                            const std::string& partner_lu, const std::string& mode) const;
  std::uint32_t session_limit(const std::string& mode) const;
  void on_bind(LinkState& link, const wire::LinkBind& bind);
  void on_attach(LinkState& link, const wire::LinkAttach& attach);

  asio::io_context& io_;
  const NetworkConfig& network_;
  const NodeConfig& node_;
  NodeEngine& engine_;
  bool stopped_ = false;
  std::unique_ptr<asio::ssl::context> tls_client_;
  std::unique_ptr<asio::ssl::context> tls_server_;
  std::map<std::string, LinkState> links_;
  std::map<std::string, std::unique_ptr<LinkListener>> listeners_;
};

}  // namespace tavrin::node
