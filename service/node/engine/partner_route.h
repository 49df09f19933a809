// Where an allocation goes: resolves a partner named by alias or fully qualified name into the
// LU that owns it and the node of that LU.
#pragma once

#include <optional>
#include <string>

#include "config/network_config.h"
#include "names/fq_lu_name.h"

namespace tavrin::node {

struct PartnerRoute {
  FqLuName fq_name;  // its lu_name() is the LU's name on that node
  std::string node;  // the node that owns the LU
};

// alias_or_fq_name is a fully qualified name when it parses as one ("NETID.LUNAME"), else an
// alias. Aliases are looked up in the node's partner LUs, then its own LUs (a program may
// allocate to a partner on its own node); fully qualified names anywhere in the network file.
// Nothing when the network file does not know the LU (an alias never holds a period, so a
// misspelt fully qualified name is no alias either).
std::optional<PartnerRoute> resolve_partner(const config::NetworkConfig& network,
                                            const config::NodeConfig& node,
                                            const std::string& alias_or_fq_name);

}  // namespace tavrin::node
