#include "link_manager.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <cstdio>
#include <random>
#include <sstream>

#include "links/link_auth.h"
#include "log/node_log.h"
#include "log/startup_report.h"
#include "tavrin/return_codes.h"

namespace tavrin::node {
namespace {

using asio::ip::tcp;

// How long an allocation waits for its link to come up, or for a session to be free.
constexpr auto kLinkWait = std::chrono::seconds(5);
constexpr auto kSessionWait = std::chrono::seconds(30);
constexpr auto kMaxBackoff = std::chrono::milliseconds(2000);
// How long a connection attempt may take, and how often a partner that does not answer is noted
// in the log.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr auto kUnansweredNoticeEvery = std::chrono::seconds(60);

bool split_address(const std::string& address, std::string& host, std::string& port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !host.empty() && !port.empty();
}

wire::SessionId new_session_id() {
  static std::mt19937_64 random{std::random_device{}()};
  wire::SessionId id{};
  const std::uint64_t value = random();
  for (int i = 0; i < 8; ++i) id[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return id;
}

}  // namespace

LinkManager::LinkManager(asio::io_context& io, const NetworkConfig& network,
                         const NodeConfig& node, NodeEngine& engine)
    : io_(io),
      network_(network),
      node_(node),
      engine_(engine),
      tls_client_(make_tls_client_context()),
      tls_server_(make_tls_server_context()) {
  for (const auto& config : network.links) {
    const bool first = config.first.node == node.name;
    const bool second = config.second.node == node.name;
    if (!first && !second) continue;
    LinkState& link = links_[config.name];
    link.config = &config;
    link.name = config.name;
    link.partner = first ? config.second.node : config.first.node;
    link.partner_address = first ? config.second.address : config.first.address;
    link.connector = node.name < link.partner;
    link.retry = std::make_unique<asio::steady_timer>(io_);
  }
}

LinkManager::~LinkManager() { stop(); }

void LinkManager::load_secrets() {
  for (auto& [name, link] : links_) {
    std::string error;
    link.usable = load_link_secret(link.config->secret_file, link.secret, error);
    if (!link.usable) report_startup_problem("link " + name, "not started: " + error);
  }
}

void LinkManager::start() {
  load_secrets();
  for (auto& [name, link] : links_) {
    if (!link.usable) continue;
    if (link.connector) {
      connect(link);
    } else {
      const auto& self = link.config->first.node == node_.name ? link.config->first : link.config->second;
      listen(self.address);
    }
  }
}

void LinkManager::stop() {
  stopped_ = true;
  for (auto& [address, listener] : listeners_) listener->stop();
  for (auto& [name, link] : links_) {
    link.retry->cancel();
    if (link.connecting) link.connecting->close("node stopping");
    if (link.connection) link.connection->close("node stopping");
  }
}

LinkManager::LinkState* LinkManager::link_to(const std::string& node) {
  for (auto& [name, link] : links_) {
    if (link.partner == node) return &link;
  }
  return nullptr;
}

LinkManager::LinkState* LinkManager::link_named(const std::string& name) {
  auto it = links_.find(name);
  return it == links_.end() ? nullptr : &it->second;
}

bool LinkManager::link_active(const std::string& name) const {
  auto it = links_.find(name);
  return it != links_.end() && it->second.connection != nullptr;
}

void LinkManager::listen(const std::string& address) {
  if (listeners_.count(address)) return;
  std::string host, port;
  if (!split_address(address, host, port)) return;
  std::error_code ec;
  tcp::resolver resolver(io_);
  const auto endpoints = resolver.resolve(host, port, ec);
  if (ec || endpoints.empty()) {
    report_startup_problem("links", "cannot listen on " + address + ": " + ec.message());
    return;
  }
  auto acceptor = std::make_unique<tcp::acceptor>(io_);
  const tcp::endpoint endpoint = *endpoints.begin();
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    report_startup_problem("links", "cannot listen on " + address + ": " + ec.message());
    return;
  }
  log_info("listening for links on " + address);
  auto listener = std::make_unique<LinkListener>(
      std::move(acceptor), address,
      [this](tcp::socket socket, LinkListener& from) { return admit(std::move(socket), &from); });
  listener->start();
  listeners_[address] = std::move(listener);
}

std::shared_ptr<LinkConnection> LinkManager::admit(tcp::socket socket, LinkListener* listener) {
  if (stopped_) return nullptr;
  LinkConnection::Handlers handlers;
  handlers.find_link = [this](const std::string& name, const std::string& peer, bool encrypted,
                              std::string& secret) {
    LinkState* link = link_named(name);
    if (link == nullptr || link->connector || link->partner != peer || !link->usable) return false;
    // An encrypted link is never taken in the clear, nor a plain one under TLS.
    if (link->config->encrypted != encrypted) return false;
    secret = link->secret;
    return true;
  };
  handlers.find_encrypted_link = [this](const std::string& name, std::string& secret) {
    LinkState* link = link_named(name);
    if (link == nullptr || link->connector || !link->usable || !link->config->encrypted) return false;
    secret = link->secret;
    return true;
  };
  handlers.ready = [this, listener](const std::shared_ptr<LinkConnection>& connection) {
    if (listener != nullptr) listener->forget(connection);
    if (LinkState* link = link_named(connection->link())) on_ready(*link, connection);
  };
  handlers.message = [this](const std::shared_ptr<LinkConnection>& connection, wire::LinkMessage&& m) {
    LinkState* link = link_named(connection->link());
    if (link != nullptr && link->connection == connection) on_message(*link, std::move(m));
  };
  handlers.closed = [this, listener](const std::shared_ptr<LinkConnection>& connection) {
    if (listener != nullptr) listener->forget(connection);
    if (LinkState* link = link_named(connection->link())) on_closed(*link, connection);
  };
  auto connection = std::make_shared<LinkConnection>(std::move(socket), node_.name, std::move(handlers));
  connection->start_as_acceptor(tls_server_.get());
  return connection;
}

void LinkManager::connect(LinkState& link) {
  if (stopped_ || link.connection || link.connecting) return;
  std::string host, port;
  if (!split_address(link.partner_address, host, port)) return;
  auto socket = std::make_shared<tcp::socket>(io_);
  auto resolver = std::make_shared<tcp::resolver>(io_);
  const std::string name = link.name;
  resolver->async_resolve(host, port, [this, socket, resolver, name](std::error_code ec,
                                                                     tcp::resolver::results_type results) {
    LinkState* state = link_named(name);
    if (state == nullptr || stopped_) return;
    if (ec) {
      note_unanswered(*state, "cannot resolve " + state->partner_address + ": " + ec.message());
      return schedule_retry(*state);
    }
    // A partner that never answers (packets dropped) is given up on after a while.
    auto timeout = std::make_shared<asio::steady_timer>(io_);
    auto timed_out = std::make_shared<bool>(false);
    timeout->expires_after(kConnectTimeout);
    timeout->async_wait([socket, timed_out](const std::error_code& e) {
      if (e) return;
      *timed_out = true;
      std::error_code ignored;
      socket->close(ignored);
    });
    asio::async_connect(*socket, results, [this, socket, name, timeout, timed_out](
                                              std::error_code e, const tcp::endpoint&) {
      timeout->cancel();
      LinkState* s = link_named(name);
      if (s == nullptr || stopped_) return;
      if (e) {
        note_unanswered(*s, *timed_out ? "no answer in " + std::to_string(kConnectTimeout.count()) + " s"
                                       : e.message());
        return schedule_retry(*s);
      }
      LinkConnection::Handlers handlers;
      handlers.ready = [this](const std::shared_ptr<LinkConnection>& connection) {
        if (LinkState* l = link_named(connection->link())) on_ready(*l, connection);
      };
      handlers.message = [this](const std::shared_ptr<LinkConnection>& connection, wire::LinkMessage&& m) {
        LinkState* l = link_named(connection->link());
        if (l != nullptr && l->connection == connection) on_message(*l, std::move(m));
      };
      handlers.closed = [this](const std::shared_ptr<LinkConnection>& connection) {
        if (LinkState* l = link_named(connection->link())) on_closed(*l, connection);
      };
      s->connecting = std::make_shared<LinkConnection>(std::move(*socket), node_.name, std::move(handlers));
      s->connecting->start_as_connector(s->name, s->partner, s->secret,
                                        s->config->encrypted ? tls_client_.get() : nullptr);
    });
  });
}

void LinkManager::note_unanswered(LinkState& link, const std::string& reason) {
  ++link.unanswered;
  const auto now = std::chrono::steady_clock::now();
  if (now < link.next_notice) return;
  log_info("link " + link.name + ": " + link.partner + " at " + link.partner_address +
           " does not answer (" + reason + ")" +
           (link.unanswered > 1 ? ", " + std::to_string(link.unanswered) + " attempts since the last notice"
                                : std::string()) +
           "; trying again");
  link.unanswered = 0;
  link.next_notice = now + kUnansweredNoticeEvery;
}

void LinkManager::schedule_retry(LinkState& link) {
  if (stopped_) return;
  link.retry->expires_after(link.backoff);
  link.backoff = std::min(kMaxBackoff, link.backoff * 2);
  const std::string name = link.name;
  link.retry->async_wait([this, name](const std::error_code& ec) {
    if (ec) return;
    if (LinkState* l = link_named(name)) connect(*l);
  });
}

void LinkManager::on_ready(LinkState& link, const std::shared_ptr<LinkConnection>& connection) {
  if (stopped_) return connection->close("node stopping");
  if (link.connection && link.connection != connection) {
    // The partner proved itself on a new connection, so the one held is stale (the partner lost
    // it without this node hearing): it gives way, and its conversations end.
    auto stale = link.connection;
    stale->close("replaced by a new connection from " + link.partner);
  }
  link.connecting.reset();
  link.connection = connection;
  link.backoff = std::chrono::milliseconds(100);
  link.unanswered = 0;
  link.next_notice = {};
  connection->keep_alive(std::chrono::seconds(link.config->keepalive_seconds),
                         std::chrono::seconds(link.config->dead_after_seconds));
  log_info("link " + link.name + " to " + link.partner + " active (" + connection->remote_address() +
           (connection->encrypted() ? ", under TLS" : "") + ")");
  serve_waiting(link);
}

void LinkManager::on_closed(LinkState& link, const std::shared_ptr<LinkConnection>& connection) {
  if (link.connecting == connection) link.connecting.reset();
  if (link.connection != connection) {
    if (link.connector && !link.connection && !link.connecting) schedule_retry(link);
    return;
  }
  link.connection.reset();
  // Every conversation on the link fails; its sessions are gone.
  auto conversations = std::move(link.conversations);
  link.conversations.clear();
  for (auto& [key, peer] : conversations) peer->on_link_failed();
  link.sessions.clear();
  for (auto& waiting : link.waiting) waiting->binding = nullptr;
  // The ends have let go of their peers; free them once this handler is over.
  auto* orphans = new std::map<ConversationKey, std::unique_ptr<RemotePeer>>(std::move(conversations));
  asio::post(io_, [orphans] { delete orphans; });
  if (link.connector) schedule_retry(link);
}

void LinkManager::send(const std::string& name, const wire::LinkMessage& message) {
  LinkState* link = link_named(name);
  if (link != nullptr && link->connection) link->connection->send(message);
}

void LinkManager::send_items(const std::string& name, wire::LinkItems&& message) {
  LinkState* link = link_named(name);
  if (link != nullptr && link->connection) link->connection->send_items(std::move(message));
}

void LinkManager::peer_finished(RemotePeer* peer) {
  if (!peer->finished()) return;
  LinkState* link = link_named(peer->link());
  if (link == nullptr) return;
  const ConversationKey key{peer->ref().number, peer->ref().from_connector};
  auto it = link->conversations.find(key);
  if (it == link->conversations.end() || it->second.get() != peer) return;
  if (Session* session = peer->session()) session->busy = false;
  RemotePeer* released = it->second.release();
  link->conversations.erase(it);
  asio::post(io_, [released] { delete released; });
  serve_waiting(*link);
}

std::uint32_t LinkManager::session_limit(const std::string& mode) const {
  const Mode* m = node_.find_mode(mode);
  return m == nullptr ? 0 : m->session_limit;
}

std::size_t LinkManager::session_count(const LinkState& link, const std::string& local_lu,
                                       const std::string& partner_lu, const std::string& mode) const {
  std::size_t count = 0;
  for (const auto& s : link.sessions) {
    if (s->local_lu == local_lu && s->partner_lu == partner_lu && s->mode == mode) ++count;
  }
  return count;
}

void LinkManager::allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                           AllocateDone done) {
  LinkState* link = link_to(route.node);
  if (link == nullptr || !link->usable) return done({Outcome::kAllocFailureNoRetry, 0}, 0);
  auto waiting = std::make_shared<Waiting>();
  waiting->tp = tp;
  waiting->request = request;
  waiting->route = route;
  waiting->done = std::move(done);
  waiting->deadline = std::make_shared<asio::steady_timer>(io_);
  waiting->deadline->expires_after(link->connection ? kSessionWait : kLinkWait);
  if (link->connection && try_allocate(*link, waiting)) return;
  link->waiting.push_back(waiting);
  const std::string name = link->name;
  waiting->deadline->async_wait([this, name, waiting](const std::error_code& ec) {
    if (ec) return;
    LinkState* l = link_named(name);
    if (l == nullptr) return;
    l->waiting.remove(waiting);
    if (waiting->binding != nullptr) {
      waiting->binding->busy = false;  // the session stays for a later conversation
      waiting->binding = nullptr;
    }
    if (waiting->done) {
      auto failed = std::move(waiting->done);
      waiting->done = nullptr;
      failed({Outcome::kAllocFailureRetry, 0}, 0);
    }
  });
}

