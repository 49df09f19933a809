// The readers of the network file's sections, used by load_network_config. Each reads one
// [nodes.NAME] table or one [[links]] entry into its struct, checking every key, its type, its
// spelling and what must be unique inside that entry; checks across nodes and links are the
// loader's (network_checks.h). Lines of values that those later checks point at are kept beside
// the structs, since the toml++ tree is gone by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network_config.h"
#include "paths.h"
#include "table_reader.h"

namespace tavrin::config {

struct NodeLines {
  std::uint32_t node = 0;                   // [nodes.NAME]
  std::uint32_t state_dir = 0;              // state_dir, or the node's table when left out
  std::vector<std::uint32_t> lu_name;       // one per LU
  std::vector<std::uint32_t> partner_name;  // one per partner
  std::vector<std::uint32_t> partner_node;  // one per partner: its node key, else its name
};

struct LinkLines {
  std::uint32_t link = 0;
  std::uint32_t name = 0;
  std::uint32_t nodes[2] = {0, 0};
  std::uint32_t addresses[2] = {0, 0};
};

// Reads one node. `context` carries the config and runtime folders; the node's name is added here.
bool read_node(const std::string& name, std::uint32_t name_line, TableReader& table,
               PathContext context, const std::string& network_id, NodeConfig& node,
               NodeLines& lines);

// Reads [nodes.NAME.timings], when the node has one, over the defaults already in timings.
bool read_timings(TableReader& node_table, Timings& timings);

// Reads one link entry (node names are checked against the network later).
bool read_link(TableReader& table, const PathContext& context, LinkConfig& link, LinkLines& lines);

}  // namespace tavrin::config
