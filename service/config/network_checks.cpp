/*
 * Checks the entries of a loaded network against each other, by walking nodes and links in the
 * order of the config and remembering who used a name, folder, node pair or address first. A clash
 * is reported at the later entry and names the earlier one. The line vectors run parallel to the
 * config: lines[n] belongs to config.nodes[n] or config.links[n], and the lists inside to that
 * node's LUs and partners, so both must be filled in step. Only resolve_partner_nodes changes the
 * config.
 */
#include "network_checks.h"

#include <map>
#include <set>
#include <utility>

#include "address.h"

namespace tavrin::config {
namespace {

std::string line_text(std::uint32_t line) { return "line " + std::to_string(line); }

bool check_lu_names(const NetworkConfig& config, const std::vector<NodeLines>& lines,
                    ErrorSink& sink) {
  std::map<std::string, std::pair<std::string, std::uint32_t>> owners;  // LU name → node, line
  for (std::size_t n = 0; n < config.nodes.size(); ++n) {
    const NodeConfig& node = config.nodes[n];
    for (std::size_t i = 0; i < node.lus.size(); ++i) {
      // emplace leaves an existing entry untouched and returns it, so first is the earlier owner
      // and the message can name its node and line. A name given twice within one node is caught
      // as well.
      const auto [first, inserted] =
          owners.emplace(node.lus[i].name, std::pair{node.name, lines[n].lu_name[i]});
      if (!inserted) {
        return sink.fail(lines[n].lu_name[i],
                         "nodes." + node.name + ": LU name " + quote(node.lus[i].name) +
                             " is already an LU of node " + first->second.first + " (" +
                             line_text(first->second.second) + ")");
      }
    }
  }
  return true;
}

bool check_state_dirs(const NetworkConfig& config, const std::vector<NodeLines>& lines,
                      ErrorSink& sink) {
  std::map<std::string, std::string> users;  // folder → node
  for (std::size_t n = 0; n < config.nodes.size(); ++n) {
    const NodeConfig& node = config.nodes[n];
    const auto [first, inserted] = users.emplace(node.state_dir, node.name);
    if (!inserted) {
      return sink.fail(lines[n].state_dir,
                       "nodes." + node.name + ": state_dir " + quote(node.state_dir) +
                           " is already the state folder of node " + first->second);
    }
  }
  return true;
}

bool resolve_partner_nodes(NetworkConfig& config, const std::vector<NodeLines>& lines,
                           ErrorSink& sink) {
  for (std::size_t n = 0; n < config.nodes.size(); ++n) {
    NodeConfig& node = config.nodes[n];
    for (std::size_t i = 0; i < node.partners.size(); ++i) {
      PartnerLu& partner = node.partners[i];
      const std::string where = "nodes." + node.name + ".partners[" + std::to_string(i) + "]: ";
      const NodeConfig* owner = config.owner_of(partner.fq_name);
      if (partner.node.empty()) {
        if (owner == nullptr) {
          return sink.fail(lines[n].partner_name[i],
                           where + "no node of network " + config.network_id + " has the LU " +
                               quote(partner.fq_name.text()) + ", so its node cannot be found");
        }
        partner.node = owner->name;
        continue;
      }
      // An unknown node is told apart from a known one that lacks the LU, so the message says
      // which of the two the file got wrong.
      if (config.find_node(partner.node) == nullptr) {
        return sink.fail(lines[n].partner_node[i], where + "unknown node " + quote(partner.node));
      }
      if (owner == nullptr || owner->name != partner.node) {
        return sink.fail(lines[n].partner_node[i],
                         where + "node " + partner.node + " has no LU " +
                             quote(partner.fq_name.text()));
      }
    }
  }
  return true;
}

// The five UDP ports of an hpr-ip end. A node may use one address and ports for several of its
// links (they share the ports); another node may not use any of them.
struct UdpPorts {
  std::string node;
  std::string address;
  std::uint16_t first_port = 0;
  std::uint32_t line = 0;
};

bool check_udp_ports(const LinkEnd& end, std::uint32_t line, std::vector<UdpPorts>& taken,
                     ErrorSink& sink, const std::string& where) {
  for (const UdpPorts& other : taken) {
    // A run of ports goes from first_port up to but not including first_port + kPortCount, so runs
    // that only touch do not overlap: with five ports, 12000 and 12005 may stand side by side,
    // 12000 and 12004 may not.
    const bool overlap = other.address == end.address &&
                         end.first_port < other.first_port + sna::kPortCount &&
                         other.first_port < end.first_port + sna::kPortCount;
    // Sharing needs the same node and the same first port; a node with starts 12000 and 12002 on
    // one address is refused against itself. The loop goes on after a shared entry, because a
    // later one may still clash.
    if (!overlap || (other.node == end.node && other.first_port == end.first_port)) continue;
    return sink.fail(line, where + "the UDP ports " + end.address + ":" +
                               std::to_string(end.first_port) + "-" +
                               std::to_string(end.first_port + sna::kPortCount - 1) +
                               " overlap those of node " + other.node + " (" +
                               line_text(other.line) + ")");
  }
  taken.push_back({end.node, end.address, end.first_port, line});
  return true;
}

bool check_links(const NetworkConfig& config, const std::vector<LinkLines>& lines,
                 ErrorSink& sink) {
  std::map<std::string, std::uint32_t> names;
  std::map<std::pair<std::string, std::string>, std::string> pairs;        // nodes → link
  std::map<std::string, std::pair<std::string, std::uint32_t>> listeners;  // address → node, line
  std::map<std::pair<std::string, std::string>, std::string> physical;     // node, x25 name → link
  std::vector<UdpPorts> udp_ports;
  for (std::size_t l = 0; l < config.links.size(); ++l) {
    const LinkConfig& link = config.links[l];
    const std::string where = "links[" + std::to_string(l) + "]: ";
    if (const auto [first, inserted] = names.emplace(link.name, lines[l].name); !inserted) {
      return sink.fail(lines[l].name, where + "link " + quote(link.name) +
                                          " is already defined at " + line_text(first->second));
    }
    const LinkEnd* ends[2] = {&link.first, &link.second};
    for (std::size_t e = 0; e < 2; ++e) {
      if (config.find_node(ends[e]->node) == nullptr) {
        return sink.fail(lines[l].nodes[e], where + "unknown node " + quote(ends[e]->node));
      }
    }
    // Sorting the two names makes the pair independent of direction: a link from B to A gives the
    // same key (A, B) as one from A to B. The result refers to the strings in link, and the map
    // stores copies.
    auto pair = std::minmax(link.first.node, link.second.node);
    if (const auto [first, inserted] = pairs.emplace(pair, link.name); !inserted) {
      return sink.fail(lines[l].nodes[0], where + "nodes " + link.first.node + " and " +
                                              link.second.node + " are already joined by link " +
                                              first->second);
    }
    // The kind of link is part of the loop condition: this loop runs for hpr-ip links, the next
    // for the others, so UDP ports and listening addresses are not compared with each other.
    for (std::size_t e = 0; link.hpr_ip && e < 2; ++e) {
      if (!check_udp_ports(*ends[e], lines[l].addresses[e], udp_ports, sink, where)) return false;
    }
    for (std::size_t e = 0; !link.hpr_ip && e < 2; ++e) {
      std::string key;
      // The result is not tested because read_link has already accepted this address through the
      // same function, so key is set.
      parse_listen_address(ends[e]->address, key);
      const auto [first, inserted] =
          listeners.emplace(key, std::pair{ends[e]->node, lines[l].addresses[e]});
      // One node may listen at the same address for several links, so only an entry of another
      // node is a clash. The map keeps the line of the first use.
      if (!inserted && first->second.first != ends[e]->node) {
        return sink.fail(lines[l].addresses[e], where + "address " + quote(ends[e]->address) +
                                                    " is already where node " +
                                                    first->second.first + " listens (" +
                                                    line_text(first->second.second) + ")");
      }
    }
    // The physical-link verbs name an X.25 link by its x25_name: one per node.
    for (std::size_t e = 0; link.x25 && e < 2; ++e) {
      const auto [first, inserted] =
          physical.emplace(std::pair{ends[e]->node, link.x25_name}, link.name);
      if (!inserted) {
        return sink.fail(lines[l].name, where + "x25_name " + quote(link.x25_name) +
                                            " is already the X.25 link " + first->second +
                                            " of node " + ends[e]->node);
      }
    }
  }
  return true;
}

}  // namespace

// The order counts: unique LU names come first so that owner_of, which returns the first match,
// finds the only owner when partners are resolved. The && chain stops at the first failed check.
bool check_network(NetworkConfig& config, const std::vector<NodeLines>& node_lines,
                   const std::vector<LinkLines>& link_lines, ErrorSink& sink) {
  return check_lu_names(config, node_lines, sink) && check_state_dirs(config, node_lines, sink) &&
         resolve_partner_nodes(config, node_lines, sink) && check_links(config, link_lines, sink);
}

}  // namespace tavrin::config
