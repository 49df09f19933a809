// Nodes of several event loops (threads = 4): programs placed on every loop, each partner the
// attach manager starts on its allocator's loop, a partner started by hand taking conversations
// allocated on other loops, `tavrinctl status` and `tavrinctl conversations` counting those of
// every loop as one node's, the trace showing them, and conversations across a link between
// programs on other loops than the one that carries the link.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "one_node_network.h"
#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// Starts count requesters that allocate to partner_tp (ALIAS:TP), send a record, and wait at the
// gate file before they receive the answer and end.
std::vector<pid_t> spawn_gated_requesters(TestNetwork& net, int count,
                                          const std::string& partner_tp,
                                          const std::string& gate) {
  std::vector<pid_t> requesters;
  for (int i = 0; i < count; ++i) {
    requesters.push_back(net.spawn("NODEA", "appc_script",
                                   {"start", "alloc:" + partner_tp, "send:ping:4", "gate:" + gate,
                                    "recv", "end"}));
  }
  return requesters;
}

TEST(EventLoops, ANodeOfFourLoopsCarriesEveryLoopsConversationsAndCountsThemAsOne) {
  TestNetwork net(one_node_network(
      tp("HELD", "appc_script", R"("ralloc:HELD", "recv", "send:pong:6", "end")") +
          tp("HAND", "", "", "queue"),
      "threads = 4"));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string log = net.runtime_dir() + "/logs/NODEA.log";
  ASSERT_TRUE(wait_for_text(log, "the node runs on 4 event loops")) << read_file(log);

  // Six requesters wait at a gate with their conversation begun; their partners wait for them.
  const std::string gate = net.runtime_dir() + "/gate";
  const std::vector<pid_t> requesters = spawn_gated_requesters(net, 6, "PARTNER:HELD", gate);
  // Two receivers started by hand take conversations that requesters on other loops allocate.
  std::vector<pid_t> receivers;
  for (int i = 0; i < 2; ++i) {
    receivers.push_back(net.spawn("NODEA", "appc_script", {"ralloc:HAND", "recv", "end"}));
  }
  std::vector<pid_t> senders;
  for (int i = 0; i < 2; ++i) {
    senders.push_back(net.spawn("NODEA", "appc_script",
                                {"start", "alloc:PARTNER:HAND", "send:hello:5", "end"}));
  }
  for (pid_t pid : senders) EXPECT_EQ(net.wait(pid).exit_code, 0);
  for (pid_t pid : receivers) {
    const auto got = net.wait(pid);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("recv 0000 00000000 wr=0002 len=5 data=hello"), std::string::npos)
        << got.out;
  }

  // Every requester and every partner of theirs, with one conversation end each.
  const std::string counts = "processes: 12, transaction programs: 12, conversation ends: 12";
  std::string status;
  for (int tries = 0; tries < 200 && status.find(counts) == std::string::npos; ++tries) {
    status = net.ctl({"status", net.network_file(), "--node", "NODEA"}).out;
    if (status.find(counts) == std::string::npos) ::usleep(50000);
  }
  EXPECT_NE(status.find(counts), std::string::npos) << status;

  std::ofstream(gate) << "open\n";
  for (pid_t pid : requesters) {
    const auto got = net.wait(pid);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("recv 0000 00000000 wr=0402 len=4 data=pong"), std::string::npos)
        << got.out;
  }
}


// The programs of every loop are in the trace, which the first loop's streams carry.
TEST(EventLoops, TheTraceShowsTheVerbsOfProgramsOnEveryLoop) {
  TestNetwork net(one_node_network(
      tp("ECHO", "appc_script", R"("ralloc:ECHO", "recv", "send:pong:6", "end")"), "threads = 4"));
  ASSERT_TRUE(net.started()) << net.start_log();
  RunOptions options;
  options.env["CTL"] = bin_dir() + "/tavrinctl";
  const std::string out = net.runtime_dir() + "/trace.out";
  const pid_t reader =
      net.spawn("NODEA", "/bin/sh", {"-c", "exec $CTL trace --json > " + out}, options);
  bool reading = false;
  for (int tries = 0; tries < 200 && !reading; ++tries) {
    reading = net.ctl({"status", "--node", "NODEA", "--json"}).out.find("\"trace_readers\":1") !=
              std::string::npos;
    if (!reading) ::usleep(50000);
  }
  ASSERT_TRUE(reading);
  // Beyond the first loop's share, requesters and their partners are placed on the others.
  constexpr int kRequesters = 12;
  const std::string gate = net.runtime_dir() + "/gate";
  const std::vector<pid_t> requesters =
      spawn_gated_requesters(net, kRequesters, "PARTNER:ECHO", gate);
  std::ofstream(gate) << "open\n";
  for (pid_t pid : requesters) EXPECT_EQ(net.wait(pid).exit_code, 0);
  std::string trace;
  for (int tries = 0; tries < 200; ++tries) {
    trace = read_file(out);
    if (count_of(trace, "\"call\":\"ALLOCATE\"") >= kRequesters &&
        count_of(trace, "\"call\":\"RECEIVE_ALLOCATE\"") >= kRequesters) {
      break;
    }
    ::usleep(50000);
  }
  ::kill(reader, SIGTERM);
  net.wait(reader);
  EXPECT_EQ(count_of(trace, "\"call\":\"ALLOCATE\""), std::size_t{kRequesters}) << trace;
  EXPECT_EQ(count_of(trace, "\"call\":\"RECEIVE_ALLOCATE\""), std::size_t{kRequesters})
      << trace;
}

// Requesters on every loop of NODEA (beyond the first loop's share) hold conversations with
// partners on every loop of NODEB, the link carried by the first loop of each; both nodes list
// every one of them.
TEST(EventLoops, ConversationsAcrossALinkRunFromEveryLoopOfBothNodes) {
  std::string text = two_nodes(
      node_tp("NODEB", "ECHO", "appc_script", R"("ralloc:ECHO", "recv", "send:pong:6", "end")"));
  for (const std::string node : {"NODEA", "NODEB"}) {
    const std::string head = "[nodes." + node + "]\n";
    text.replace(text.find(head), head.size(), head + "threads = 4\n");
    const std::string mode = "session_limit = 2\n";
    text.replace(text.find(mode, text.find(head)), mode.size(), "session_limit = 16\n");
  }
  TestNetwork net(text);
  ASSERT_TRUE(net.started()) << net.start_log();
  for (const std::string node : {"NODEA", "NODEB"}) {
    const std::string log = net.runtime_dir() + "/logs/" + node + ".log";
    ASSERT_TRUE(wait_for_text(log, "the node runs on 4 event loops")) << read_file(log);
  }
  const std::string gate = net.runtime_dir() + "/gate";
  const std::vector<pid_t> requesters = spawn_gated_requesters(net, 12, "B:ECHO", gate);
  for (const std::string node : {"NODEA", "NODEB"}) {
    bool listed = false;
    std::string out;
    for (int tries = 0; tries < 200 && !listed; ++tries) {
      out = net.ctl({"conversations", "--node", node, "--json"}).out;
      listed = count_of(out, "\"link_name\":\"LINKAB\"") == 12;
      if (!listed) ::usleep(50000);
    }
    EXPECT_TRUE(listed) << node << ":\n" << out;
  }
  std::ofstream(gate) << "open\n";
  for (pid_t pid : requesters) {
    const auto got = net.wait(pid);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("recv 0000 00000000 wr=0402 len=4 data=pong"), std::string::npos)
        << got.out;
  }
}

}  // namespace
}  // namespace tavrin::test
