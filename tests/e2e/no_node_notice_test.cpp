// The line the client library adds on standard error when a program finds no node: with
// TAVRIN_NODE unset while several nodes run, naming a node that does not run, and in a runtime
// folder where none runs. The program's own output stays what it always was, the line comes once
// however many verbs fail, and a program that finds its node gets no line.

#include <gtest/gtest.h>

#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

std::string three_nodes() {
  return "[network]\nid = \"NET1\"\n" + linked_node("NODEA", "", "") + linked_node("NODEB", "", "") +
         linked_node("NODEC", "", "");
}

TEST(NoNodeNotice, NamesWhatWasLookedForAndWhatRuns) {
  TestNetwork net(three_nodes());
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string dir = net.runtime_dir();
  const std::string elsewhere = dir + "/no-nodes-here";
  struct Case {
    const char* what;
    std::string node;
    std::map<std::string, std::string> env;
    std::string line;
  };
  const Case cases[] = {
      {"TAVRIN_NODE unset", "", {},
       "tavrin: TAVRIN_NODE is not set and several nodes run in " + dir +
           " (running: NODEA NODEB NODEC)\n"},
      {"a node that does not run", "NOSUCH", {},
       "tavrin: no node NOSUCH in " + dir + " (running: NODEA NODEB NODEC)\n"},
      {"a runtime folder with no node", "", {{"TAVRIN_RUNTIME_DIR", elsewhere}},
       "tavrin: no node in " + elsewhere + " (running: none)\n"},
      {"a node of this folder named in another", "NODEA", {{"TAVRIN_RUNTIME_DIR", elsewhere}},
       "tavrin: no node NODEA in " + elsewhere + " (running: none)\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.env = c.env;
    const auto r = net.run(c.node, "appc_script", {"start", "start"}, options);
    EXPECT_EQ(r.out, "start F004 00000000\nstart F004 00000000\n") << c.what;
    EXPECT_EQ(r.err, c.line) << c.what;
  }

  const auto found = net.run("NODEB", "appc_script", {"start", "end"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out.rfind("start 0000 00000000\n", 0), 0u) << found.out;
  EXPECT_EQ(found.err, "");
}

}  // namespace
}  // namespace tavrin::test
