// Networks of linked nodes for the end-to-end tests of links: NODEA and NODEB (and NODEC when
// asked), each with one LU named like the node, joined by links on loopback ports of their own.
// A link is of either kind: TCP (the node's own protocol) or hpr-ip (SNA over UDP, each end on a
// run of five leased ports); a suite that runs over both takes the kind as its parameter.
#pragma once

#include <algorithm>
#include <ostream>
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

enum class LinkKind { kTcp, kHprIp };

inline const char* kind_name(LinkKind kind) { return kind == LinkKind::kTcp ? "Tcp" : "HprIp"; }
inline void PrintTo(LinkKind kind, std::ostream* out) { *out << kind_name(kind); }

// The timers of the tests' hpr-ip links: a partner that goes silent is found within about a
// second and a half (a TEST after 1 s unanswered for 4 x 150 ms; RTP's alive timer as long), and
// a link that failed starts again after 200 ms, so that the tests of failures end soon. A loaded
// machine that starves a node for longer makes the link fail and come back, as a real line would.
inline constexpr const char* kHprTestTimers =
    "ldlc_retry_timer = \"150ms\"\nldlc_retry_count = 4\nliveness_timer = 1\n"
    "restart_delay = \"200ms\"\nrtp_alive_timer = 1\nrtp_retransmit_timer = \"100ms\"\n"
    "rtp_retry_limit = 16\n";

inline std::string link(const std::string& name, const std::string& a, const std::string& b,
                        int port_a, int port_b, const std::string& secret_file = "",
                        bool encrypted = false, LinkKind kind = LinkKind::kTcp) {
  const std::string head = "\n[[links]]\nname = \"" + name + "\"\nnodes = [\"" + a + "\", \"" + b +
                           "\"]\naddresses = [\"127.0.0.1:" + std::to_string(port_a) +
                           "\", \"127.0.0.1:" + std::to_string(port_b) + "\"]\n";
  if (kind == LinkKind::kHprIp) return head + "kind = \"hpr-ip\"\n" + kHprTestTimers;
  return head + "secret_file = \"" +
         (secret_file.empty() ? "${TAVRIN_RUNTIME_DIR}/secrets/" + name + ".key" : secret_file) +
         "\"\n" + (encrypted ? "encrypted = true\n" : "");
}

// The network file with each TCP link that is not an X.25 one made an hpr-ip link of the same
// name, nodes and addresses (with the tests' timers); for kind kTcp, the file as it is.
inline std::string with_link_kind(const std::string& text, LinkKind kind) {
  if (kind == LinkKind::kTcp) return text;
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // [start, end): one table, from its header line to the next.
    const std::size_t next = text.find("\n[", start);
    const std::size_t end = next == std::string::npos ? text.size() : next + 1;
    std::string table = text.substr(start, end - start);
    start = end;
    if (table.rfind("[[links]]", 0) != 0 || table.find("\nkind = ") != std::string::npos) {
      out += table;
      continue;
    }
    std::string kept;
    for (std::size_t at = 0; at < table.size();) {
      const std::size_t eol = std::min(table.find('\n', at), table.size() - 1) + 1;
      const std::string line = table.substr(at, eol - at);
      at = eol;
      bool tcp_only = false;
      for (const char* key : {"secret_file", "encrypted", "keepalive", "dead_after"}) {
        tcp_only = tcp_only || line.rfind(std::string(key) + " ", 0) == 0;
      }
      if (!tcp_only) kept += line;
    }
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    out += kept + "kind = \"hpr-ip\"\n" + kHprTestTimers;
  }
  return out;
}

// NODEA and NODEB, NODEB serving the given TPs; NODEA knows NODEB by alias B.
inline std::string two_nodes(const std::string& b_tps, bool encrypted = false,
                             LinkKind kind = LinkKind::kTcp) {
  return "[network]\nid = \"NET1\"\n" +
         linked_node("NODEA", partner("NODEA", "B", "NET1.NODEB"), "") +
         linked_node("NODEB", partner("NODEB", "A", "NET1.NODEA"), b_tps) +
         link("LINKAB", "NODEA", "NODEB", 40001, 40002, "", encrypted, kind);
}
inline std::string two_nodes(const std::string& b_tps, LinkKind kind) {
  return two_nodes(b_tps, false, kind);
}

}  // namespace tavrin::test
