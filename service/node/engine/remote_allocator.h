// What the engine asks of whatever carries conversations to LUs on other nodes: start one. The
// engine calls it for a partner whose LU lives on another node and never learns how the
// conversation gets there; the node's links implement it (links/link_manager.h).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/allocate_request.h"
#include "engine/outcome.h"
#include "engine/partner_route.h"
#include "engine/transaction_program.h"

namespace tavrin::node {

class RemoteAllocator {
 public:
  // Gets the result and, on success, the id of the new local end the program tp owns.
  using Done = std::function<void(Result, std::uint32_t)>;

  virtual ~RemoteAllocator() = default;
  // Completes once a session to route's node is there (or at once when none can be), calling
  // done exactly once, unless tp ends first.
  virtual void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                        Done done) = 0;
};

}  // namespace tavrin::node
