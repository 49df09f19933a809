// The node-operator verbs end to end on two linked nodes: STOP_AM, CNOS (here and at the
// partner's node), DEACTIVATE_SESSION and DEACTIVATE_LOGICAL_LINK with their codes, the
// management key, and the operator's way back (tavrinctl am start, link start, cnos).
#include <gtest/gtest.h>

#include <string>

#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

// Builds the path of the log a program leaves under its node's state directory, so NODEB and SLOW
// give "/tp-SLOW.log" there. The last test polls it to learn how far the partner program has got.
std::string tp_log(const TestNetwork& net, const std::string& node, const std::string& tp_name) {
  return net.state_dir(node) + "/tp-" + tp_name + ".log";
}

// The partner's half of the ping/pong exchange that closes the first test, written as quoted array
// elements for splicing into the node's configuration. Its steps must mirror the requester's: it
// receives before it sends.
const std::string kEcho = R"("ralloc:ECHO", "recv", "send:pong:6", "end")";


// The steps share one network and build on each other: each run starts from the limits and link
// state the previous one left, so they cannot be reordered.
TEST(Management, EachVerbAnswersItsCodesAndTheOperatorBringsTheNodeBack) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script", kEcho)));
  ASSERT_TRUE(net.started()) << net.start_log();
  // The script prints one line per verb, so the expected text follows this order. The repeated
  // stopam shows the second call answered 0002 instead of 0000, while a repeated cnos succeeds
  // both times. Calls with an unknown name come before the valid deactsess, and deactlink comes
  // last.
  const auto r = net.run("NODEA", "appc_script",
                         {"stopam", "stopam", "cnos:NOSUCH:B", "cnos:NODEA:NOSUCH", "cnos:NODEA:B",
                          "cnos:NODEA:B", "deactsess:NODEA:B:NOMODE", "deactsess:NOSUCH:B:#INTER",
                          "deactsess:NODEA:NOSUCH:#INTER", "deactsess:NODEA:B:#INTER",
                          "deactlink:LINKAB"});
  EXPECT_EQ(r.out,
            "stopam 0000 00000000\n"
            "stopam 0002 00000508\n"
            "cnos 0001 00000003\n"
            "cnos 0001 0000015B\n"
            "cnos 0000 00000000\n"
            "cnos 0000 00000000\n"
            "deactsess 0001 00000157\n"
            "deactsess 0001 00000003\n"
            "deactsess 0001 0000015B\n"
            "deactsess 0000 00000000\n"
            "deactlink 0000 00000000\n")
      << r.err;
  // The link goes down once the session just deactivated has gone (until then a second
  // deactivation is pending); then it is already deactivated.
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log",
                            "LINKAB to NODEB down: deactivated by the operator"));
  EXPECT_EQ(net.run("NODEA", "appc_script", {"deactlink:LINKAB"}).out, "deactlink 0001 0000050F\n");
  // Limits at zero on both nodes: an allocation fails, either way.
  const auto refused = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  // A search, not a comparison, because the output also holds the line for start.
  EXPECT_NE(refused.out.find("alloc 0003 00000004"), std::string::npos) << refused.out;
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: inactive (deactivated"), std::string::npos)
      << status.out;

  EXPECT_EQ(net.ctl({"am", "start", "--node", "NODEA"}).exit_code, 0);
  const auto started = net.ctl({"link", "start", "--all", "--node", "NODEA"});
  EXPECT_EQ(started.out, "link LINKAB started\n") << started.err;
  // Raises the limit from zero to 2; with it still at zero the allocation below would be refused
  // like the one above.
  const auto cnos = net.ctl({"cnos", "NODEA", "B", "--limit", "2", "--node", "NODEA"});
  EXPECT_EQ(cnos.exit_code, 0) << cnos.err;
  const auto back = net.run("NODEA", "appc_script",
                            {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed", "end"});
  EXPECT_NE(back.out.find("recv 0000 00000000 wr=0402 len=4 data=pong"), std::string::npos)
      << back.out;
}

TEST(Management, CnosRefusedByThePartnerOrNotReachingIt) {
  std::string network = two_nodes("");
  const std::string a_at_b = "alias = \"A\"\nname = \"NET1.NODEA\"\n";
  // Splices the setting into the entry that describes NODEA to its partner. The searched text must
  // match what two_nodes writes exactly: if find returned npos, replace would throw
  // std::out_of_range.
  network.replace(network.find(a_at_b), a_at_b.size(), a_at_b + "cnos = \"reject\"\n");
  // NODEA's CNOS waits 300 ms (not 5 s) for a link that is down.
  TestNetwork net(network + timings("NODEA", "link_wait = \"300ms\"\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log", "link LINKAB to NODEB active"));
  EXPECT_EQ(net.run("NODEA", "appc_script", {"cnos:NODEA:B"}).out, "cnos 0018 00000000\n");
  // Only the partner stops; NODEA keeps running to answer the same verb, now with 0003 instead of
  // 0018.
  ASSERT_TRUE(net.stop_nodes({"NODEB"}));
  EXPECT_EQ(net.run("NODEA", "appc_script", {"cnos:NODEA:B"}).out, "cnos 0003 00000004\n");
}

TEST(Management, AWrongOrMissingKeyChangesNothing) {
  // Serves only to run keyhash, whose output is needed before the configuration of the network
  // under test can be put together.
  TestNetwork probe(two_nodes(""));
  const auto hash = probe.ctl({"keyhash", "mykey"});
  ASSERT_EQ(hash.exit_code, 0);
  EXPECT_EQ(hash.out.rfind("management_key_hash = \"sha256:", 0), 0u) << hash.out;
  std::string network = two_nodes("");
  const std::string node_a = "[nodes.NODEA]\n";
  // The keyhash output is a complete setting line, placed directly under the table header so that
  // it belongs to NODEA.
  network.replace(network.find(node_a), node_a.size(), node_a + hash.out);
  TestNetwork net(network);
  ASSERT_TRUE(net.started()) << net.start_log();
  // The hash was made from "mykey", yet the verb accepts "MYKEY" and refuses "mykey". The first
  // accepted stopam answers 0000, not 0002, which proves the refused calls before it had not
  // stopped anything.
  EXPECT_EQ(net.run("NODEA", "appc_script",
                    {"stopam", "stopam:OTHER", "stopam:mykey", "cnos:NODEA:B", "deactlink:LINKAB",
                     "stopam:MYKEY", "stopam:MYKEY"})
                .out,
            "stopam F020 00000000\n"
            "stopam F020 00000000\n"
            "stopam F020 00000000\n"
            "cnos F020 00000000\n"
            "deactlink F020 00000000\n"
            "stopam 0000 00000000\n"
            "stopam 0002 00000508\n");
  EXPECT_EQ(read_file(net.network_file()).find("MYKEY"), std::string::npos);
}

TEST(Management, SessionsInUseHoldTheCnosAtThePartnerUntilTheyAreDeactivated) {
  // The sleep keeps the session in use after the receive. It has to outlast the steps below, so
  // that the requester is released by deactsess and not by SLOW finishing.
  TestNetwork net(two_nodes(node_tp("NODEB", "SLOW", "appc_script",
                                    R"("ralloc:SLOW", "recv", "sleep:30000")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const pid_t requester = net.spawn("NODEA", "appc_script",
                                    {"start", "alloc:B:SLOW", "send:x:4", "recv", "end"});
  // Once SLOW has logged its receive, the session is certainly in use; a cnos sent earlier might
  // find nothing to wait for.
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SLOW"), "recv 0000"));
  // Spawned, not run, because this cnos gets no answer until the session ends. The wait on NODEB's
  // log makes sure it has arrived there, so the second cnos meets it and gets 0017.
  const pid_t first = net.spawn("NODEA", "appc_script", {"cnos:NODEA:B"});
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log", "CNOS from NET1.NODEA"));
  EXPECT_EQ(net.run("NODEA", "appc_script", {"cnos:NODEA:B"}).out, "cnos 0017 00000000\n");
  // A soft deactivation waits for the session in use; a second one says it is under way.
  EXPECT_EQ(net.run("NODEA", "appc_script", {"deactlink:LINKAB", "deactlink:LINKAB"}).out,
            "deactlink 0000 00000000\ndeactlink 0002 0000050D\n");
  EXPECT_EQ(net.run("NODEA", "appc_script", {"deactsess:NODEA:B:#INTER"}).out,
            "deactsess 0000 00000000\n");
  // The deactivation ends both waiting programs: the requester's recv returns 000F, and the first
  // cnos, held until now, completes with 0000.
  const auto ended = net.wait(requester, std::chrono::seconds(20));
  EXPECT_NE(ended.out.find("recv 000F 00000000"), std::string::npos) << ended.out;
  const auto answered = net.wait(first, std::chrono::seconds(20));
  EXPECT_EQ(answered.out, "cnos 0000 00000000\n");
  // With its last session gone, the link goes down, and stays down.
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log",
                            "LINKAB to NODEB down: deactivated by the operator"));
  EXPECT_EQ(net.run("NODEA", "appc_script", {"deactlink:LINKAB"}).out, "deactlink 0001 0000050F\n");
}

}  // namespace
}  // namespace tavrin::test
