/*
 * Ties the sessions and conversations of the node's links to the transport that carries them.
 * Incoming link messages arrive at link_message and go by type to pool_ for sessions or to router_
 * for conversations, while both send through transport_. Where conversations and sessions are
 * ended together, router_ goes before pool_, since conversations use sessions by pointer. stopped_
 * overlays this with the operator's stops: a name maps to true while the link waits for its
 * conversations to end and to false once it is stopped, and a name in it refuses new allocations
 * until start_links removes it.
 */
#include "link_manager.h"

#include <asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "log/node_log.h"
#include "tavrin/return_codes.h"
#include "wire/hex_text.h"

namespace tavrin::node {

// pool_ and router_ need each other: router_ is given pool_ directly, while pool_ gets a callback
// that reaches router_ through this. The callback must therefore not run before construction is
// complete.
LinkManager::LinkManager(asio::io_context& io, const config::NetworkConfig& network,
                         const config::NodeConfig& node, NodeEngine& engine)
    : tcp_(io, network, node, *this),
      hpr_(io, network, node, *this),
      transport_({&tcp_, &hpr_}),
      pool_(io, node, engine, transport_,
            [this](const std::string& link, Session& session, const TpId& tp,
                   const AllocateRequest& request) {
              return router_.start(link, session, tp, request);
            }),
      router_(io, engine, transport_, pool_),
      network_id_(node.network_id),
      io_(io) {
  router_.set_idle_observer([this](const std::string& link) {
    // Only a link still waiting in a soft stop needs the check; an absent entry or one already
    // false has nothing left to close.
    const auto held = stopped_.find(link);
    if (held == stopped_.end() || !held->second) return;
    // Posted rather than called, because check_stopping can close the link, and that must not
    // happen inside the router's own notification.
    asio::post(io_, [this] { check_stopping(); });
  });
  router_.set_violation_observer(
      [this](const std::string& link, Session* session, const std::string& what) {
        end_for_violation(link, session, what);
      });
}

// A violation tied to a session costs that session alone, and the link's other sessions go on.
// Without a session there is nothing smaller to end, so the whole link is closed.
void LinkManager::end_for_violation(const std::string& link, Session* session,
                                    const std::string& what) {
  std::string partner;
  for (const auto& d : transport_.describe()) {
    if (d.name == link) partner = d.partner;
  }
  // Eight hex digits and the terminating zero.
  char sense[9];
  std::snprintf(sense, sizeof sense, "%08X", rc::kSensePacingError);
  if (session == nullptr) {
    log_warning("link " + link + ": partner " + partner + " " + what + "; the link is ended");
    transport_.close(link, "pacing violation");
    return;
  }
  const std::string id = wire::hex_text(session->id);
  log_warning("link " + link + ": partner " + partner + " " + what + " on session " + id + " (" +
              session->local_lu + " - " + session->partner_lu + " " + session->mode +
              "); the session is ended with sense " + sense);
  end_sessions({session}, rc::kSensePacingError);
}

// The body runs before any member is destroyed, so pool_ and router_ still exist while the
// transport stops.
LinkManager::~LinkManager() { transport_.stop(); }

void LinkManager::link_up(const std::string& link) {
  pool_.link_up(link);
  // The observer is told last, so that it finds the pool already aware of the link.
  if (observer_) observer_(link, true);
}

// Every conversation on the link fails; its sessions are gone.
void LinkManager::link_down(const std::string& link) {
  // The router lets go of its conversations before the pool drops the sessions they run on.
  router_.link_down(link);
  pool_.link_down(link);
  if (observer_) observer_(link, false);
}

void LinkManager::link_message(const std::string& link, wire::LinkMessage&& message) {
  if (auto* bind = std::get_if<wire::LinkBind>(&message)) return pool_.on_bind(link, *bind);
  if (auto* reply = std::get_if<wire::LinkBindReply>(&message)) return pool_.on_bind_reply(link, *reply);
  if (auto* unbind = std::get_if<wire::LinkUnbind>(&message)) return pool_.on_unbind(link, *unbind);
  if (auto* attach = std::get_if<wire::LinkAttach>(&message)) return router_.on_attach(link, *attach);
  if (auto* items = std::get_if<wire::LinkItems>(&message)) return router_.on_items(link, std::move(*items));
  if (auto* ack = std::get_if<wire::LinkAck>(&message)) return router_.on_ack(link, *ack);
  if (auto* end = std::get_if<wire::LinkEnd>(&message)) return router_.on_end(link, *end);
  if (auto* cnos = std::get_if<wire::LinkCnos>(&message)) return pool_.on_cnos(link, *cnos);
  if (auto* reply = std::get_if<wire::LinkCnosReply>(&message)) return pool_.on_cnos_reply(link, *reply);
  // A handshake message after the handshake: the peer is confused; end the link.
  transport_.close(link, "unexpected message");
}

// Returns how many sessions were ended; zero when none matches all three values.
std::size_t LinkManager::deactivate_sessions(const FqLuName& local_lu,
                                             const FqLuName& partner_lu,
                                             const std::string& mode) {
  return end_sessions(pool_.sessions_where([&](const Session& s) {
    return s.local_lu == local_lu && s.partner_lu == partner_lu && s.mode == mode;
  }));
}

std::size_t LinkManager::deactivate_session(const wire::SessionId& id) {
  return end_sessions(pool_.sessions_where([&](const Session& s) { return s.id == id; }));
}

// The partner hears the unbind first, so that it starts nothing more on the session while its
// conversations end.
std::size_t LinkManager::end_sessions(const std::vector<Session*>& sessions,
                                      std::uint32_t sense) {
  for (Session* session : sessions) {
    // A copy, because the name is still needed after drop_session, when session must no longer be
    // used.
    const std::string link = session->link;
    transport_.send(link, wire::LinkUnbind{session->id});
    router_.end_on_session(link, session, sense);
    pool_.drop_session(link, session);
    // A link taken down softly goes once its last session has.
    if (transport_.held(link)) pool_.link_held(link);
  }
  return sessions.size();
}

LinkManager::TakeDown LinkManager::take_down(const std::string& link, bool hard) {
  const auto names = link_names();
  if (std::find(names.begin(), names.end(), link) == names.end()) return TakeDown::kUnknownLink;
  // Read before hold_down, which would otherwise make a first request look like a repeated one.
  const bool was_held = transport_.held(link);
  const bool active = transport_.active(link);
  // Held even when inactive, so that the request also applies to a link that is down at the
  // moment. On an active link a first soft call gives kTakingDown, a second soft call kInProgress,
  // and a hard call after that ends the sessions and gives kTakingDown again.
  transport_.hold_down(link);
  if (!active) return TakeDown::kAlreadyInactive;
  if (was_held && !hard) return TakeDown::kInProgress;
  if (hard) end_sessions(pool_.sessions_where([&](const Session& s) { return s.link == link; }));
  // Needed here as well as in end_sessions: a link without sessions never enters that loop.
  pool_.link_held(link);
  return TakeDown::kTakingDown;
}

void LinkManager::allocate(const TpId& tp, const AllocateRequest& request,
                           const PartnerRoute& route, Done done) {
  const std::string* link = transport_.link_to(route.node);
  // Both soft-stopping and stopped links refuse, otherwise new conversations could keep a soft
  // stop from ever finishing. Here done is called before allocate returns.
  if (link != nullptr && stopped_.count(*link)) return done({Outcome::kAllocFailureRetry, 0}, 0);
  pool_.allocate(tp, request, route, std::move(done));
}

std::vector<std::string> LinkManager::link_names() const {
  std::vector<std::string> names;
  for (const auto& link : transport_.describe()) names.push_back(link.name);
  return names;
}

// An empty name asks about all links. A name that matches none gives true, as no unusable link is
// found.
bool LinkManager::usable(const std::string& link) const {
  for (const auto& d : transport_.describe()) {
    if ((link.empty() || d.name == link) && !d.usable) return false;
  }
  return true;
}

void LinkManager::stop_links(const std::string& link, bool at_once) {
  for (const auto& name : link_names()) {
    if (!link.empty() && name != link) continue;
    const bool known = stopped_.count(name) != 0;
    if (known && !stopped_[name]) continue;  // already stopped
    if (!known) log_info("link " + name + (at_once ? ": stopping at once" : ": stopping once its conversations end"));
    // An inactive link has nothing to wait for and is stopped at once even when a soft stop was
    // asked for. A later call with at_once turns a waiting true into false and closes the link; a
    // repeated soft call leaves it waiting.
    stopped_[name] = !at_once && transport_.active(name);
    if (!stopped_[name]) {
      transport_.hold_down(name);
      transport_.close(name, "link stopped");
    }
  }
  // An active link that already has no conversations may get no further idle notice, so it is
  // checked here.
  check_stopping();
}

void LinkManager::start_links(const std::string& link) {
  for (const auto& name : link_names()) {
    if (!link.empty() && name != link) continue;
    // A link taken down by DEACTIVATE_LOGICAL_LINK is held as a stopped one is: both start here.
    // One that failed (no usable secret, or its partner does not answer) is tried again, its
    // secret read again.
    if (stopped_.erase(name) == 0 && !transport_.held(name)) {
      transport_.retry(name);
      continue;
    }
    log_info("link " + name + ": starting");
    transport_.release(name);
  }
}

// A soft-stopping link closes once no conversation is left on it (or it went down meanwhile).
void LinkManager::check_stopping() {
  for (auto& [name, soft] : stopped_) {
    if (!soft) continue;
    if (transport_.active(name) && router_.conversation_count(name) > 0) continue;
    // Cleared before closing, so that an idle notice during the close finds no stop pending.
    soft = false;
    transport_.hold_down(name);
    transport_.close(name, "link stopped");
  }
}

// Combines the matching links into one state, the first that applies of failed, stopping, stopped
// and starting. With one link active and another stopped the answer is kStopped; with no matching
// link it is kStarted.
LinkManager::ServiceState LinkManager::service_state(const std::string& link) const {
  bool starting = false, stopping = false, stopped = false, failed = false;
  for (const auto& d : transport_.describe()) {
    if (!link.empty() && d.name != link) continue;
    const auto held = stopped_.find(d.name);
    // A stop in stopped_ is looked at before the link's health, so a deliberately stopped link
    // does not count as failed.
    if (held != stopped_.end()) {
      (held->second ? stopping : stopped) = true;
    } else if (d.held) {
      // Taken down by DEACTIVATE_LOGICAL_LINK: stopping while its sessions are in use.
      (d.active ? stopping : stopped) = true;
    } else if (!d.usable || d.failing) {
      failed = true;
    } else if (!d.active) {
      starting = true;
    }
  }
  if (failed) return ServiceState::kFailed;
  if (stopping) return ServiceState::kStopping;
  if (stopped) return ServiceState::kStopped;
  if (starting) return ServiceState::kStarting;
  return ServiceState::kStarted;
}

std::string LinkManager::partner_of(const std::string& link) const {
  for (const auto& d : transport_.describe()) {
    if (d.name == link) return d.partner;
  }
  return {};
}

std::vector<wire::LinkInfo> LinkManager::link_infos() const {
  std::vector<wire::LinkInfo> infos;
  // Taken once for all links; each link then picks out its own sessions by name.
  const auto sessions = pool_.snapshots();
  for (const auto& link : transport_.describe()) {
    wire::LinkInfo info;
    info.link_name = link.name;
    info.adjacent_node_name = network_id_ + "." + link.partner;
    if (!link.usable) {
      info.state = wire::kLinkNotStarted;
      info.state_detail = "no usable secret";
    } else if (link.active) {
      // A held link that is still active is finishing its sessions, so it shows as going down.
      info.state = link.held ? wire::kLinkGoingDown : wire::kLinkActive;
      if (link.held) info.state_detail = "deactivated";
    } else {
      info.state = wire::kLinkInactive;
      if (link.held && link.x25) {
        info.state_detail =
            "X.25 link held down; tavrinctl link start, or LINKMEND after a failure, brings it back";
      } else if (link.held) {
        info.state_detail = "deactivated; tavrinctl link start brings it back";
      }
    }
    info.encrypted = link.encrypted;
    info.connects = link.connector;
    info.address = link.address;
    if (link.since != 0) info.since = link.since;
    info.times_up = link.times_up;
    info.messages_sent = link.messages_sent;
    info.messages_received = link.messages_received;
    info.last_error = link.last_error;
    info.session_count = static_cast<std::uint32_t>(pool_.session_count(link.name));
    info.conversation_count = static_cast<std::uint32_t>(router_.conversation_count(link.name));
    for (const SessionSnapshot& s : sessions) {
      if (s.link != link.name) continue;
      wire::SessionInfo session;
      session.session_id = wire::hex_text(s.id);
      session.fq_lu_name = s.local_lu.text();
      session.fq_partner_lu_name = s.partner_lu.text();
      session.mode_name = s.mode;
      session.bound_here = s.bound_here;
      session.in_use = s.in_use;
      session.conversation_id = s.conversation_id;
      // The snapshot has one size and one window, so both directions report the same values.
      session.send_ru_size = session.receive_ru_size = s.max_ru_size;
      session.send_pacing = session.receive_pacing = s.pacing_window;
      session.conversations = s.conversations;
      session.data_bytes_sent = s.bytes_sent;
      session.data_bytes_received = s.bytes_received;
      info.sessions.push_back(std::move(session));
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace tavrin::node
