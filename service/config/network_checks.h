// The checks of a network file that look across its entries: LU names and state folders unique in
// the network, every partner LU owned by a node of the network (filling in PartnerLu::node where
// the file left it out), and links that join known nodes, once per pair, with each listening
// address used by one node only. Runs after every section has been read.
#pragma once

#include <vector>

#include "network_config.h"
#include "sections.h"

namespace tavrin::config {

bool check_network(NetworkConfig& config, const std::vector<NodeLines>& node_lines,
                   const std::vector<LinkLines>& link_lines, ErrorSink& sink);

}  // namespace tavrin::config
