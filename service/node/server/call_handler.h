// Performs the CPI-C calls of both call forms (they arrive alike; see wire/cpic_calls.h): keeps
// each process's conversation characteristics (what CMINIT took from side information and the set
// calls changed), drives the engine, and answers in CPI-C return codes. The side-information
// calls act on the node's state store.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "cpic_rules/conversation_rules.h"
#include "engine/node_engine.h"
#include "server/component_services.h"
#include "server/fault_injector.h"
#include "server/records_ahead.h"
#include "server/service_handler.h"
#include "server/tracer.h"
#include "store/state_store.h"
#include "tavrin/cpic/values.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

class CallHandler {
 public:
  using Reply = std::function<void(wire::CallReply)>;

  // A call with an injected fault is answered with its return code and not performed.
  CallHandler(NodeEngine& engine, StateStore& store, FaultInjector& faults,
              ServiceHandler& services)
      : engine_(engine), store_(store), faults_(faults), services_(&services) {}
  void handle(std::uint64_t session, wire::CallRequest request, Reply reply);
  // Forgets the session's conversations and what the service calls keep for it (with forward
  // set, the first loop's handler keeps that).
  void session_closed(std::uint64_t session);
  // On a loop other than the node's first: the service calls (the remote query entries) are
  // handed to forward, which has the first loop's handler perform them and calls reply back on
  // this loop; services is then never used here.
  using Forward =
      std::function<void(std::uint64_t session, wire::CallRequest request, Reply reply)>;
  void set_forward(Forward forward) { forward_ = std::move(forward); }

  // The records this handler sends ahead to programs (a session sets its sink there).
  RecordsAhead& records_ahead() { return ahead_; }

  // A conversation as the CPI-C program sees it.
  struct Conversation {
    std::uint32_t end = 0;  // 0 while initialized and not yet allocated
    cpic_rules::Characteristics traits;
    // CMSCSP's password, until the allocation takes it; never told back to the program.
    std::string password;
  };
  using Key = std::pair<std::uint64_t, std::array<std::uint8_t, 8>>;
  // While the gate of a call's catalogue row is stopped, the call answers
  // CM_PRODUCT_SPECIFIC_ERROR, as a node that is not started: CMINIT and CMACCP while CPI-C is
  // stopped, XCMSSI, XCMESI and XCMDSI while side information is. Calls on conversations already
  // under way go on. gates outlives this; null: always open.
  void set_gates(const ComponentServices* gates) { gates_ = gates; }
  // The trace of the calls (tracer.h); tracer outlives this. null: never traced.
  void set_tracer(Tracer* tracer) { tracer_ = tracer; }
  // Whether the session's calls are traced; then every call reaches the node (none is answered
  // in the process), as with an armed fault.
  bool is_traced(std::uint64_t session) const {
    return tracer_ != nullptr && !tracer_->empty() && tracer_->follows(session);
  }

 private:
  // The reply that records the call's event, then answers as reply would (call_trace.cpp).
  Reply traced(std::uint64_t session, const wire::CallRequest& request, Reply reply);
  void describe_for_trace(std::uint64_t session, const std::array<std::uint8_t, 8>& id,
                          wire::TraceEvent& event, bool after) const;
  Tracer* tracer_ = nullptr;
  Forward forward_;
  const ComponentServices* gates_ = nullptr;
  NodeEngine& engine_;
  StateStore& store_;
  FaultInjector& faults_;
  ServiceHandler* services_;
  std::map<Key, Conversation> conversations_;
  std::uint32_t next_id_ = 1;
  RecordsAhead ahead_;

  friend struct CallContext;
};

}  // namespace tavrin::node