void LinkManager::serve_waiting(LinkState& link) {
  if (!link.connection) return;
  for (auto it = link.waiting.begin(); it != link.waiting.end();) {
    auto waiting = *it;
    if (try_allocate(link, waiting)) {
      waiting->deadline->cancel();
      it = link.waiting.erase(it);
    } else {
      ++it;
    }
  }
}

bool LinkManager::try_allocate(LinkState& link, const std::shared_ptr<Waiting>& waiting) {
  if (!waiting->done) return true;
  TransactionProgram* tp = engine_.tp_by_id(waiting->tp);
  if (tp == nullptr) {
    waiting->done = nullptr;  // the program ended while it waited
    return true;
  }
  const std::string local_lu = node_.network_id + "." + tp->lu_name;
  const std::string& mode = waiting->request.mode;
  if (waiting->binding != nullptr) {
    if (!waiting->binding->bound) return false;  // still waiting for the bind reply
    Session* session = waiting->binding;
    waiting->binding = nullptr;
    start_conversation(link, *session, waiting);
    return true;
  }
  for (auto& session : link.sessions) {
    if (session->bound_here && session->bound && !session->busy && session->local_lu == local_lu &&
        session->partner_lu == waiting->route.fq_name && session->mode == mode) {
      start_conversation(link, *session, waiting);
      return true;
    }
  }
  if (session_count(link, local_lu, waiting->route.fq_name, mode) >= session_limit(mode)) {
    return false;  // wait for a session to be free
  }
  auto session = std::make_unique<Session>();
  session->id = new_session_id();
  session->link = link.name;
  session->local_lu = local_lu;
  session->partner_lu = waiting->route.fq_name;
  session->mode = mode;
  session->bound_here = true;
  session->busy = true;  // kept for this allocation
  const Mode* m = node_.find_mode(mode);
  session->max_ru_size = m != nullptr ? m->max_ru_size : 0;
  session->pacing_window = m != nullptr ? m->pacing_window : 0;
  waiting->binding = session.get();
  link.connection->send(wire::LinkBind{session->id, local_lu, waiting->route.fq_name, mode,
                                       session->max_ru_size, session->pacing_window});
  link.sessions.push_back(std::move(session));
  return false;
}

