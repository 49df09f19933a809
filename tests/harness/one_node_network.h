// A network of one node, NODEA, with two LUs (NODEA and LUB), used by the node's end-to-end
// tests: programs on NODEA allocate to TPs reached through the second LU of the same node.
#pragma once

#include <string>

namespace tavrin::test {

// TP definitions (TOML [[nodes.NODEA.tps]] tables) are appended by each test.
inline std::string one_node_network(const std::string& tps, const std::string& node_extra = "") {
  return R"([network]
id = "NET1"

[nodes.NODEA]
)" + node_extra + R"(

[[nodes.NODEA.lus]]
alias = "NODEA"
name = "NODEA"
default = true

[[nodes.NODEA.lus]]
alias = "LUB"
name = "LUB"

[[nodes.NODEA.partners]]
alias = "PARTNER"
name = "NET1.LUB"

[[nodes.NODEA.modes]]
name = "#INTER"
session_limit = 8

[[nodes.NODEA.side_info]]
sym_dest_name = "TOECHO"
partner_lu = "NET1.LUB"
mode = "#INTER"
tp_name = "CECHO"
)" + tps;
}

inline std::string tp(const std::string& name, const std::string& program,
                      const std::string& arguments, const std::string& start = "attach",
                      int queue_timeout = 5) {
  std::string text = "\n[[nodes.NODEA.tps]]\nname = \"" + name + "\"\nstart = \"" + start + "\"\n";
  if (start == "attach") {
    text += "command = \"../build/bin/" + program + "\"\narguments = [" + arguments + "]\n";
  } else {
    text += "queue_timeout = " + std::to_string(queue_timeout) + "\n";
  }
  return text;
}

}  // namespace tavrin::test
