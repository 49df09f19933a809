// The node's X.25 adapter: the links of the network file of kind x25 that this node has, each
// also an X.25 physical link with a state as DISPLAY section 8 shows it, the physical-link verbs
// that bring one down and up, and the X.25 event wait.
//
// The adapter carries nothing itself: its links are node links (links/link_manager.h), and it
// hears from the link manager when one comes up or goes down. A link whose connection fails
// (the partner's node ends, the connection breaks, or the operator fails it) is marked failed,
// its conversations have ended with a resource failure (the link manager ends them), and the
// event adapter failed (23/2) goes to every program that waits for events; the node that
// connects the link holds it down then, so that only connect_link brings it back. The listening
// node keeps taking the partner's connection. A link an operator takes down
// (DEACTIVATE_LOGICAL_LINK, a stop of its service or of X25) has not failed: it is disconnected,
// stays held down, and raises nothing. When a link comes up, the event adapter active (23/1) goes
// out.
//
// Section 8 states (tavrin/display/x25_link_entry.h): connected while a proven connection is
// held; adapter failed after a failure; connect failed after a connect that did not complete in
// the node's x25_connect wait (5 s unless its timings say otherwise); disconnected before the
// first connection, after disconnect_link and after an operator's deactivation. A connect under
// way keeps the state it found and ends in connected or connect failed whether or not the
// program that asked for it is still there to be answered.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "display/display_state.h"
#include "links/link_manager.h"
#include "x25/x25_event_listeners.h"

namespace tavrin::node {

class X25Adapter {
 public:
  // Reads the node's X.25 links from the network file; links is not used before a call.
  X25Adapter(asio::io_context& io, const config::NetworkConfig& network,
             const config::NodeConfig& node, LinkManager& links);
  ~X25Adapter();
  X25Adapter(const X25Adapter&) = delete;
  X25Adapter& operator=(const X25Adapter&) = delete;

  // From the link manager, for every link of the node (others than X.25 links are passed over).
  void link_up(const std::string& link);
  void link_down(const std::string& link);

  // Programs waiting in the event wait now, for `tavrinctl status`.
  std::size_t event_waiters() const { return listeners_.waiting(); }

  // The operator's failure of a link, named by its link name or physical link name: it breaks as
  // an adapter failure would. False for a name that is not an X.25 link of this node.
  bool fail(const std::string& name);

  // The physical-link verbs, by physical link name (as section 8 shows it, blanks trimmed).
  // done gets the primary and secondary codes: an unknown name 0x0001 with kBadField; a connect
  // that does not complete in the x25_connect wait kUnsuccessful (the link is held down again).
  using Done = std::function<void(std::uint16_t primary, std::uint32_t secondary)>;
  void disconnect_link(const std::string& physical_name, const Done& done);
  void connect_link(const std::string& physical_name, Done done);

  // The event wait of program (its connection to the node): record is the event record
  // (tavrin/x25.h) of the oldest event raised since its last wait and not yet given to it, else of
  // the first one raised from now, or empty when none comes in kEmptyWaitMilliseconds. Every
  // program that has waited gets every event (x25_event_listeners.h says what is kept for it).
  using EventDone = X25EventListeners::Done;
  void wait_event(std::uint64_t program, EventDone done);
  // The program's connection ended: nothing more is kept for it.
  void forget_program(std::uint64_t program) { listeners_.forget(program); }

  // Every X.25 link of the node, for section 8.
  std::vector<display::X25LinkRecord> records() const;
  bool has_links() const { return !links_.empty(); }
  // The node link names of the X.25 links, for the X25 service.
  std::vector<std::string> link_names() const;

 private:
  struct X25Link {
    std::string link;           // the node link's name
    std::string physical_name;  // as section 8 and the verbs name it
    std::uint8_t kind = 0;
    std::uint8_t state = 0;
    std::unique_ptr<asio::steady_timer> connect_timer;  // while a connect waits
    Done connect_done;
  };

  X25Link* by_link(const std::string& link);
  X25Link* by_physical_name(const std::string& name);
  void mark_failed(X25Link& x25);
  void finish_connect(X25Link& x25, std::uint16_t primary);
  void raise(std::uint32_t code, std::uint32_t qualifier);

  asio::io_context& io_;
  LinkManager& manager_;
  std::chrono::milliseconds connect_wait_;  // how long connect_link waits for the partner
  std::map<std::string, X25Link> links_;  // by node link name
  X25EventListeners listeners_;
};

}  // namespace tavrin::node
