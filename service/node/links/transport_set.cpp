/*
 * Routes calls made on one Transport to several, so callers need not know which of them carries a
 * link. The constructor builds a table from link name to transport, and calls that name a link
 * look it up through carrier(); load_secrets, start, stop and describe go through the whole list
 * instead, in the order given. The table is filled once, so a transport must already describe its
 * links when it is handed over. A link no transport has is dropped by the calls without a result,
 * and gets false or a refusal from the others.
 */
#include "transport_set.h"

#include <algorithm>

namespace tavrin::node {

TransportSet::TransportSet(std::vector<Transport*> transports)
    : transports_(std::move(transports)) {
  for (Transport* transport : transports_) {
    // If two transports described the same link name, the later one in the list would take it
    // over, since the assignment replaces the earlier entry.
    for (const auto& link : transport->describe()) carriers_[link.name] = transport;
  }
}

Transport* TransportSet::carrier(const std::string& link) const {
  const auto it = carriers_.find(link);
  return it == carriers_.end() ? nullptr : it->second;
}

void TransportSet::load_secrets() {
  for (Transport* transport : transports_) transport->load_secrets();
}

void TransportSet::start() {
  for (Transport* transport : transports_) transport->start();
}

void TransportSet::stop() {
  for (Transport* transport : transports_) transport->stop();
}

void TransportSet::send(const std::string& link, const wire::LinkMessage& message) {
  if (Transport* t = carrier(link)) t->send(link, message);
}

void TransportSet::send_items(const std::string& link, wire::LinkItems&& message) {
  if (Transport* t = carrier(link)) t->send_items(link, std::move(message));
}

void TransportSet::close(const std::string& link, const std::string& reason) {
  if (Transport* t = carrier(link)) t->close(link, reason);
}

bool TransportSet::hold_down(const std::string& link) {
  Transport* t = carrier(link);
  // The null test comes first, so an unknown link gives false, the answer Transport promises for a
  // link the node does not have; release and retry do the same.
  return t != nullptr && t->hold_down(link);
}

bool TransportSet::release(const std::string& link) {
  Transport* t = carrier(link);
  return t != nullptr && t->release(link);
}

bool TransportSet::retry(const std::string& link) {
  Transport* t = carrier(link);
  return t != nullptr && t->retry(link);
}

bool TransportSet::held(const std::string& link) const {
  const Transport* t = carrier(link);
  return t != nullptr && t->held(link);
}

// A node name is no key of carriers_, so the transports are asked in turn and the first with a
// link to it wins. The pointer is the transport's own string and stays valid as long as that
// transport.
const std::string* TransportSet::link_to(const std::string& node) const {
  for (const Transport* transport : transports_) {
    if (const std::string* link = transport->link_to(node)) return link;
  }
  return nullptr;
}

bool TransportSet::usable(const std::string& link) const {
  const Transport* t = carrier(link);
  return t != nullptr && t->usable(link);
}

bool TransportSet::active(const std::string& link) const {
  const Transport* t = carrier(link);
  return t != nullptr && t->active(link);
}

bool TransportSet::connector(const std::string& link) const {
  const Transport* t = carrier(link);
  return t != nullptr && t->connector(link);
}

std::vector<LinkDescription> TransportSet::describe() const {
  std::vector<LinkDescription> all;
  for (const Transport* transport : transports_) {
    auto some = transport->describe();
    all.insert(all.end(), std::make_move_iterator(some.begin()),
               std::make_move_iterator(some.end()));
  }
  // Appending keeps the transports' lists one after the other, so the whole is sorted again: A, C
  // from one and B from the next become A, B, C.
  std::sort(all.begin(), all.end(),
            [](const LinkDescription& a, const LinkDescription& b) { return a.name < b.name; });
  return all;
}

LineTraceAnswer TransportSet::start_line_trace(const std::string& link,
                                               const LineTraceRequest& request) {
  Transport* transport = carrier(link);
  return transport != nullptr ? transport->start_line_trace(link, request) : not_traced(link);
}

LineTraceAnswer TransportSet::stop_line_trace(const std::string& link, const std::string& path) {
  Transport* transport = carrier(link);
  return transport != nullptr ? transport->stop_line_trace(link, path) : not_traced(link);
}

}  // namespace tavrin::node
