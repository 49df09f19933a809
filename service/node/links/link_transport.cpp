/*
 * Keeps this node's TCP links up: it dials or listens for each one, hands every socket to a
 * LinkConnection for the handshake, and tells LinkEvents when a link comes up, goes down or has a
 * message. A dialled link goes from connect() through the resolver and TCP to link.connecting, and
 * on_ready() makes it link.connection; an accepted one goes from a listener through admit() to the
 * same on_ready(). When a connection ends, on_closed() reports it and, on the dialling side,
 * schedule_retry() leads back to connect(). The shared state is the table links_, which
 * asynchronous callbacks search again by name instead of keeping a reference. Secrets must be
 * loaded before a link is dialled or accepted, which start() sees to.
 */
#include "link_transport.h"

#include <ctime>

#include <asio/connect.hpp>

#include "links/link_auth.h"
#include "links/link_tls.h"
#include "log/node_log.h"
#include "log/startup_report.h"

namespace tavrin::node {
namespace {

using asio::ip::tcp;

// The last colon divides host from port, so that the colons inside a bracketed IPv6 address stay
// with the host: "[::1]:4000" gives "::1" and "4000". The brackets are taken off because the
// resolver wants the bare address. False when there is no colon or either part is empty.
bool split_address(const std::string& address, std::string& host, std::string& port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !host.empty() && !port.empty();
}

}  // namespace

// Keeps pointers into network.links and references to node and events, so all of them must outlive
// the transport.
LinkTransport::LinkTransport(asio::io_context& io, const config::NetworkConfig& network,
                             const config::NodeConfig& node, LinkEvents& events)
    : io_(io),
      node_(node),
      events_(events),
      tls_client_(make_tls_client_context()),
      tls_server_(make_tls_server_context()) {
  for (const auto& config : network.links) {
    const bool first = config.first.node == node.name;
    const bool second = config.second.node == node.name;
    if (config.hpr_ip || (!first && !second)) continue;  // HPR/IP links are another transport's
    Link& link = links_.try_emplace(config.name, node.timings.notice_every).first->second;
    link.config = &config;
    link.name = config.name;
    link.partner = first ? config.second.node : config.first.node;
    link.partner_address = first ? config.second.address : config.first.address;
    // Both nodes compare the same two names and get opposite answers, so exactly one of them
    // dials: between ALPHA and BETA, ALPHA connects and BETA listens.
    link.connector = node.name < link.partner;
    link.backoff = node.timings.reconnect_first;
    link.retry = std::make_unique<asio::steady_timer>(io_);
  }
}

LinkTransport::~LinkTransport() { stop(); }

// A link whose secret cannot be used stays in the table with usable false: it can still be
// described and retried, but start() passes over it and the handshake lookups refuse it.
void LinkTransport::load_secrets() {
  for (auto& [name, link] : links_) {
    std::string error;
    link.usable = load_link_secret(link.config->secret_file, link.secret, error);
    if (!link.usable) report_startup_problem("link " + name, "not started: " + error);
  }
}

void LinkTransport::start() {
  load_secrets();
  for (auto& [name, link] : links_) {
    if (!link.usable) continue;
    if (link.connector) {
      connect(link);
    } else {
      // The listening side needs its own end of the link here; partner_address holds the other
      // end.
      const auto& self = link.config->first.node == node_.name ? link.config->first : link.config->second;
      listen(self.address);
    }
  }
}

void LinkTransport::stop() {
  // Set before anything is closed: the closings below can lead through on_closed() to
  // schedule_retry(), which would otherwise arm a new timer for a link being shut down.
  stopped_ = true;
  for (auto& [address, listener] : listeners_) listener->stop();
  for (auto& [name, link] : links_) {
    link.retry->cancel();
    if (link.connecting) link.connecting->close("node stopping");
    if (link.connection) link.connection->close("node stopping");
  }
}

// With several links to the same node the first in table order is given. The pointer is to the
// table's own string; null when no link leads there.
const std::string* LinkTransport::link_to(const std::string& node) const {
  for (const auto& [name, link] : links_) {
    if (link.partner == node) return &link.name;
  }
  return nullptr;
}

LinkTransport::Link* LinkTransport::named(const std::string& name) {
  auto it = links_.find(name);
  return it == links_.end() ? nullptr : &it->second;
}

const LinkTransport::Link* LinkTransport::named(const std::string& name) const {
  auto it = links_.find(name);
  return it == links_.end() ? nullptr : &it->second;
}

bool LinkTransport::usable(const std::string& name) const {
  const Link* link = named(name);
  return link != nullptr && link->usable;
}

bool LinkTransport::active(const std::string& name) const {
  const Link* link = named(name);
  // link.connection is set only by on_ready(), so a link still dialling or in its handshake does
  // not count as active.
  return link != nullptr && link->connection != nullptr;
}

bool LinkTransport::connector(const std::string& name) const {
  const Link* link = named(name);
  return link != nullptr && link->connector;
}

void LinkTransport::listen(const std::string& address) {
  // Several links can share one local address and then share its listener. A failed attempt leaves
  // no entry behind, so a later call for the address tries again.
  if (listeners_.count(address)) return;
  std::string host, port;
  if (!split_address(address, host, port)) return;
  std::error_code ec;
  tcp::resolver resolver(io_);
  // This resolves synchronously and holds up the calling thread until the answer is there. Only
  // the first endpoint found is listened on.
  const auto endpoints = resolver.resolve(host, port, ec);
  if (ec || endpoints.empty()) {
    report_startup_problem("links", "cannot listen on " + address + ": " + ec.message());
    return;
  }
  auto acceptor = std::make_unique<tcp::acceptor>(io_);
  const tcp::endpoint endpoint = *endpoints.begin();
  acceptor->open(endpoint.protocol(), ec);
  // Has to come before bind: it lets a restarted node take its port again while old connections on
  // it are still in TIME_WAIT. Each step runs only if the one before it worked, so ec keeps the
  // first error.
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    report_startup_problem("links", "cannot listen on " + address + ": " + ec.message());
    return;
  }
  log_info("listening for links on " + address);
  auto listener = std::make_unique<LinkListener>(
      std::move(acceptor), address, node_.timings.notice_every,
      [this](tcp::socket socket, LinkListener& from) { return admit(std::move(socket), &from); });
  listener->start();
  listeners_[address] = std::move(listener);
}

