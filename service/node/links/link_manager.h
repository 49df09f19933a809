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

  // Each link, its sessions and conversations, for `tavrinctl status`.
  std::string describe() const;
  // Every session of every link, for DISPLAY.
  std::vector<const Session*> sessions() const { return pool_.sessions(); }
  bool link_active(const std::string& link) const { return transport_.active(link); }

 private:
  void link_up(const std::string& link) override;
  void link_down(const std::string& link) override;
  void link_message(const std::string& link, wire::LinkMessage&& message) override;

  LinkTransport transport_;
  SessionPool pool_;
  ConversationRouter router_;
};

}  // namespace tavrin::node
