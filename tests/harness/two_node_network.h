// Networks of linked nodes for the end-to-end tests of links: NODEA and NODEB (and NODEC when
// asked), each with one LU named like the node, joined by links on loopback ports of their own.
#pragma once

#include <string>

namespace tavrin::test {

inline std::string linked_node(const std::string& node, const std::string& partners,
                               const std::string& tps) {
  return "\n[nodes." + node + "]\n\n[[nodes." + node + ".lus]]\nalias = \"" + node +
         "\"\nname = \"" + node + "\"\ndefault = true\n\n[[nodes." + node +
         ".modes]]\nname = \"#INTER\"\nsession_limit = 2\n" + partners + tps;
}

inline std::string partner(const std::string& node, const std::string& alias,
                           const std::string& fq) {
  return "\n[[nodes." + node + ".partners]]\nalias = \"" + alias + "\"\nname = \"" + fq + "\"\n";
}

inline std::string node_tp(const std::string& node, const std::string& name,
                           const std::string& program, const std::string& arguments) {
  return "\n[[nodes." + node + ".tps]]\nname = \"" + name + "\"\ncommand = \"../build/bin/" +
         program + "\"\narguments = [" + arguments + "]\n";
}

inline std::string link(const std::string& name, const std::string& a, const std::string& b,
                        int port_a, int port_b, const std::string& secret_file = "",
                        bool encrypted = false) {
  return "\n[[links]]\nname = \"" + name + "\"\nnodes = [\"" + a + "\", \"" + b +
         "\"]\naddresses = [\"127.0.0.1:" + std::to_string(port_a) + "\", \"127.0.0.1:" +
         std::to_string(port_b) + "\"]\nsecret_file = \"" +
         (secret_file.empty() ? "${TAVRIN_RUNTIME_DIR}/secrets/" + name + ".key" : secret_file) +
         "\"\n" + (encrypted ? "encrypted = true\n" : "");
}

// NODEA and NODEB, NODEB serving the given TPs; NODEA knows NODEB by alias B.
inline std::string two_nodes(const std::string& b_tps, bool encrypted = false) {
  return "[network]\nid = \"NET1\"\n" +
         linked_node("NODEA", partner("NODEA", "B", "NET1.NODEB"), "") +
         linked_node("NODEB", partner("NODEB", "A", "NET1.NODEA"), b_tps) +
         link("LINKAB", "NODEA", "NODEB", 40001, 40002, "", encrypted);
}

}  // namespace tavrin::test
