/*
 * Turns a partner name into an LU and its node, trying a fully qualified name, then a partner
 * alias, then a local LU alias.
 */
#include "partner_route.h"

namespace tavrin::node {
namespace {

std::optional<PartnerRoute> route_to(const config::NetworkConfig& network,
                                     const FqLuName& fq_name) {
  const config::NodeConfig* owner = network.owner_of(fq_name);
  if (owner == nullptr) return std::nullopt;
  return PartnerRoute{fq_name, owner->name};
}

}  // namespace

std::optional<PartnerRoute> resolve_partner(const config::NetworkConfig& network,
                                            const config::NodeConfig& node,
                                            const std::string& name) {
  // The first form that matches decides: a qualified name or partner alias without an owner in the
  // network yields nothing, with no later form tried.
  if (const auto fq_name = FqLuName::parse(name)) return route_to(network, *fq_name);
  if (const config::PartnerLu* partner = node.find_partner_by_alias(name)) {
    return route_to(network, partner->fq_name);
  }
  if (const config::LocalLu* lu = node.find_lu_by_alias(name)) {
    return PartnerRoute{node.fq_name_of(lu->name), node.name};
  }
  return std::nullopt;
}

}  // namespace tavrin::node
