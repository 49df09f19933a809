// The node's transports as one Transport: each link is carried by the transport that has it
// (TCP links by LinkTransport, hpr-ip links by HprTransport), and each call about a link goes to
// that one; calls about every link go to all. It owns nothing: the transports it is given
// outlive it, and their events go to their owner directly. Driven from one thread, as they are.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "links/transport.h"

namespace tavrin::node {

class TransportSet : public Transport {
 public:
  // Learns which transport has which link from their describe(); the links of a transport do
  // not change after it is made.
  explicit TransportSet(std::vector<Transport*> transports);

  void load_secrets() override;
  void start() override;
  void stop() override;

  void send(const std::string& link, const wire::LinkMessage& message) override;
  void send_items(const std::string& link, wire::LinkItems&& message) override;
  void close(const std::string& link, const std::string& reason) override;

  bool hold_down(const std::string& link) override;
  bool release(const std::string& link) override;
  bool retry(const std::string& link) override;
  bool held(const std::string& link) const override;

  const std::string* link_to(const std::string& node) const override;
  bool usable(const std::string& link) const override;
  bool active(const std::string& link) const override;
  bool connector(const std::string& link) const override;

  // Every link of every transport, by name.
  std::vector<LinkDescription> describe() const override;

  LineTraceAnswer start_line_trace(const std::string& link,
                                   const LineTraceRequest& request) override;
  LineTraceAnswer stop_line_trace(const std::string& link, const std::string& path) override;

 private:
  Transport* carrier(const std::string& link) const;

  std::vector<Transport*> transports_;
  std::map<std::string, Transport*> carriers_;
};

}  // namespace tavrin::node