void LinkManager::start_conversation(LinkState& link, Session& session,
                                     const std::shared_ptr<Waiting>& waiting) {
  auto done = std::move(waiting->done);
  waiting->done = nullptr;
  TransactionProgram* tp = engine_.tp_by_id(waiting->tp);
  if (tp == nullptr) {
    session.busy = false;
    return;
  }
  session.busy = true;
  ++session.conversations;
  ConversationEnd* end = engine_.create_local_end(*tp, waiting->request.type, waiting->request.sync);
  end->set_attach_pending();
  const wire::ConversationRef ref{end->id(), link.connector};
  auto peer = std::make_unique<RemotePeer>(*this, link.name, ref, &session);
  peer->set_local(end);
  end->connect(peer.get());
  link.conversations[{ref.number, ref.from_connector}] = std::move(peer);

  wire::LinkAttach attach;
  attach.conversation = ref;
  attach.session = session.id;
  attach.source_lu = session.local_lu;
  attach.target_lu = session.partner_lu;
  attach.mode = waiting->request.mode;
  attach.tp_name = waiting->request.tp_name;
  attach.conversation_type = waiting->request.type == ConversationType::kMapped ? 1 : 0;
  attach.sync_level = waiting->request.sync == SyncLevel::kConfirm ? 1 : 0;
  link.connection->send(attach);
  done(Result::okay(), end->id());
}

