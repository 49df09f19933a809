// Gathers a DisplayState from the running node: the network file's view of the node (its names,
// LUs, partners, modes and links, in the file's order), the snapshots of its sessions with their
// counters that the links part takes (links/session_snapshot.h, the only thing of that part it
// reads), whether each link is up, and the X.25 physical links the node has (none until the node
// runs such links). Reads only; changes nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "display/display_state.h"
#include "links/session_snapshot.h"

namespace tavrin::node::display {

struct LiveState {
  std::vector<SessionSnapshot> sessions;
  std::function<bool(const std::string& link)> link_active;
  std::vector<X25LinkRecord> x25_links;
};

// The name a node is known by in DISPLAY: its control point's LU, the default LU (else its first
// LU, else the node's own name), so NETID.NAME is an LU programs can allocate to.
std::string control_point_name(const config::NodeConfig& node);

DisplayState gather_display_state(const config::NetworkConfig& network,
                                  const config::NodeConfig& node, const LiveState& live);

}  // namespace tavrin::node::display