// The same handlers serve a connection this node made (listener null) and one it accepted.
LinkConnection::Handlers LinkTransport::handlers(LinkListener* listener) {
  LinkConnection::Handlers handlers;
  handlers.find_link = [this](const std::string& name, const std::string& peer, bool encrypted,
                              std::string& secret) {
    // A link this node dials itself is refused here, as is a peer that is not the link's
    // configured partner. The secret is written only when every check has passed.
    Link* link = named(name);
    if (link == nullptr || link->connector || link->partner != peer || !link->usable ||
        link->held) {
      return false;
    }
    // An encrypted link is never taken in the clear, nor a plain one under TLS.
    if (link->config->encrypted != encrypted) return false;
    secret = link->secret;
    return true;
  };
  // The TLS lookup has only the link name to go by, so the partner's name is not compared here;
  // find_link compares it in the link handshake.
  handlers.find_encrypted_link = [this](const std::string& name, std::string& secret) {
    Link* link = named(name);
    if (link == nullptr || link->connector || !link->usable || link->held ||
        !link->config->encrypted) {
      return false;
    }
    secret = link->secret;
    return true;
  };
  handlers.ready = [this, listener](const std::shared_ptr<LinkConnection>& connection) {
    if (listener != nullptr) listener->forget(connection);
    if (Link* link = named(connection->link())) on_ready(*link, connection);
  };
  handlers.message = [this](const std::shared_ptr<LinkConnection>& connection, wire::LinkMessage&& m) {
    Link* link = named(connection->link());
    // Only the link's current connection may deliver: a message still arriving on one that has
    // been replaced is dropped and not counted.
    if (link != nullptr && link->connection == connection) {
      ++link->messages_received;
      events_.link_message(link->name, std::move(m));
    }
  };
  handlers.closed = [this, listener](const std::shared_ptr<LinkConnection>& connection) {
    if (listener != nullptr) listener->forget(connection);
    // A connection that ended without naming a link of this table changes no link's state and
    // causes no retry.
    if (Link* link = named(connection->link())) on_closed(*link, connection);
  };
  // Refusals at a port are the listener's to log, a line a minute at most of each kind.
  if (listener != nullptr) {
    handlers.refused = [listener](const LinkConnection& connection, const std::string& line) {
      listener->refused(connection, line);
    };
  }
  return handlers;
}