void LinkManager::on_bind(LinkState& link, const wire::LinkBind& bind) {
  // The binding side's primary LU is the partner here; the secondary LU must be one of ours.
  const auto period = bind.secondary_lu.find('.');
  const std::string lu_name = period == std::string::npos ? "" : bind.secondary_lu.substr(period + 1);
  const bool ours = bind.secondary_lu.substr(0, period) == node_.network_id &&
                    node_.find_lu_by_name(lu_name) != nullptr;
  const bool accepted =
      ours && node_.find_mode(bind.mode) != nullptr &&
      session_count(link, bind.secondary_lu, bind.primary_lu, bind.mode) < session_limit(bind.mode);
  if (accepted) {
    auto session = std::make_unique<Session>();
    session->id = bind.session;
    session->link = link.name;
    session->local_lu = bind.secondary_lu;
    session->partner_lu = bind.primary_lu;
    session->mode = bind.mode;
    session->bound = true;
    session->max_ru_size = bind.max_ru_size;
    session->pacing_window = bind.pacing_window;
    link.sessions.push_back(std::move(session));
  }
  link.connection->send(wire::LinkBindReply{bind.session, accepted});
}

void LinkManager::on_attach(LinkState& link, const wire::LinkAttach& attach) {
  const ConversationKey key{attach.conversation.number, attach.conversation.from_connector};
  Session* session = nullptr;
  for (auto& s : link.sessions) {
    if (s->id == attach.session && !s->bound_here) session = s.get();
  }
  // The conversation is named by the side that is not this one.
  if (session == nullptr || attach.conversation.from_connector == link.connector ||
      link.conversations.count(key)) {
    wire::LinkItems refused;
    refused.conversation = attach.conversation;
    refused.items.push_back(wire::LinkItem{wire::LinkItemKind::kAttachRefused, {}, 0,
                                           wire::LinkAbend::kProgram,
                                           rc::kSenseTpNotAvailableNoRetry});
    link.connection->send(refused);
    link.connection->send(wire::LinkEnd{attach.conversation});
    return;
  }
  session->busy = true;
  ++session->conversations;
  const auto type = attach.conversation_type == 1 ? ConversationType::kMapped : ConversationType::kBasic;
  const auto sync = attach.sync_level == 1 ? SyncLevel::kConfirm : SyncLevel::kNone;
  ConversationEnd* end = engine_.create_incoming_end(type, sync);
  auto peer = std::make_unique<RemotePeer>(*this, link.name, attach.conversation, session);
  peer->set_local(end);
  end->connect(peer.get());
  link.conversations[key] = std::move(peer);

  IncomingConversation incoming;
  incoming.end_id = end->id();
  incoming.tp_name = attach.tp_name;
  incoming.partner_fq_name = attach.source_lu;
  incoming.mode = attach.mode;
  incoming.type = type;
  incoming.sync = sync;
  const auto period = attach.target_lu.find('.');
  incoming.local_lu_name = period == std::string::npos ? attach.target_lu : attach.target_lu.substr(period + 1);
  const std::uint32_t end_id = end->id();
  engine_.offer_incoming(std::move(incoming));
  // Not refused at once: the allocating side learns that its conversation was taken.
  if (engine_.end_state(end_id) != EndState::kReset) {
    wire::LinkItems accepted;
    accepted.conversation = attach.conversation;
    accepted.items.push_back(
        wire::LinkItem{wire::LinkItemKind::kAttachAccepted, {}, 0, wire::LinkAbend::kProgram, 0});
    link.connection->send_items(std::move(accepted));
  }
}

