// The node's links, in three parts wired together here: the transport (links/transport.h; for
// TCP links links/link_transport.h: listening, connecting, retrying, the handshake and framed
// messages; for hpr-ip links links/hpr_transport.h: LDLC, RTP and FID5 sessions over UDP; both
// behind one links/transport_set.h), the session pool (links/session_pool.h: binds, session
// limits, allocations waiting for a session) and the conversation router
// (links/conversation_router.h: each conversation's items between its local end and the link);
// the pool and the router see the transport only
// through its interface. The manager sends each message that arrives to the part it is for, tells
// the parts when a link comes up or goes down, and is what the engine allocates through.
//
// The links/ folder is the node's side of other nodes and nothing else: it includes the engine's
// interfaces but the engine never includes it; it keeps no files beyond reading link secrets.
// A handshake message after the handshake ends that link; a partner that breaks the pacing rules
// on a session loses that session (sense kSensePacingError), or the link when it names none.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/network_config.h"
#include "engine/node_engine.h"
#include "engine/remote_allocator.h"
#include "links/conversation_router.h"
#include "links/hpr_transport.h"
#include "links/link_transport.h"
#include "links/session.h"
#include "links/session_pool.h"
#include "links/transport_set.h"
#include "wire/control_protocol.h"

namespace tavrin::node {

class LinkManager : public RemoteAllocator, private LinkEvents {
 public:
  // Opens nothing; engine is not used before start().
  LinkManager(asio::io_context& io, const config::NetworkConfig& network,
              const config::NodeConfig& node, NodeEngine& engine);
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
    return tcp_.admit(std::move(socket), listener);
  }

  // Completes once a session is there, or an allocation failure when the link stays down; at
  // once with an allocation failure (retry) when the link is stopping or stopped.
  void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                Done done) override;

  // The links as component services of the node: stopped and started by an operator, as all of
  // them together (link empty) or one by name. An unknown name does nothing.
  //   stop_links(link, false): soft. No new conversation is allocated on the link; once its
  //     conversations have ended its connection closes. stopping until then, stopped after.
  //   stop_links(link, true): at once. The connection closes now; its conversations end with a
  //     resource failure.
  //   start_links(link): connects (or listens) again; starting until the partner proves itself.
  // A stopped link is not retried and refuses its partner's connections.
  enum class ServiceState { kStarted, kStarting, kStopping, kStopped, kFailed };
  void stop_links(const std::string& link, bool at_once);
  void start_links(const std::string& link);
  // One link's state, or with link empty that of all of them: failed when one cannot be used (no
  // secret) or its partner does not answer, else stopping, stopped or starting when one is, else
  // started. Only for a link this node has, or for a node that has links.
  ServiceState service_state(const std::string& link) const;
  // Whether the link (link empty: every link) has a usable secret.
  bool usable(const std::string& link) const;

  // CNOS: SessionPool::change_limits.
  void change_limits(const FqLuName& local_lu, const FqLuName& partner_lu,
                     const std::string& partner_node, const std::string& mode,
                     std::uint32_t limit, SessionPool::CnosDone done) {
    pool_.change_limits(local_lu, partner_lu, partner_node, mode, limit, std::move(done));
  }

  // Ends the sessions of a local LU, partner LU and mode (fully qualified names), or the one
  // session of that id: their conversations end with a resource failure (a retry may work) here
  // and at the partner, and each session is unbound. Returns how many there were.
  std::size_t deactivate_sessions(const FqLuName& local_lu, const FqLuName& partner_lu,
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
  // It also ends a stop of stop_links: both are one hold of the link.
  bool start_link(const std::string& link) {
    stopped_.erase(link);
    return transport_.release(link);
  }
  // Every link of this node, by name.
  std::vector<std::string> link_names() const;
  // Whether this node connects the link (the partner listens).
  bool connector(const std::string& link) const { return transport_.connector(link); }
  // Whether the link is held down (take_down, stop_links): no connection is made or taken.
  bool held(const std::string& link) const { return transport_.held(link); }
  // Ends the link's connection as a broken line would: its conversations end with a resource
  // failure. Whether it connects again is the transport's (a held link does not).
  void break_link(const std::string& link, const std::string& reason) { transport_.close(link, reason); }
  // Told after the link manager's own handling each time a link comes up (true) or goes down.
  void set_link_observer(std::function<void(const std::string& link, bool up)> observer) {
    observer_ = std::move(observer);
  }

  // Each link, its sessions and conversations, for `tavrinctl status` and `tavrinctl links`.
  std::vector<wire::LinkInfo> link_infos() const;
  // The session limit of a pair and mode, and whether a change of it is outstanding.
  std::uint32_t limit(const FqLuName& local_lu, const FqLuName& partner_lu,
                      const std::string& mode) const {
    return pool_.limit(local_lu, partner_lu, mode);
  }
  bool cnos_pending(const FqLuName& local_lu, const FqLuName& partner_lu) const {
    return pool_.cnos_pending(local_lu, partner_lu);
  }
  // The node the link leads to; empty for a link this node does not have.
  std::string partner_of(const std::string& link) const;
  // Every session of every link as it is now, for DISPLAY.
  std::vector<SessionSnapshot> session_snapshots() const { return pool_.snapshots(); }
  bool link_active(const std::string& link) const { return transport_.active(link); }
  // A line trace of the link's datagrams (links/transport.h).
  LineTraceAnswer start_line_trace(const std::string& link, const LineTraceRequest& request) {
    return transport_.start_line_trace(link, request);
  }
  LineTraceAnswer stop_line_trace(const std::string& link, const std::string& path) {
    return transport_.stop_line_trace(link, path);
  }

 private:
  void link_up(const std::string& link) override;
  void link_down(const std::string& link) override;
  void link_message(const std::string& link, wire::LinkMessage&& message) override;
  // sense: 0 when a retry may work, else the sense code the partner is told.
  std::size_t end_sessions(const std::vector<Session*>& sessions, std::uint32_t sense = 0);
  // The partner broke the protocol on session of link: logged once, and the session is ended.
  void end_for_violation(const std::string& link, Session* session, const std::string& what);

  // Closes each soft-stopping link that has no conversation left; run when one is stopped and
  // (posted) when the router says that the last conversation on such a link ended.
  void check_stopping();

  LinkTransport tcp_;
  HprTransport hpr_;
  TransportSet transport_;  // the two above: each link's calls go to the one that carries it
  SessionPool pool_;
  ConversationRouter router_;
  // Links an operator stopped: true while soft-stopping (the connection is still there).
  std::map<std::string, bool> stopped_;
  std::function<void(const std::string&, bool)> observer_;
  std::string network_id_;
  asio::io_context& io_;
};

}  // namespace tavrin::node
