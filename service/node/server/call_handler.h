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
#include <vector>

#include "cpic_rules/conversation_rules.h"
#include "engine/node_engine.h"
#include "server/component_services.h"
#include "server/fault_injector.h"
#include "server/service_handler.h"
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
  void session_closed(std::uint64_t session);

  // Where a session takes records ahead (wire/local_protocol.h): post runs a task from the event
  // loop, write sends one record to the program. A session without one gets none.
  struct AheadSink {
    std::function<void(std::function<void()>)> post;
    std::function<void(const std::array<std::uint8_t, 8>&, std::vector<std::uint8_t>)> write;
  };
  void set_ahead_sink(std::uint64_t session, AheadSink sink) { sinks_[session] = std::move(sink); }
  // The program took this many bytes of the records sent ahead: more may follow.
  void ahead_taken(std::uint64_t session, const std::array<std::uint8_t, 8>& id, std::uint32_t bytes);

  // A conversation as the CPI-C program sees it.
  struct Conversation {
    std::uint32_t end = 0;  // 0 while initialized and not yet allocated
    cpic_rules::Characteristics traits;
    std::uint32_t ahead_sent = 0;         // records sent ahead (mod 2^32)
    std::size_t ahead_outstanding = 0;    // bytes of them not yet told taken
  };
  using Key = std::pair<std::uint64_t, std::array<std::uint8_t, 8>>;
  // While CPI-C is stopped, CMINIT and CMACCP answer CM_PRODUCT_SPECIFIC_ERROR, as a node that is
  // not started; while side information is stopped, XCMSSI, XCMESI and XCMDSI do. Calls on
  // conversations already under way go on. gates outlives this; null: always open.
  void set_gates(const ComponentServices* gates) { gates_ = gates; }

 private:
  const ComponentServices* gates_ = nullptr;
  NodeEngine& engine_;
  StateStore& store_;
  FaultInjector& faults_;
  ServiceHandler* services_;
  std::map<Key, Conversation> conversations_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint64_t, AheadSink> sinks_;
  // Arrival hooks left on ends outlive nothing: they hold this only weakly.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Sends records ahead on the conversation while the window allows; watch_arrivals makes the
  // conversation's end call for it when records arrive.
  void push_ahead(const Key& key);
  void push_ahead_later(const Key& key);
  void watch_arrivals(const Key& key, ConversationEnd* end);

  friend struct CallContext;
};

}  // namespace tavrin::node
