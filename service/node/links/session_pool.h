// The sessions bound over the node's links, and the allocations that wait for one.
//
// An allocation to an LU on another node takes a free session this node bound for that LU pair
// and mode, or binds a new one when the mode's session limit (counting the sessions either node
// bound) leaves room, or waits until one is free. It waits at most 5 s for a link that is down
// and 30 s for a session, then fails with an allocation failure that may be retried; when the
// program ends first, it is dropped. A bind from the partner is accepted for one of this node's
// LUs on a known mode within the same limit. The pool starts nothing itself: when a session is
// there it hands it to the Start function it was given (the conversation router), and it is told
// when a session is free again. The sessions of a link are gone when the link goes down.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "engine/node_engine.h"
#include "engine/remote_allocator.h"
#include "links/link_transport.h"
#include "links/session.h"

namespace tavrin::node {

class SessionPool {
 public:
  // Starts tp's conversation on a session of link kept for it (busy); the new end's id, or 0
  // when tp has ended (the session is then free again).
  using Start = std::function<std::uint32_t(const std::string& link, Session& session,
                                            const TpId& tp, const AllocateRequest& request)>;

  SessionPool(asio::io_context& io, const NodeConfig& node, NodeEngine& engine,
              LinkTransport& transport, Start start);

  void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                RemoteAllocator::Done done);

  // From the link.
  void link_up(const std::string& link);
  void link_down(const std::string& link);
  void on_bind(const std::string& link, const wire::LinkBind& bind);
  void on_bind_reply(const std::string& link, const wire::LinkBindReply& reply);
  void on_unbind(const std::string& link, const wire::LinkUnbind& unbind);

  // The partner's session an incoming conversation names; nullptr when it bound none such.
  Session* partner_session(const std::string& link, const wire::SessionId& id);
  // A conversation on link ended, on session (null: none): the session is free, and the waiting
  // allocations are served.
  void session_free(const std::string& link, Session* session);

  // For `tavrinctl status` and DISPLAY.
  std::size_t session_count(const std::string& link) const;
  std::string describe(const std::string& link) const;
  std::vector<const Session*> sessions() const;

 private:
  struct Waiting {
    TpId tp{};
    AllocateRequest request;
    PartnerRoute route;
    RemoteAllocator::Done done;
    std::shared_ptr<asio::steady_timer> deadline;
    Session* binding = nullptr;  // a bind sent for this allocation
  };
  struct Link {
    std::list<std::unique_ptr<Session>> sessions;
    std::list<std::shared_ptr<Waiting>> waiting;
  };

  void serve_waiting(const std::string& name, Link& link);
  // Tries to move one waiting allocation on; true when it is done (started or failed).
  bool try_allocate(const std::string& name, Link& link, const std::shared_ptr<Waiting>& waiting);
  void start_on(const std::string& name, Session& session, const std::shared_ptr<Waiting>& waiting);
  std::size_t count(const Link& link, const std::string& local_lu, const std::string& partner_lu,
                    const std::string& mode) const;
  std::uint32_t session_limit(const std::string& mode) const;

  asio::io_context& io_;
  const NodeConfig& node_;
  NodeEngine& engine_;
  LinkTransport& transport_;
  Start start_;
  std::map<std::string, Link> links_;
};

}  // namespace tavrin::node
