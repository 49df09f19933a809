/*
 * Builds a route in two ways: qualified names and partner aliases go through route_to, which asks
 * the network for the owning node, while an alias of this node's own LU is answered directly.
 */
#include "partner_route.h"

namespace tavrin::node {
namespace {

std::optional<PartnerRoute> route_to(const NetworkConfig& network, const std::string& fq_name) {
  const auto period = fq_name.find('.');
  if (period == std::string::npos) return std::nullopt;
  const NodeConfig* owner = network.owner_of(fq_name);
  if (owner == nullptr) return std::nullopt;
  // "NET1.LUB" gives the LU name "LUB".
  return PartnerRoute{fq_name, owner->name, fq_name.substr(period + 1)};
}

}  // namespace

std::optional<PartnerRoute> resolve_partner(const NetworkConfig& network, const NodeConfig& node,
                                            const std::string& name) {
  if (name.find('.') != std::string::npos) return route_to(network, name);
  if (const PartnerLu* partner = node.find_partner_by_alias(name)) {
    // A matching partner alias is final: if its LU has no owner, the local aliases are not tried.
    return route_to(network, partner->fq_name);
  }
  if (const LocalLu* lu = node.find_lu_by_alias(name)) {
    return PartnerRoute{node.network_id + "." + lu->name, node.name, lu->name};
  }
  return std::nullopt;
}

}  // namespace tavrin::node
