/*
 * Runs each link as three layers: a station that is made once and kept, and above it an RTP
 * connection and a session mapper that are made anew for each activation. Control climbs from
 * start_link to on_active to on_connected, and end_link takes the upper two layers away again.
 * Outgoing messages pass from send through the mapper and the connection to the station; incoming
 * ones take the way back to the LinkEvents owner. Callbacks find their link by name, and those of
 * the upper layers also compare its generation, so that events of an ended connection are dropped.
 */
#include "hpr_transport.h"

#include <asio/post.hpp>

#include <cctype>
#include <ctime>
#include <random>

#include "log/node_log.h"
#include "log/startup_report.h"
#include "sna/choices.h"
#include "sna/ip_ports.h"

namespace tavrin::node {
namespace {

std::string upper(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char above 0x7F may be
  // negative, hence the cast to unsigned char first.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A node's control point on its hpr-ip links: NETID.NODE, the node's name in upper case.
std::string cp_name(const std::string& network_id, const std::string& node) {
  return network_id + "." + upper(node);
}

// The XID3 node ID of a control point: block number X'05D' and 20 bits of a hash of its name, so
// that the two ends of a link differ (the higher one is the primary) and a node keeps its ID.
std::uint32_t node_id_of(const std::string& cp) {
  constexpr std::uint32_t kBlockNumber = 0x05D00000;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : cp) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  // The mask keeps the low 20 bits: a hash of 0x12345678 leaves 0x00045678, and with the block
  // number the ID is 0x05D45678.
  return kBlockNumber | (hash & 0x000FFFFF);
}

std::string endpoint_text(const hpr::Endpoint& end) {
  return end.address + ":" + std::to_string(end.first_port);
}

// Takes a new 64-bit number for each connection and stores it low byte first: 0x0102030405060708
// begins with 08, then 07. The generator is seeded once, on the first call, and shared by later
// calls without a lock.
sna::Tcid fresh_tcid() {
  static std::mt19937_64 numbers{std::random_device{}()};
  sna::Tcid tcid{};
  std::uint64_t value = numbers();
  for (auto& byte : tcid) {
    byte = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
  return tcid;
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

// Keeps a reference to the node's configuration and a pointer to each link entry, so both
// configurations must outlive the transport. Entries are added to links_ only here, so pointers to
// a Link or its name stay valid until the transport goes.
HprTransport::HprTransport(asio::io_context& io, const config::NetworkConfig& network,
                           const config::NodeConfig& node, LinkEvents& events)
    : io_(io), node_(node), events_(events), strangers_timer_(io) {
  for (const auto& config : network.links) {
    const bool first = config.first.node == node.name;
    // The entry may name this node at either end, so both are compared and the other end becomes
    // the partner. An entry that names it at neither end is skipped.
    if (!config.hpr_ip || (!first && config.second.node != node.name)) continue;
    Link& link = links_[config.name];
    link.config = &config;
    link.name = config.name;
    const config::LinkEnd& self = first ? config.first : config.second;
    const config::LinkEnd& partner = first ? config.second : config.first;
    link.partner = partner.node;
    link.settings = config.hpr;
    link.settings.local = {self.address, self.first_port};
    link.settings.partner = {partner.address, partner.first_port};
    link.restart = std::make_unique<asio::steady_timer>(io_);
    // A second link with the same local address and first port finds the set already made. The set
    // owns the ports; the link only borrows the pointer.
    PortSet& set = port_sets_[endpoint_text(link.settings.local)];
    if (!set.ports) set.ports = std::make_unique<hpr::UdpPorts>(io_, link.settings.local);
    link.ports = set.ports.get();
  }
}

// alive_ is cleared first because cancelling a timer does not recall a handler that is already
// queued. Such a handler holds its own share of the flag and returns before it touches the
// destroyed object.
HprTransport::~HprTransport() {
  *alive_ = false;
  stop();
  // Stations detach from their ports: they go first.
  for (auto& [name, link] : links_) {
    // From the top layer down: the connection's send callback holds a plain pointer to the
    // station, so the connection is released before it.
    link.mapper.reset();
    link.rtp.reset();
    link.station.reset();
  }
}

// Only the first call has an effect. The ports are opened before any station starts, since
// start_link passes over links whose ports are closed. Those links get a station all the same, so
// that retry() can open the ports later and start it.
void HprTransport::start() {
  if (started_) return;
  started_ = true;
  for (auto& [key, set] : port_sets_) {
    std::string error;
    set.tried = true;
    if (set.ports->open(error)) {
      log_info("hpr-ip ports open on " + key + " (and the next four)");
      continue;
    }
    for (const auto& [name, link] : links_) {
      if (link.ports == set.ports.get()) {
        report_startup_problem("link " + name, "not started: cannot open the UDP ports " + key +
                                                   ": " + error);
      }
    }
  }
  for (auto& [name, link] : links_) {
    make_station(link);
    start_link(link);
  }
  watch_strangers();
}

void HprTransport::stop() {
  if (stopped_) return;
  stopped_ = true;
  strangers_timer_.cancel();
  for (auto& [name, link] : links_) {
    link.restart->cancel();
    // Raised before the mapper and the connection are ended, so that whatever they report while
    // ending no longer matches and reaches neither end_link nor the owner.
    ++link.generation;
    if (link.mapper) link.mapper->link_down();
    if (link.rtp) link.rtp->fail(sna::choice::kRtpFailureSense);
    if (link.station) link.station->stop();
    link.up = false;
  }
  // The DISCs are on their way; the ports close with the transport.
}

HprTransport::Link* HprTransport::named(const std::string& name) {
  auto it = links_.find(name);
  return it == links_.end() ? nullptr : &it->second;
}

const HprTransport::Link* HprTransport::named(const std::string& name) const {
  auto it = links_.find(name);
  return it == links_.end() ? nullptr : &it->second;
}

// Called once for each link, from start(). The node ID is computed from the control point name, so
// the name is set first. The partner's name is built by the same rule, so a difference in case
// between the two configurations does not matter.
void HprTransport::make_station(Link& link) {
  hpr::StationIdentity identity;
  identity.cp_name = cp_name(node_.network_id, node_.name);
  identity.node_id = node_id_of(identity.cp_name);
  identity.partner_cp_name = cp_name(node_.network_id, link.partner);
  hpr::LinkStation::Events events;
  const std::string name = link.name;
  events.active = [this, name](const hpr::Negotiated& negotiated) {
    if (Link* l = named(name)) on_active(*l, negotiated);
  };
  events.down = [this, name](const std::string& reason) {
    // True tells end_link that the station failed by itself and will start again by itself, so no
    // restart timer is set.
    if (Link* l = named(name)) end_link(*l, reason, true);
  };
  events.nlp = [this, name](unsigned, sna::ByteView nlp) {
    Link* l = named(name);
    // Data that arrives before on_active has made a connection, or after end_link has taken it
    // away, is dropped.
    if (l != nullptr && l->rtp) l->rtp->receive(nlp);
  };
  events.notice = [this, name](const std::string& what) {
    Link* l = named(name);
    if (l == nullptr) return;
    l->last_error = what;
    log_info("link " + name + ": " + what);
  };
  link.station = std::make_unique<hpr::LinkStation>(io_, *link.ports, link.settings,
                                                    std::move(identity), std::move(events));
}

// Starts only a station that is fully stopped. A call while it is still deactivating does nothing
// and is not remembered, which is why release() and restart_later() test for that state and wait.
void HprTransport::start_link(Link& link) {
  if (stopped_ || link.held || !link.ports->is_open()) return;
  if (link.station->state() != hpr::LinkStation::State::kStopped) return;
  if (!link.station->start()) {
    report_startup_problem("link " + link.name,
                           "not started: " + link.settings.partner.address +
                               " is not an IPv4 address");
  }
}

void HprTransport::on_active(Link& link, const hpr::Negotiated& negotiated) {
  if (stopped_) return;
  log_info("link " + link.name + " to " + link.partner + ": TG " +
           std::to_string(negotiated.tg_number) + " active (" +
           endpoint_text(link.settings.partner) + ", this node " +
           (negotiated.primary ? "primary" : "secondary") + ", BTU " +
           std::to_string(negotiated.send_btu) + ")");
  // Marks the callbacks below as belonging to this connection. If the count goes from 4 to 5 here,
  // they carry 5; end_link raises it to 6, and a late callback finds 5 against 6 and does nothing.
  const std::uint64_t generation = ++link.generation;
  hpr::RtpConnection::Identity identity;
  identity.tcid = fresh_tcid();
  identity.cp_name = cp_name(node_.network_id, node_.name);
  identity.tg_number = negotiated.tg_number;
  identity.max_nlp = negotiated.send_btu;
  identity.initiator = negotiated.primary;
  hpr::RtpConnection::Events events;
  const std::string name = link.name;
  const auto current = [this, name, generation]() -> Link* {
    Link* l = named(name);
    return l != nullptr && l->generation == generation ? l : nullptr;
  };
  events.connected = [this, current, generation] {
    if (Link* l = current()) on_connected(*l, generation);
  };
  events.message = [current](sna::Bytes&& message) {
    Link* l = current();
    if (l != nullptr && l->mapper) l->mapper->from_partner(message);
  };
  events.failed = [this, current](const std::string& reason, std::uint32_t) {
    if (Link* l = current()) end_link(*l, "the RTP connection failed: " + reason, false);
  };
  events.closed = [this, current] {
    if (Link* l = current()) end_link(*l, "the partner closed the RTP connection", false);
  };
  // A plain pointer is enough: the station stays in place when the link goes down and is released
  // only by the destructor.
  hpr::LinkStation* station = link.station.get();
  link.rtp = std::make_unique<hpr::RtpConnection>(
      io_, link.settings.rtp, identity,
      [station](sna::Priority priority, sna::ByteView nlp) {
        return station->send_nlp(priority, nlp);
      },
      std::move(events));
  link.rtp->start();
}

// Runs when the RTP connection reports itself open. It is given the generation from on_active, so
// the mapper's callbacks expire together with the connection's.
void HprTransport::on_connected(Link& link, std::uint64_t generation) {
  hpr::SessionMapper::Identity identity;
  identity.cp_name = *FqLuName::of(node_.network_id, upper(node_.name));
  identity.primary = link.station->negotiated() && link.station->negotiated()->primary;
  identity.connector = connector(link.name);
  identity.accept_already_verified = link.config->hpr.accept_already_verified;
  hpr::SessionMapper::Events events;
  const std::string name = link.name;
  const auto current = [this, name, generation]() -> Link* {
    Link* l = named(name);
    return l != nullptr && l->generation == generation ? l : nullptr;
  };
  events.send = [current](sna::Bytes&& piu) {
    Link* l = current();
    if (l != nullptr && l->rtp) l->rtp->send(piu);
  };
  events.deliver = [this, current](wire::LinkMessage&& message) {
    Link* l = current();
    if (l == nullptr || !l->up) return;
    ++l->messages_received;
    events_.link_message(l->name, std::move(message));
  };
  events.violation = [this, current](const std::string& reason, std::uint32_t sense) {
    Link* l = current();
    if (l == nullptr) return;
    log_warning("link " + l->name + ": partner " + l->partner + " " + reason +
                "; the link is ended");
    // Failed here first, so that the connection gets the sense code of this violation; end_link
    // knows only the general kRtpFailureSense.
    if (l->rtp) l->rtp->fail(sense);
    end_link(*l, "the partner broke the session rules: " + reason, false);
  };
  link.mapper = std::make_unique<hpr::SessionMapper>(identity, std::move(events));
  // Set before the mapper and the owner are told: deliver and send() both drop messages while up
  // is false, so traffic started from within link_up() would be lost otherwise.
  link.up = true;
  // Remembers the station's running total, so that describe() counts only activations that fail
  // after this point.
  link.failures_seen = link.station->counters().failed_activations;
  link.last_error.clear();
  link.since = now_seconds();
  ++link.times_up;
  log_info("link " + link.name + " to " + link.partner + " active (hpr-ip, " +
           endpoint_text(link.settings.partner) + ")");
  link.mapper->link_up();
  events_.link_up(link.name);
}

// The common way down for a station failure, an RTP failure, a rule violation and close(). The
// generation is raised first, so that ending the mapper and the connection cannot lead back here
// through their own callbacks.
void HprTransport::end_link(Link& link, const std::string& reason, bool station_failed) {
  ++link.generation;
  if (link.mapper) link.mapper->link_down();
  if (link.rtp) link.rtp->fail(sna::choice::kRtpFailureSense);
  // The connection or the mapper may be inside the call that brought us here: they go later.
  auto rtp = std::shared_ptr<hpr::RtpConnection>(std::move(link.rtp));
  auto mapper = std::shared_ptr<hpr::SessionMapper>(std::move(link.mapper));
  asio::post(io_, [rtp = std::move(rtp), mapper = std::move(mapper)]() mutable {
    mapper.reset();
    rtp.reset();
  });
  // A station that failed starts again by itself, unless the link is held or the node stops.
  if (!station_failed || link.held || stopped_) link.station->stop();
  if (!station_failed) restart_later(link);
  link.last_error = reason;
  // A link whose connection failed before it opened was never reported up. It keeps the new
  // last_error but causes no link_down, so the two events stay paired.
  if (!link.up) return;
  link.up = false;
  link.since = now_seconds();
  log_info("link " + link.name + " to " + link.partner + " down: " + reason);
  // Told last, when the link already reads as down and its restart timer is set, so an owner that
  // calls hold_down() from inside this event still cancels the restart.
  events_.link_down(link.name);
}

void HprTransport::restart_later(Link& link) {
  if (stopped_ || link.held) return;
  // Setting a new expiry cancels a wait still pending on this timer; the older handler then runs
  // with an error and returns.
  link.restart->expires_after(link.settings.ldlc.restart_delay);
  const std::string name = link.name;
  link.restart->async_wait([this, name, alive = alive_](const std::error_code& ec) {
    if (!*alive || ec) return;
    Link* l = named(name);
    // Tested again because the node may have stopped or the link been held while this handler was
    // queued, when cancel() no longer reaches it.
    if (l == nullptr || stopped_ || l->held) return;
    // A DISC still waiting for its DM: again a little later.
    if (l->station->state() == hpr::LinkStation::State::kDeactivating) return restart_later(*l);
    start_link(*l);
  });
}

// Each run sets the timer for the next one. Once a run returns early, on cancellation or after
// stop(), the chain ends.
void HprTransport::watch_strangers() {
  strangers_timer_.expires_after(node_.timings.notice_every);
  strangers_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
    if (!*alive || ec || stopped_) return;
    for (auto& [key, set] : port_sets_) {
      const std::uint64_t dropped = set.ports->dropped_from_strangers();
      // The ports count upwards for good, so the log shows the difference: with 40 noted and 55
      // now, it says 15 dropped, 55 in total. An interval without new drops logs nothing.
      if (dropped == set.strangers_noted) continue;
      log_info("hpr-ip ports " + key + ": " + std::to_string(dropped - set.strangers_noted) +
               " datagrams from addresses no link names dropped (" + std::to_string(dropped) +
               " since the node started)");
      set.strangers_noted = dropped;
    }
    watch_strangers();
  });
}

std::uint64_t HprTransport::dropped_from_strangers() const {
  std::uint64_t dropped = 0;
  // Summed over port sets, not links, so that links sharing a set do not count its drops twice.
  for (const auto& [key, set] : port_sets_) dropped += set.ports->dropped_from_strangers();
  return dropped;
}

void HprTransport::send(const std::string& name, const wire::LinkMessage& message) {
  Link* link = named(name);
  // A message for an unknown link or one that is down is discarded without an error, and is not
  // counted as sent.
  if (link == nullptr || !link->up || !link->mapper) return;
  ++link->messages_sent;
  link->mapper->from_node(message);
}

void HprTransport::send_items(const std::string& name, wire::LinkItems&& message) {
  Link* link = named(name);
  // On this return nothing has been moved from, so the caller's items are still intact.
  if (link == nullptr || !link->up || !link->mapper) return;
  ++link->messages_sent;
  link->mapper->from_node(std::move(message));
}

void HprTransport::close(const std::string& name, const std::string& reason) {
  Link* link = named(name);
  if (link == nullptr || !link->station) return;
  // A link with a connection still opening is not up but can be closed; one with neither has
  // nothing to end, and its restart timer is left alone.
  if (!link->up && !link->rtp) return;
  end_link(*link, reason, false);
}

// False means only that the name is unknown. A hold set before start() is kept too, since
// start_link tests it.
bool HprTransport::hold_down(const std::string& name) {
  Link* link = named(name);
  if (link == nullptr) return false;
  if (!link->held) log_info("link " + name + " held down by its operator");
  link->held = true;
  // Without this a restart already scheduled would stay pending; its handler also tests held, in
  // case it is queued by now.
  link->restart->cancel();
  // An activation under way is given up; an active link stays until its owner closes it.
  if (link->station && !link->up && !link->rtp) link->station->stop();
  return true;
}

bool HprTransport::release(const std::string& name) {
  Link* link = named(name);
  if (link == nullptr) return false;
  if (!link->held) return true;
  log_info("link " + name + " started by its operator");
  link->held = false;
  // Failures from before the hold are forgotten, so the link does not show as failing before it
  // has been tried again.
  if (link->station) link->failures_seen = link->station->counters().failed_activations;
  // Before start() clearing the flag is enough, because start() goes through every link itself.
  if (!started_ || stopped_ || !link->station) return true;
  if (link->station->state() == hpr::LinkStation::State::kDeactivating) {
    restart_later(*link);
  } else {
    start_link(*link);
  }
  return true;
}

// True means that the name is known, not that an activation began: a link that is held, up or
// still opening its connection is left as it is, and ports that fail to open are only logged.
bool HprTransport::retry(const std::string& name) {
  Link* link = named(name);
  if (link == nullptr) return false;
  if (!started_ || stopped_ || link->held || link->up || link->rtp || !link->station) return true;
  log_info("link " + name + " tried again by its operator");
  link->failures_seen = link->station->counters().failed_activations;
  if (!link->ports->is_open()) {
    std::string error;
    if (!link->ports->open(error)) {
      log_warning("link " + name + ": not started: cannot open the UDP ports " +
                  endpoint_text(link->settings.local) + ": " + error);
      return true;
    }
  }
  // An activation waiting for its restart delay, or for the partner's answer: a new one now.
  if (link->station->state() == hpr::LinkStation::State::kActivating) link->station->stop();
  start_link(*link);
  return true;
}

bool HprTransport::held(const std::string& name) const {
  const Link* link = named(name);
  return link != nullptr && link->held;
}

// With several links to the same node the first by link name is returned, as the map is sorted.
// The pointer refers to the Link's own string and lives as long as the transport.
const std::string* HprTransport::link_to(const std::string& node) const {
  for (const auto& [name, link] : links_) {
    if (link.partner == node) return &link.name;
  }
  return nullptr;
}

bool HprTransport::usable(const std::string& name) const {
  const Link* link = named(name);
  // Before start() the ports have not been tried yet, so every known link counts as usable.
  return link != nullptr && (!started_ || link->ports->is_open());
}

bool HprTransport::active(const std::string& name) const {
  const Link* link = named(name);
  return link != nullptr && link->up;
}

bool HprTransport::connector(const std::string& name) const {
  const Link* link = named(name);
  // Both ends compare the same two names, so exactly one gets true: for east and west, east finds
  // "east" < "west" and west finds the opposite.
  return link != nullptr && node_.name < link->partner;
}

std::vector<LinkDescription> HprTransport::describe() const {
  std::vector<LinkDescription> all;
  for (const auto& [name, link] : links_) {
    LinkDescription d;
    d.name = name;
    d.partner = link.partner;
    d.usable = usable(name);
    d.active = link.up;
    d.held = link.held;
    // Activations the partner did not answer since the link was last up.
    d.failing = !link.up && link.station &&
                link.station->counters().failed_activations > link.failures_seen;
    d.connector = connector(name);
    // As for a TCP link: the partner's end where this node "connects", else its own.
    const hpr::Endpoint& shown = d.connector ? link.settings.partner : link.settings.local;
    // Shows the whole port range: with five ports and a first port of 12000, it ends at 12000 + 5
    // - 1 = 12004.
    d.address = shown.address + ":" + std::to_string(shown.first_port) + "-" +
                std::to_string(shown.first_port + sna::kPortCount - 1) + " (hpr-ip, UDP)";
    d.since = link.since;
    d.times_up = link.times_up;
    d.messages_sent = link.messages_sent;
    d.messages_received = link.messages_received;
    // The station notes only its first activation given up; every later one is known here.
    d.last_error = d.failing ? link.partner + " at " + endpoint_text(link.settings.partner) +
                                   " does not answer (no XID3 came back)"
                             : link.last_error;
    all.push_back(std::move(d));
  }
  return all;
}

namespace {

LineTraceState state_of(const hpr::CaptureSummary& s) {
  // Filled by position, so the order must match the fields of LineTraceState.
  return {s.path, s.datagrams, s.bytes, s.max_bytes, s.full, s.write_error};
}

}  // namespace

LineTraceAnswer HprTransport::start_line_trace(const std::string& name,
                                               const LineTraceRequest& request) {
  Link* link = named(name);
  if (link == nullptr) return not_traced(name);
  // A trace that stopped writing at its limit still occupies the link, so a new one is refused
  // until stop_line_trace has released it.
  if (link->capture) {
    return {false, "link " + name + " is traced to " + link->capture->summary().path +
                       " already (stop that first)", {}};
  }
  // A size limit of 0 in the request selects the default size, not an unlimited trace.
  const hpr::CaptureRequest capture{request.path, request.overwrite,
                                    request.max_bytes == 0 ? hpr::kDefaultCaptureBytes
                                                           : request.max_bytes};
  std::string error;
  link->capture = hpr::LinkCapture::start(
      *link->ports, link->settings.partner, capture,
      [name](const hpr::CaptureSummary& s) {
        log_warning("line trace of link " + name + " stopped writing " + s.path + ": " +
                    (s.full ? "it reached its size limit of " + std::to_string(s.max_bytes) +
                                  " bytes"
                            : s.write_error) +
                    " (tavrinctl trace-link " + name + " --stop closes it)");
      },
      error);
  if (!link->capture) return {false, error, {}};
  return {true, {}, state_of(link->capture->summary())};
}

LineTraceAnswer HprTransport::stop_line_trace(const std::string& name, const std::string& path) {
  Link* link = named(name);
  if (link == nullptr) return not_traced(name);
  if (!link->capture) return {false, "link " + name + " has no line trace to stop", {}};
  // The path is optional; when given it must equal the path of the running trace, so that a
  // request meant for another trace does not stop this one.
  if (!path.empty() && path != link->capture->summary().path) {
    return {false, "link " + name + " is traced to " + link->capture->summary().path + ", not " +
                       path, {}};
  }
  // The final figures are taken from stop(), since the capture is destroyed on the next line.
  const hpr::CaptureSummary summary = link->capture->stop();
  link->capture.reset();
  return {true, {}, state_of(summary)};
}

}  // namespace tavrin::node