void LinkManager::on_message(LinkState& link, wire::LinkMessage&& message) {
  if (auto* bind = std::get_if<wire::LinkBind>(&message)) return on_bind(link, *bind);
  if (auto* reply = std::get_if<wire::LinkBindReply>(&message)) {
    for (auto it = link.sessions.begin(); it != link.sessions.end(); ++it) {
      // Only a bind still waiting for its reply takes one: a second reply for a session in use
      // would otherwise free it under its conversation.
      if ((*it)->id != reply->session || !(*it)->bound_here || (*it)->bound) continue;
      if (reply->accepted) {
        (*it)->bound = true;
      } else {
        // Refused (the partner is at the limit): the allocation waits for a free session.
        for (auto& w : link.waiting) {
          if (w->binding == it->get()) w->binding = nullptr;
        }
        link.sessions.erase(it);
      }
      break;
    }
    return serve_waiting(link);
  }
  if (auto* unbind = std::get_if<wire::LinkUnbind>(&message)) {
    link.sessions.remove_if([&](const auto& s) { return s->id == unbind->session && !s->busy; });
    return;
  }
  if (auto* attach = std::get_if<wire::LinkAttach>(&message)) return on_attach(link, *attach);

  auto find_peer = [&link](const wire::ConversationRef& ref) -> RemotePeer* {
    auto it = link.conversations.find({ref.number, ref.from_connector});
    return it == link.conversations.end() ? nullptr : it->second.get();
  };
  if (auto* items = std::get_if<wire::LinkItems>(&message)) {
    if (RemotePeer* peer = find_peer(items->conversation)) peer->on_items(std::move(items->items));
    return;
  }
  if (auto* ack = std::get_if<wire::LinkAck>(&message)) {
    if (RemotePeer* peer = find_peer(ack->conversation)) peer->on_ack(ack->bytes);
    return;
  }
  if (auto* end = std::get_if<wire::LinkEnd>(&message)) {
    if (RemotePeer* peer = find_peer(end->conversation)) peer->on_end();
    return;
  }
  // A handshake message after the handshake: the peer is confused; end the link.
  link.connection->close("unexpected message");
}

