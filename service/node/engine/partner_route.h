// Where an allocation goes: resolves a partner named by alias or fully qualified name into the
// LU that owns it and the node of that LU.
#pragma once

#include <optional>
#include <string>

#include "config/network_config.h"

namespace tavrin::node {

struct PartnerRoute {
  std::string fq_name;   // "NETID.LUNAME"
  std::string node;      // the node that owns the LU
  std::string lu_name;   // the LU name on that node
};

// alias_or_fq_name holds a period when it is a fully qualified name. Aliases are looked up in the
// node's partner LUs, then its own LUs (a program may allocate to a partner on its own node);
// fully qualified names anywhere in the network file. Nothing when the network file does not
// know the LU.
std::optional<PartnerRoute> resolve_partner(const NetworkConfig& network, const NodeConfig& node,
                                            const std::string& alias_or_fq_name);

}  // namespace tavrin::node
