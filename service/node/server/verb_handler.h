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
#include "server/fault_injector.h"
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
  VerbHandler(NodeEngine& engine, StateStore& store, FaultInjector& faults)
      : engine_(engine), store_(store), faults_(faults) {}
  void handle(std::uint64_t session, wire::VerbRequest request, Reply reply);
  void set_display_source(DisplaySource source) { display_ = std::move(source); }

 private:
  NodeEngine& engine_;
  StateStore& store_;
  FaultInjector& faults_;
  DisplaySource display_;
};

}  // namespace tavrin::node
