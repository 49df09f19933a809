// Answers the remote query entries and the X.25 event wait for the node.
//
// The node's component services, their states and their start and stop are the ComponentServices'
// (server/component_services.h); this turns the requests into its calls and its answers into
// records. The event wait is the X.25 adapter's (x25/x25_adapter.h), which keeps events for each
// program that has waited until its connection ends; a node part run without one ends the wait
// after its empty wait with no event.
#pragma once

#include <cstdint>
#include <functional>

#include "wire/local_protocol.h"

namespace tavrin::node {

class NodeServices;

class ServiceHandler {
 public:
  using Reply = std::function<void(wire::CallReply)>;
  explicit ServiceHandler(NodeServices& services) : services_(services) {}
  // session is the asking program's connection to the node.
  void handle(std::uint64_t session, const wire::CallRequest& request, Reply reply);
  // The program of the session is gone.
  void session_closed(std::uint64_t session);

 private:
  NodeServices& services_;
};

}  // namespace tavrin::node
