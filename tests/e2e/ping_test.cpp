// tavrinctl ping: a conversation to the echo TP every node serves without a definition, on one
// node and across a link, with each round trip and the summary; and the failures explained: a
// partner whose node is down, a partner the node does not know.

#include <gtest/gtest.h>

#include "one_node_network.h"
#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

void expect_echoed(const RunResult& r, const std::string& partner, int count, int size) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (int n = 1; n <= count; ++n) {
    const std::string line = std::to_string(size) + " bytes from " + partner + ": record " +
                             std::to_string(n) + " time ";
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("--- " + partner + ": " + std::to_string(count) + " sent, " +
                       std::to_string(count) + " echoed, round trip min/avg/max = "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Ping, OnOneNode) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  // The defaults: four records of 100 bytes on #INTER, from the only node running.
  const auto plain = net.ctl({"ping", "PARTNER"});
  EXPECT_EQ(plain.out.rfind("ping PARTNER from node NODEA, mode #INTER: 4 records of 100 bytes to "
                            "TAVRIN-ECHO\n",
                            0),
            0u)
      << plain.out;
  expect_echoed(plain, "PARTNER", 4, 100);
  expect_echoed(net.ctl({"ping", "NET1.LUB", "--node", "NODEA", "--count", "2", "--size", "32767"}),
                "NET1.LUB", 2, 32767);

  const auto unknown = net.ctl({"ping", "NOSUCH", "--node", "NODEA"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("tavrinctl: ping NOSUCH: CMALLC answered 19: node NODEA knows no "
                             "partner LU NOSUCH or no mode #INTER"),
            std::string::npos)
      << unknown.err;
  const auto bad = net.ctl({"ping", "PARTNER", "--size", "40000"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("--size takes a number from 1 to 32767, not 40000"), std::string::npos)
      << bad.err;
}

TEST(Ping, AcrossALinkAndToANodeThatIsDown) {
  // NODEA waits 300 ms (not 5 s) for a link that is down.
  TestNetwork net(two_nodes("") + timings("NODEA", "link_wait = \"300ms\"\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log", "link LINKAB to NODEB active"));
  expect_echoed(net.ctl({"ping", "B", "--node", "NODEA", "--count", "3", "--size", "10"}), "B", 3,
                10);
  // The echo ran on NODEB, started by its attach manager, and its run is recorded there.
  const auto echo_run = net.ctl({"tplog", "TAVRIN-ECHO", "--node", "NODEB", "--list"});
  EXPECT_NE(echo_run.out.find("partner NET1.NODEA"), std::string::npos) << echo_run.out << echo_run.err;

  ASSERT_TRUE(net.stop_nodes({"NODEB"}));
  const auto down = net.ctl({"ping", "B", "--node", "NODEA"});
  EXPECT_EQ(down.exit_code, 1);
  EXPECT_NE(down.err.find("tavrinctl: ping B: CMALLC answered 2: no session to B on mode #INTER "
                          "could be had: its node is not reached"),
            std::string::npos)
      << down.out << down.err;
}

}  // namespace
}  // namespace tavrin::test