std::shared_ptr<LinkConnection> LinkTransport::admit(tcp::socket socket, LinkListener* listener) {
  // After stop() the socket is destroyed on return, which closes it.
  if (stopped_) return nullptr;
  auto connection = std::make_shared<LinkConnection>(std::move(socket), node_.name,
                                                     handlers(listener), connection_waits());
  // The TLS context is passed for every accepted connection, since which link is calling, and so
  // whether it is encrypted, is not known yet. No Link refers to the connection until on_ready().
  connection->start_as_acceptor(tls_server_.get());
  return connection;
}

void LinkTransport::connect(Link& link) {
  if (stopped_ || link.held || link.connection || link.connecting) return;
  std::string host, port;
  if (!split_address(link.partner_address, host, port)) return;
  // Socket and resolver are shared with the callbacks so that they live until the asynchronous
  // steps are done.
  auto socket = std::make_shared<tcp::socket>(io_);
  auto resolver = std::make_shared<tcp::resolver>(io_);
  const std::string name = link.name;
  resolver->async_resolve(host, port, [this, socket, resolver, name](std::error_code ec,
                                                                     tcp::resolver::results_type results) {
    Link* state = named(name);
    // The node may have been stopped while the name was being resolved, so this is checked again
    // after each asynchronous step.
    if (state == nullptr || stopped_) return;
    if (ec) {
      note_unanswered(*state, "cannot resolve " + state->partner_address + ": " + ec.message());
      return schedule_retry(*state);
    }
    // A partner that never answers (packets dropped) is given up on after a while.
    auto timeout = std::make_shared<asio::steady_timer>(io_);
    auto timed_out = std::make_shared<bool>(false);
    // One timer covers the whole attempt, however many addresses async_connect goes through.
    timeout->expires_after(node_.timings.connect);
    timeout->async_wait([socket, timed_out](const std::error_code& e) {
      if (e) return;
      *timed_out = true;
      std::error_code ignored;
      // Closing the socket makes async_connect finish with an abort error; timed_out, set just
      // before, lets the notice say that there was no answer instead of giving that error.
      socket->close(ignored);
    });
    asio::async_connect(*socket, results, [this, socket, name, timeout, timed_out](
                                              std::error_code e, const tcp::endpoint&) {
      timeout->cancel();
      Link* s = named(name);
      if (s == nullptr || stopped_) return;
      if (e) {
        note_unanswered(*s, *timed_out
                                ? "no answer in " + config::duration_text(node_.timings.connect)
                                : e.message());
        return schedule_retry(*s);
      }
      // TCP is connected but the partner has proved nothing yet, so the connection is held as
      // connecting; on_ready() promotes it after the handshake.
      s->connecting = std::make_shared<LinkConnection>(std::move(*socket), node_.name,
                                                       handlers(nullptr), connection_waits());
      // A null TLS context makes this a plain connection.
      s->connecting->start_as_connector(s->name, s->partner, s->secret,
                                        s->config->encrypted ? tls_client_.get() : nullptr);
    });
  });
}

LinkConnection::Waits LinkTransport::connection_waits() const {
  const config::Timings& timings = node_.timings;
  // The values go by position, so their order must match that of Waits.
  return LinkConnection::Waits{timings.handshake, timings.first_byte, timings.refusal_linger};
}

