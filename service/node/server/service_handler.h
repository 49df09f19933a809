// Answers the remote query entries and the X.25 event wait for the node.
//
// The node's component services, as the queries show them: the kernel (the node itself), APPC
// and CPI-C (its conversation services, which run while the node runs) and the attach manager.
// Starting a running service succeeds; the attach manager can be stopped and started; stopping the
// kernel stops the node, as `tavrinctl down` does. The node has no X.25 links, so an event wait
// ends after its empty wait with no event.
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
