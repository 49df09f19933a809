// Performs the verbs that programs pass to the APPC, ACSSVC and ACSMGT entries: reads the block's
// fields by their named offsets, drives the engine, and writes the results into the block. Every
// field is read from a block whose size was checked against the verb's layout first; a block that
// is too short, names a program or conversation of another process, or asks for a value outside
// its range answers with a parameter check and changes nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "display/display_state.h"
#include "engine/node_engine.h"
#include "server/component_services.h"
#include "server/fault_injector.h"
#include "server/management_verbs.h"
#include "server/records_ahead.h"
#include "server/tracer.h"
#include "store/state_store.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

class VerbHandler {
 public:
  using Reply = std::function<void(wire::VerbReply)>;
  // What DISPLAY shows, taken when a DISPLAY verb comes; without one DISPLAY shows the network
  // file's view of the node alone.
  using DisplaySource = std::function<display::DisplayState()>;

  // A verb with an injected fault is answered with its codes and not performed.
  // The node-operator verbs go to management.
  VerbHandler(NodeEngine& engine, StateStore& store, FaultInjector& faults,
              ManagementVerbs& management)
      : engine_(engine), store_(store), faults_(faults), management_(management) {}
  void handle(std::uint64_t session, wire::VerbRequest request, Reply reply);
  // While the gate of a verb's catalogue row is stopped, the verb answers as a node that is not
  // started answers on its entry (0xF004 on APPC, 0xF012 on the others): TP_STARTED, ALLOCATE and
  // RECEIVE_ALLOCATE while APPC is stopped, LOG_MESSAGE while the message log is. Verbs on work
  // already under way go on. gates outlives this; null: always open.
  void set_gates(const ComponentServices* gates) { gates_ = gates; }
  void set_display_source(DisplaySource source) { display_ = std::move(source); }
  // The trace of the verbs (tracer.h); tracer outlives this. null: never traced.
  void set_tracer(Tracer* tracer) { tracer_ = tracer; }
  // On a loop other than the node's first: the verbs of the whole node (DISPLAY, the management
  // verbs, LOG_MESSAGE) are not performed here but handed to forward, which has the first loop's
  // handler perform them and calls reply back on this loop.
  using Forward =
      std::function<void(std::uint64_t session, wire::VerbRequest request, Reply reply)>;
  void set_forward(Forward forward) { forward_ = std::move(forward); }
  // What DISPLAY would show now (the operator's display command shows the same).
  display::DisplayState display_state() const;
  // The records this handler sends ahead to programs (a session sets its sink there).
  RecordsAhead& records_ahead() { return ahead_; }

 private:
  const ComponentServices* gates_ = nullptr;
  Tracer* tracer_ = nullptr;
  NodeEngine& engine_;
  StateStore& store_;
  FaultInjector& faults_;
  ManagementVerbs& management_;
  DisplaySource display_;
  Forward forward_;
  RecordsAhead ahead_;
};

}  // namespace tavrin::node
