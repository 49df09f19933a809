// The transport of the node's links: one per [[links]] entry of the network file that names this
// node. The node whose name sorts first connects; the other listens on its address for that link
// (through a LinkListener). A link that is down is retried with backoff, for as long as the node
// runs, and a partner that does not answer is noted in the log once a minute at most (the
// node's timings set the backoff, the interval and the connection's own waits).
//
// The transport carries link messages and nothing else: it knows no sessions and no
// conversations. Its owner hears through LinkEvents when a link comes up (a connection proved
// itself; a newer proven one replaces the one held), when it goes down, and each message that
// arrives on the connection held. Messages sent while a link is down are dropped. It is the
// node's Transport (links/transport.h) for TCP links.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "config/network_config.h"
#include "links/link_connection.h"
#include "links/link_listener.h"
#include "links/transport.h"
#include "log/notice_throttle.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

class LinkTransport : public Transport {
 public:
  // Opens nothing; events is not called before start().
  LinkTransport(asio::io_context& io, const config::NetworkConfig& network,
                const config::NodeConfig& node, LinkEvents& events);
  ~LinkTransport() override;

  // Reads each link's secret; one it cannot use is a startup problem, and that link stays down.
  void load_secrets() override;
  // load_secrets, then listens and connects.
  void start() override;
  // Stops listening, retrying and every connection.
  void stop() override;

  // Takes a connection a peer opened to this node (from a listener, or null for one made
  // elsewhere) and starts its handshake.
  std::shared_ptr<LinkConnection> admit(asio::ip::tcp::socket socket, LinkListener* listener);

  void send(const std::string& link, const wire::LinkMessage& message) override;
  void send_items(const std::string& link, wire::LinkItems&& message) override;
  // Ends the link's connection (link_down follows).
  void close(const std::string& link, const std::string& reason) override;
  // Administration. A link held down makes no connection and takes none (a peer's is refused)
  // until it is released; the connection it has stays until its owner closes it. release reads
  // the link's secret again (a secret it cannot use keeps it down, and is logged) and makes it
  // connect (or take connections) again at once. Both answer false for a link this node does not
  // have.
  bool hold_down(const std::string& link) override;
  bool release(const std::string& link) override;
  bool held(const std::string& link) const override;
  // For a link that is not held but cannot be used (no usable secret) or whose partner does not
  // answer: reads its secret again and, when it can be used, connects (or listens) at once. Does
  // nothing to another link; false for a link this node does not have.
  bool retry(const std::string& link) override;

  // The link to a node; nullptr when there is none.
  const std::string* link_to(const std::string& node) const override;
  bool usable(const std::string& link) const override;     // its secret was loaded
  bool active(const std::string& link) const override;     // a proven connection is held
  bool connector(const std::string& link) const override;  // this node connects

  using Description = LinkDescription;
  // Every link, by name.
  std::vector<Description> describe() const override;

 private:
  struct Link {
    explicit Link(std::chrono::milliseconds notice_every) : unanswered(notice_every) {}
    const config::LinkConfig* config = nullptr;
    std::string name;
    std::string partner;
    std::string partner_address;
    bool connector = false;
    std::string secret;
    bool usable = false;
    bool held = false;  // by its operator: no connection made or taken
    std::shared_ptr<LinkConnection> connection;  // set once authenticated
    std::shared_ptr<LinkConnection> connecting;
    std::unique_ptr<asio::steady_timer> retry;
    std::chrono::milliseconds backoff{0};  // the next pause before a retry
    // Failed attempts to reach the partner, noted in the log once an interval.
    NoticeThrottle unanswered;
    bool failing = false;  // the last attempt to reach the partner failed
    // For the operator: see Description.
    std::int64_t since = 0;
    std::uint64_t times_up = 0;
    std::uint64_t messages_sent = 0;
    std::uint64_t messages_received = 0;
    std::string last_error;
  };

  Link* named(const std::string& name);
  const Link* named(const std::string& name) const;
  LinkConnection::Handlers handlers(LinkListener* listener);
  void listen(const std::string& address);
  void connect(Link& link);
  LinkConnection::Waits connection_waits() const;
  void schedule_retry(Link& link);
  void note_unanswered(Link& link, const std::string& reason);
  void on_ready(Link& link, const std::shared_ptr<LinkConnection>& connection);
  void on_closed(Link& link, const std::shared_ptr<LinkConnection>& connection);

  asio::io_context& io_;
  const config::NodeConfig& node_;
  LinkEvents& events_;
  bool stopped_ = false;
  std::unique_ptr<asio::ssl::context> tls_client_;
  std::unique_ptr<asio::ssl::context> tls_server_;
  std::map<std::string, Link> links_;
  std::map<std::string, std::unique_ptr<LinkListener>> listeners_;
};

}  // namespace tavrin::node
