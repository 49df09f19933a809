// The node's links, in three parts wired together here: the transport (links/link_transport.h:
// listening, connecting, retrying, the handshake and framed messages), the session pool
// (links/session_pool.h: binds, session limits, allocations waiting for a session) and the
// conversation router (links/conversation_router.h: each conversation's items between its local
// end and the link). The manager sends each message that arrives to the part it is for, tells
// the parts when a link comes up or goes down, and is what the engine allocates through.
//
// The links/ folder is the node's side of other nodes and nothing else: it includes the engine's
// interfaces but the engine never includes it; it keeps no files beyond reading link secrets.
// A handshake message after the handshake ends that link.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "engine/node_engine.h"
#include "engine/remote_allocator.h"
#include "links/conversation_router.h"
#include "links/link_transport.h"
#include "links/session.h"
#include "links/session_pool.h"

namespace tavrin::node {

class LinkManager : public RemoteAllocator, private LinkEvents {
 public:
  // Opens nothing; engine is not used before start().
  LinkManager(asio::io_context& io, const NetworkConfig& network, const NodeConfig& node,
              NodeEngine& engine);
  ~LinkManager() override;

  // Reads each link's secret (a secret it cannot use is a startup problem, and that link stays
  // down), then listens and connects.
  void start() { transport_.start(); }
  // Only the first step of start(): for a caller that hands the links their connections itself.
  void load_secrets() { transport_.load_secrets(); }
  void stop() { transport_.stop(); }

  // Takes a connection a peer opened to this node (from a listener, or null for one made
  // elsewhere) and starts its handshake.
  std::shared_ptr<LinkConnection> admit(asio::ip::tcp::socket socket, LinkListener* listener) {
    return transport_.admit(std::move(socket), listener);
  }

  // Completes once a session is there, or an allocation failure when the link stays down.
  void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                Done done) override {
    pool_.allocate(tp, request, route, std::move(done));
  }

  // CNOS: SessionPool::change_limits.
  void change_limits(const std::string& local_lu, const std::string& partner_lu,
                     const std::string& partner_node, const std::string& mode,
                     std::uint32_t limit, SessionPool::CnosDone done) {
    pool_.change_limits(local_lu, partner_lu, partner_node, mode, limit, std::move(done));
  }

  // Ends the sessions of a local LU, partner LU and mode (fully qualified names), or the one
  // session of that id: their conversations end with a resource failure (a retry may work) here
  // and at the partner, and each session is unbound. Returns how many there were.
  std::size_t deactivate_sessions(const std::string& local_lu, const std::string& partner_lu,
                                  const std::string& mode);
  std::size_t deactivate_session(const wire::SessionId& id);

  // Link administration: a link taken down administratively (soft) takes no new sessions (allocations
  // over it fail, binds from the partner are refused), goes down once none of its sessions is in
  // use, and is not reconnected, nor a connection from the partner taken, until start_link.
  enum class TakeDown {
    kTakingDown,       // it was active: it goes down once its sessions are out of use
    kAlreadyInactive,  // no connection: it stays down from now on
    kInProgress,       // taken down already, a session of it still in use
    kUnknownLink,
  };
  // hard: the link's sessions are ended at once (their conversations fail with a resource
  // failure), so that it goes down now.
  TakeDown take_down(const std::string& link, bool hard);
  // Ends the administrative hold of take_down; the link connects (or takes the partner's
  // connection) again. False for a link this node does not have.
  bool start_link(const std::string& link) { return transport_.release(link); }
  // Every link of this node, by name.
  std::vector<std::string> link_names() const;

  // Each link, its sessions and conversations, for `tavrinctl status`.
  std::string describe() const;
  // Every session of every link, for DISPLAY.
  std::vector<const Session*> sessions() const { return pool_.sessions(); }
  bool link_active(const std::string& link) const { return transport_.active(link); }

 private:
  void link_up(const std::string& link) override;
  void link_down(const std::string& link) override;
  void link_message(const std::string& link, wire::LinkMessage&& message) override;
  std::size_t end_sessions(const std::vector<Session*>& sessions);

  LinkTransport transport_;
  SessionPool pool_;
  ConversationRouter router_;
};

}  // namespace tavrin::node
