// What the link tests that play NODEA to a real NODEB share, on the two-node network
// (two_node_network.h: NODEB listens on LINKAB, NODEA connects): NODEB's link port, the link's
// secret as the nodes hold it, a fake NODEA that has proved itself, and a count of a text's
// occurrences for reading the nodes' logs.
#pragma once

#include <cstddef>
#include <string>

#include "fake_link_peer.h"
#include "test_network.h"

namespace tavrin::test {

// NODEB's link port.
inline int port_of_b(const TestNetwork& net) {
  return link_ports(read_file(net.network_file())).at(1);
}

inline std::string link_secret(const TestNetwork& net) {
  return read_link_secret(net.runtime_dir() + "/secrets/LINKAB.key");
}

// A peer that has proved itself to NODEB as NODEA.
inline FakeLinkPeer proven_peer(const TestNetwork& net) {
  FakeLinkPeer peer(port_of_b(net));
  EXPECT_TRUE(peer.prove("LINKAB", "NODEA", "NODEB", link_secret(net)));
  return peer;
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace tavrin::test