// The link's error and failing flag are updated at every failed attempt, but the log line is
// limited by unanswered, so the status stays current while the log stays short.
void LinkTransport::note_unanswered(Link& link, const std::string& reason) {
  link.last_error = link.partner + " at " + link.partner_address + " does not answer (" + reason +
                    ")";
  link.failing = true;
  if (!link.unanswered.note()) return;
  const std::size_t attempts = link.unanswered.counted();
  log_info("link " + link.name + ": " + link.partner + " at " + link.partner_address +
           " does not answer (" + reason + ")" +
           (attempts > 1 ? ", " + std::to_string(attempts) + " attempts since the last notice"
                         : std::string()) +
           "; trying again");
}

void LinkTransport::schedule_retry(Link& link) {
  if (stopped_ || link.held) return;
  // Setting the expiry cancels a wait already pending, so a link has at most one retry ahead of
  // it.
  link.retry->expires_after(link.backoff);
  // Doubled after use, up to the limit: with a first wait of 5 s and a most of 60 s the waits are
  // 5, 10, 20, 40, 60, 60 s. on_ready() goes back to the first.
  link.backoff = std::min(node_.timings.reconnect_most, link.backoff * 2);
  const std::string name = link.name;
  link.retry->async_wait([this, name](const std::error_code& ec) {
    // An error means that the wait was cancelled, by a stop, a hold, an operator's retry or a
    // newer wait.
    if (ec) return;
    if (Link* l = named(name)) connect(*l);
  });
}

void LinkTransport::on_ready(Link& link, const std::shared_ptr<LinkConnection>& connection) {
  if (stopped_) return connection->close("node stopping");
  // hold_down() cannot reach an attempt that is still resolving or connecting over TCP, so one
  // that completes during a hold is turned away here.
  if (link.held) return connection->close("link held down by its operator");
  if (link.connection && link.connection != connection) {
    // The partner proved itself on a new connection, so the one held is stale (the partner lost
    // it without this node hearing): it gives way, and its conversations end.
    auto stale = link.connection;
    // The local pointer keeps the old connection alive while it closes, even if on_closed() resets
    // link.connection meanwhile.
    stale->close("replaced by a new connection from " + link.partner);
  }
  link.connecting.reset();
  link.connection = connection;
  link.since = static_cast<std::int64_t>(std::time(nullptr));
  ++link.times_up;
  link.backoff = node_.timings.reconnect_first;
  link.unanswered.reset();
  link.failing = false;
  connection->keep_alive(link.config->keepalive, link.config->dead_after);
  log_info("link " + link.name + " to " + link.partner + " active (" + connection->remote_address() +
           (connection->encrypted() ? ", under TLS" : "") + ")");
  // Told last, when link.connection is set, so that a receiver that sends at once from link_up
  // gets its message through.
  events_.link_up(link.name);
}

// Three cases: a dial that failed in its handshake is retried; a connection already replaced
// changes nothing; the link's current one takes the link down.
void LinkTransport::on_closed(Link& link, const std::shared_ptr<LinkConnection>& connection) {
  if (link.connecting == connection) link.connecting.reset();
  if (link.connection != connection) {
    if (link.connector && !link.connection && !link.connecting) schedule_retry(link);
    return;
  }
  // Cleared before link_down is told, so that during that call the link already reads as inactive
  // and send() drops what is given to it.
  link.connection.reset();
  // since is the time of the last change in either direction, so for a link that is down it tells
  // how long it has been down.
  link.since = static_cast<std::int64_t>(std::time(nullptr));
  link.last_error = "the connection to " + link.partner + " ended" +
                    (connection->close_reason().empty() ? "" : ": " + connection->close_reason());
  events_.link_down(link.name);
  // The listening side has nothing to do but wait for the partner to dial again.
  if (link.connector) schedule_retry(link);
}

void LinkTransport::send(const std::string& name, const wire::LinkMessage& message) {
  Link* link = named(name);
  // A message for a link that is not up is dropped, neither queued nor counted, and the caller is
  // not told.
  if (link == nullptr || !link->connection) return;
  ++link->messages_sent;
  link->connection->send(message);
}

