// Answers the remote query entries and the X.25 event wait for the node.
//
// The node's component services, their states and their start and stop are the ComponentServices'
// (server/component_services.h); this turns the requests into its calls and its answers into
// records. The event wait is the X.25 adapter's (x25/x25_adapter.h); a node part run without one
// ends it after its empty wait with no event.
#pragma once

#include <functional>

#include "wire/local_protocol.h"

namespace tavrin::node {

class NodeServices;

class ServiceHandler {
 public:
  using Reply = std::function<void(wire::CallReply)>;
  explicit ServiceHandler(NodeServices& services) : services_(services) {}
  void handle(const wire::CallRequest& request, Reply reply);

 private:
  NodeServices& services_;
};

}  // namespace tavrin::node
