/*
 * Turns configuration and live session data into the plain values DISPLAY shows.
 * gather_display_state walks the node's LUs, the session snapshots and the network's links in
 * turn, and session_view maps one snapshot, looking up aliases in the configuration. Names that
 * cannot be resolved are left blank or replaced by a fallback, so an incomplete configuration
 * still gives a full list.
 */
#include "display_source.h"

#include <algorithm>

namespace tavrin::node::display {
namespace {

// Held at the field's maximum rather than cut to 16 bits: 70000 shows as 65535, where a plain cast
// would give 4464.
std::uint16_t ru_size(std::uint32_t size) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
}

// The same limit for one byte: a window of 300 shows as 255, not 44.
std::uint8_t pacing(std::uint32_t window) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(window, 0xFF));
}

SessionView session_view(const config::NetworkConfig& network, const config::NodeConfig& node,
                         const SessionSnapshot& s) {
  SessionView view;
  std::copy(s.id.begin(), s.id.end(), view.session_id.begin());
  if (const config::LocalLu* lu = node.find_lu_by_name(s.local_lu.lu_name()))
    view.lu_alias = lu->alias;
  if (const config::PartnerLu* partner = node.find_partner_by_fq_name(s.partner_lu)) {
    view.partner_lu_alias = partner->alias;
  }
  view.mode = s.mode;
  // The snapshot has one RU size and one pacing window, so both directions show the same value.
  view.send_ru_size = ru_size(s.max_ru_size);
  view.receive_ru_size = ru_size(s.max_ru_size);
  view.send_pacing = pacing(s.pacing_window);
  view.receive_pacing = pacing(s.pacing_window);
  view.link = s.link;
  view.conversation_id = s.conversation_id;
  view.bound_here = s.bound_here;
  view.active = s.bound;
  // The control point named is that of the side that sent the bind. If the partner did and no node
  // in the network file owns its LU, the name stays blank.
  const config::NodeConfig* binder = s.bound_here ? &node : network.owner_of(s.partner_lu);
  if (binder != nullptr) view.pcid_cp_name = binder->network_id + "." + control_point_name(*binder);
  view.fq_lu_name = s.local_lu;
  view.fq_partner_lu_name = s.partner_lu;
  view.data_bytes_sent = s.bytes_sent;
  view.data_bytes_received = s.bytes_received;
  view.data_rus_sent = s.data_items_sent;
  view.data_rus_received = s.data_items_received;
  view.control_rus_sent = s.acks_sent;
  view.control_rus_received = s.acks_received;
  return view;
}

}  // namespace

std::string control_point_name(const config::NodeConfig& node) {
  if (const config::LocalLu* lu = node.default_lu()) return lu->name;
  if (!node.lus.empty()) return node.lus.front().name;
  return node.name;
}

DisplayState gather_display_state(const config::NetworkConfig& network,
                                  const config::NodeConfig& node, const LiveState& live) {
  DisplayState state;
  state.level = node.display_level == "old" ? DisplayLevel::kOld : DisplayLevel::kNew;
  state.network_id = node.network_id;
  state.node_name = control_point_name(node);

  std::vector<std::string> modes;
  for (const auto& mode : node.modes) modes.push_back(mode.name);
  for (const auto& lu : node.lus) {
    LuView view{lu.alias, {}};
    // Modes are defined per node, not per partner, so every partner lists all of them.
    for (const auto& partner : node.partners) view.partners.push_back({partner.alias, modes});
    state.lus.push_back(std::move(view));
  }

  for (const SessionSnapshot& s : live.sessions) {
    state.sessions.push_back(session_view(network, node, s));
  }

  for (const auto& link : network.links) {
    // A link names its two ends in either order, so this node may be first or second; links that
    // touch neither end are passed over.
    const bool first = link.first.node == node.name;
    if (!first && link.second.node != node.name) continue;
    const std::string& adjacent = first ? link.second.node : link.first.node;
    const config::NodeConfig* other = network.find_node(adjacent);
    LinkView view;
    view.name = link.name;
    view.adjacent_node = (other != nullptr ? other->network_id : node.network_id) + "." +
                         (other != nullptr ? control_point_name(*other) : adjacent);
    // An unset link_active callback shows the link as down; calling it would throw.
    view.active = live.link_active && live.link_active(link.name);
    state.links.push_back(std::move(view));
  }
  state.x25_links = live.x25_links;
  return state;
}

}  // namespace tavrin::node::display