std::string LinkManager::describe() const {
  std::ostringstream out;
  for (const auto& [name, link] : links_) {
    out << "link " << name << " to " << link.partner << ": "
        << (!link.usable ? "not started (no usable secret)"
                         : link.connection ? "active" : "inactive")
        << (link.config->encrypted ? " (encrypted)" : "")
        << ", " << link.sessions.size() << " sessions, " << link.conversations.size()
        << " conversations\n";
    for (const auto& session : link.sessions) {
      char id[17];
      for (std::size_t i = 0; i < session->id.size(); ++i) {
        std::snprintf(id + 2 * i, 3, "%02X", session->id[i]);
      }
      out << "  session " << id << " " << session->local_lu << " - " << session->partner_lu << " "
          << session->mode << (session->bound_here ? ", bound here" : ", bound by the partner")
          << (session->busy ? ", in use" : ", free") << ", RU " << session->max_ru_size
          << ", pacing " << session->pacing_window << ", " << session->conversations
          << " conversations, " << session->bytes_sent << " bytes sent, " << session->bytes_received
          << " received\n";
    }
  }
  return out.str();
}

std::vector<const Session*> LinkManager::sessions() const {
  std::vector<const Session*> all;
  for (const auto& [name, link] : links_) {
    for (const auto& s : link.sessions) all.push_back(s.get());
  }
  return all;
}

}  // namespace tavrin::node