void LinkTransport::send_items(const std::string& name, wire::LinkItems&& message) {
  Link* link = named(name);
  if (link == nullptr || !link->connection) return;
  ++link->messages_sent;
  link->connection->send_items(std::move(message));
}

// Ends only an established connection; a dial under way goes on. Without a hold set first, the
// dialling side connects again after its backoff.
void LinkTransport::close(const std::string& name, const std::string& reason) {
  Link* link = named(name);
  if (link != nullptr && link->connection) link->connection->close(reason);
}

// An established connection is left alone, so that its conversations can finish; ending it is a
// separate close(). False only for an unknown link.
bool LinkTransport::hold_down(const std::string& name) {
  Link* link = named(name);
  if (link == nullptr) return false;
  if (!link->held) log_info("link " + name + " held down by its operator");
  // Set before the dial is closed, because on_closed() would otherwise schedule the next attempt.
  link->held = true;
  link->retry->cancel();
  if (link->connecting) link->connecting->close("link held down by its operator");
  return true;
}

// The result says only whether the link exists: it is true also when the link was not held or its
// secret cannot be used.
bool LinkTransport::release(const std::string& name) {
  Link* link = named(name);
  if (link == nullptr) return false;
  if (!link->held) return true;
  log_info("link " + name + " started by its operator");
  link->held = false;
  link->backoff = node_.timings.reconnect_first;
  link->unanswered.reset();
  link->failing = false;
  // The secret is read again, so that one mended while the link was down is taken.
  std::string error;
  link->usable = load_link_secret(link->config->secret_file, link->secret, error);
  if (!link->usable) {
    log_warning("link " + name + ": not started: " + error);
    return true;
  }
  // If the old connection outlasted the hold, connect() returns at once and the link simply
  // carries on.
  if (link->connector) connect(*link);
  return true;
}

bool LinkTransport::retry(const std::string& name) {
  Link* link = named(name);
  if (link == nullptr) return false;
  // Nothing to do for a link that is stopped, held, up, or usable with no failed attempt noted;
  // all of these still answer true.
  if (stopped_ || link->held || link->connection || (link->usable && !link->failing)) return true;
  log_info("link " + name + " tried again by its operator");
  const bool was_usable = link->usable;
  link->backoff = node_.timings.reconnect_first;
  link->unanswered.reset();
  std::string error;
  link->usable = load_link_secret(link->config->secret_file, link->secret, error);
  if (!link->usable) {
    log_warning("link " + name + ": not started: " + error);
    return true;
  }
  if (!link->connector) {
    const auto& self =
        link->config->first.node == node_.name ? link->config->first : link->config->second;
    // start() opens no listener for a link without a usable secret, so one may be needed now; if
    // the address is already listened on, this does nothing.
    listen(self.address);
  } else if (!was_usable || link->retry->cancel() > 0) {
    // Never tried, or waiting to try again: now. An attempt under way goes on.
    connect(*link);
  }
  return true;
}

bool LinkTransport::held(const std::string& name) const {
  const Link* link = named(name);
  return link != nullptr && link->held;
}

// Returns copies, a snapshot that does not follow later changes of the links.
std::vector<LinkTransport::Description> LinkTransport::describe() const {
  std::vector<Description> all;
  for (const auto& [name, link] : links_) {
    Description d{name, link.partner, link.usable, link.connection != nullptr,
                  link.config->encrypted, link.held, link.failing, link.config->x25};
    d.connector = link.connector;
    // The address that matters for this node's role: the partner's when it dials, its own when it
    // listens.
    d.address = link.connector ? link.partner_address
                : link.config->first.node == node_.name ? link.config->first.address
                                                        : link.config->second.address;
    d.since = link.since;
    d.times_up = link.times_up;
    d.messages_sent = link.messages_sent;
    d.messages_received = link.messages_received;
    d.last_error = link.last_error;
    all.push_back(std::move(d));
  }
  return all;
}

}  // namespace tavrin::node
