// The sessions bound over the node's links, and the allocations that wait for one.
//
// An allocation to an LU on another node takes a free session this node bound for that LU pair
// and mode, or binds a new one when the mode's session limit (counting the sessions either node
// bound) leaves room, or waits until one is free. It waits at most the node's link_wait (5 s) for
// a link that is down and its session_wait (30 s) for a session, then fails with an allocation
// failure that may be retried; when the program ends first, it is dropped. A bind from the
// partner is accepted for one of this node's LUs on a known mode within the same limit. The pool
// starts nothing itself: when a session is there it hands it to the Start function it was given
// (the conversation router), and it is told when a session is free again. The sessions of a link
// are gone when the link goes down.
//
// Session limits: each mode's limit comes from the network file until CNOS changes it for an LU
// pair (change_limits here, the partner's through on_cnos; both nodes keep the same limits). A
// limit of zero refuses new allocations of the pair (allocation failure, no retry) and fails
// those waiting; free sessions of the pair are unbound at once, sessions in use once their
// conversation has ended. A link held down by its operator (Transport::hold_down) takes no
// new sessions either, and is closed once none of its sessions is in use and no CNOS over it is
// waiting for an answer.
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
#include "links/session.h"
#include "links/session_snapshot.h"
#include "links/transport.h"

namespace tavrin::node {

class SessionPool {
 public:
  // Starts tp's conversation on a session of link kept for it (busy); the new end's id, or 0
  // when tp has ended (the session is then free again).
  using Start = std::function<std::uint32_t(const std::string& link, Session& session,
                                            const TpId& tp, const AllocateRequest& request)>;

  SessionPool(asio::io_context& io, const config::NodeConfig& node, NodeEngine& engine,
              Transport& transport, Start start);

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

  // CNOS. How a change of session limits asked here ended.
  enum class CnosResult { kOk, kPending, kRejected, kUnreachable };
  using CnosDone = std::function<void(CnosResult)>;
  // Sets the limit of mode (empty: every mode of this node) between local_lu and partner_lu
  // (fully qualified) here and on partner_node. Completes at once with kOk when the limits
  // already have that value or the partner LU is on this node; with kPending while a change for
  // the pair is outstanding; with kUnreachable when no link leads to partner_node, it does not
  // come up within link_wait as an allocation waits for it, it goes down, or the partner does
  // not answer in cnos_answer (the node's timings); else when the partner answers. A change
  // the partner does not take leaves the limits as they were.
  void change_limits(const FqLuName& local_lu, const FqLuName& partner_lu,
                     const std::string& partner_node, const std::string& mode,
                     std::uint32_t limit, CnosDone done);
  void on_cnos(const std::string& link, const wire::LinkCnos& cnos);
  void on_cnos_reply(const std::string& link, const wire::LinkCnosReply& reply);
  std::uint32_t limit(const FqLuName& local_lu, const FqLuName& partner_lu,
                      const std::string& mode) const;
  // Whether a change of the pair's limits asked here waits for the partner's answer.
  bool cnos_pending(const FqLuName& local_lu, const FqLuName& partner_lu) const {
    return outstanding_.count({local_lu, partner_lu}) != 0;
  }

  // The sessions, on every link, for which which() holds.
  std::vector<Session*> sessions_where(const std::function<bool(const Session&)>& which);
  // Unbinds a session of link and forgets it; its conversations must have been ended first.
  void drop_session(const std::string& link, Session* session);
  // Whether a conversation runs on a session of link.
  bool in_use(const std::string& link) const;
  // The link is held down: waiting allocations on it fail, and it is closed now or once its
  // last session in use is free.
  void link_held(const std::string& link);

  // For `tavrinctl status` and DISPLAY.
  std::size_t session_count(const std::string& link) const;
  // Every session of every link as it is now.
  std::vector<SessionSnapshot> snapshots() const;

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
  std::size_t count(const Link& link, const FqLuName& local_lu, const FqLuName& partner_lu,
                    const std::string& mode) const;
  using Pair = std::pair<FqLuName, FqLuName>;  // local LU, partner LU
  using Limits = std::map<std::string, std::uint32_t>;  // by mode
  struct Outstanding {
    std::uint32_t request = 0;
    std::string link;
    Limits before;
    CnosDone done;
    std::shared_ptr<asio::steady_timer> deadline;
  };
  struct Deferred {  // a partner's change, answered once the pair's sessions are not in use
    std::string link;
    std::uint32_t request = 0;
    Pair pair;
    std::shared_ptr<asio::steady_timer> deadline;
  };

  struct CnosWaiting {  // a change asked while its link was coming up
    std::string link;
    std::function<void()> retry;
    CnosDone done;
    std::shared_ptr<asio::steady_timer> deadline;
  };

  void fail_waiting(const std::string& name, Link& link, const std::function<bool(const Waiting&)>& which);
  void set_limits(const Pair& pair, const std::string& mode, std::uint32_t limit);
  bool limits_are(const Pair& pair, const std::string& mode, std::uint32_t limit) const;
  bool pair_in_use(const Pair& pair) const;
  void finish_outstanding(const Pair& pair, CnosResult result);
  void answer_deferred();
  void close_if_held_and_idle(const std::string& name);
  bool cnos_under_way(const std::string& name) const;
  void cnos_link_up(const std::string& name);
  FqLuName local_lu_of(const TpId& tp) const;  // empty when tp has ended

  asio::io_context& io_;
  const config::NodeConfig& node_;
  NodeEngine& engine_;
  Transport& transport_;
  Start start_;
  std::map<std::string, Link> links_;
  std::map<Pair, Limits> limits_;  // what CNOS set; a mode not here has its configured limit
  std::map<Pair, Outstanding> outstanding_;
  std::list<Deferred> deferred_;
  std::list<std::shared_ptr<CnosWaiting>> cnos_waiting_;
  std::uint32_t next_request_ = 1;
};

}  // namespace tavrin::node
