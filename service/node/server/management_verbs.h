// The node-operator verbs that change the node's state: STOP_AM, CNOS, DEACTIVATE_SESSION,
// DEACTIVATE_LOGICAL_LINK and the physical-link verbs (acted on by x25/x25_adapter.h). Each checks the management key first (config/management_key.h: a
// wrong or missing key answers kBadKey and changes nothing), then its names, then acts on the
// attach manager or the links. The caller has checked the block's size against the verb's
// layout and owns the block; done gets the primary and secondary codes, once, possibly after the
// call returns (a CNOS waits for the partner's node). DISPLAY is not here: it needs no key.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "attach/attach_manager.h"
#include "config/network_config.h"
#include "links/link_manager.h"

namespace tavrin::node {

class X25Adapter;

class ManagementVerbs {
 public:
  using Done = std::function<void(std::uint16_t primary, std::uint32_t secondary)>;

  // links: null for a node part run without links (a partner on another node is then
  // unreachable and no link is known).
  ManagementVerbs(const config::NodeConfig& node, AttachManager& attach, LinkManager* links)
      : node_(node), attach_(attach), links_(links) {}
  void set_links(LinkManager* links) { links_ = links; }
  // The X.25 adapter the physical-link verbs act on; without one they name no link.
  void set_x25(X25Adapter* x25) { x25_ = x25; }

  void perform(std::uint16_t opcode, std::span<const std::uint8_t> block, Done done);

 private:
  void stop_am(std::span<const std::uint8_t> block, const Done& done);
  void cnos(std::span<const std::uint8_t> block, Done done);
  void deactivate_session(std::span<const std::uint8_t> block, const Done& done);
  void deactivate_logical_link(std::span<const std::uint8_t> block, const Done& done);
  void connect_physical_link(std::span<const std::uint8_t> block, Done done);
  void disconnect_physical_link(std::span<const std::uint8_t> block, const Done& done);

  const config::NodeConfig& node_;
  AttachManager& attach_;
  LinkManager* links_;
  X25Adapter* x25_ = nullptr;
};

}  // namespace tavrin::node
