// Conversations between nodes over links, with real tavrind processes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

std::string tp_log(const TestNetwork& net, const std::string& node, const std::string& tp_name) {
  return net.state_dir(node) + "/tp-" + tp_name + ".log";
}

TEST(Link, ConversationToAnAttachStartedTpOnAnotherNode) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script",
                                    R"("ralloc:ECHO", "recv", "send:pong:6", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:ECHO:mapped:confirm", "send:ping:4", "recv",
                          "confirmed", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "start 0000 00000000\n"
            "alloc 0000 00000000 sense=00000000\n"
            "send 0000 00000000 rts=0\n"
            "recv 0000 00000000 wr=0402 len=4 data=pong rts=0\n"
            "confirmed 0000 00000000\n"
            "end 0000 00000000\n");
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "ECHO"), "end 0000"));
  const std::string log = read_file(tp_log(net, "NODEB", "ECHO"));
  EXPECT_NE(log.find("ralloc 0000 00000000 partner=A        fq=NET1.NODEA"), std::string::npos)
      << log;
  // A later conversation reuses the session.
  const auto again = net.run("NODEA", "appc_script",
                             {"start", "alloc:NET1.NODEB:ECHO", "send:ping:4", "recv", "confirmed"});
  EXPECT_NE(again.out.find("wr=0402 len=4 data=pong"), std::string::npos) << again.out;
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active, 1 sessions"), std::string::npos)
      << status.out;
}

TEST(Link, SessionsStayWithinTheModesLimit) {
  // The mode's session limit is 2: a third conversation waits for a session to be free.
  TestNetwork net(two_nodes(node_tp("NODEB", "SLOW", "appc_script",
                                    R"("ralloc:SLOW", "recv", "sleep:1500", "send:done:6", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  std::vector<pid_t> requesters;
  for (int i = 0; i < 3; ++i) {
    requesters.push_back(net.spawn("NODEA", "appc_script",
                                   {"start", "alloc:B:SLOW", "send:go:4", "recv", "confirmed", "end"}));
  }
  // While the first two partners sleep, two sessions carry two conversations; never a third.
  bool saw_both_busy = false;
  std::string busy;
  for (int i = 0; i < 30 && !saw_both_busy; ++i) {
    busy = net.ctl({"status", net.network_file(), "--node", "NODEA"}).out;
    saw_both_busy = busy.find("active, 2 sessions, 2 conversations") != std::string::npos;
    EXPECT_EQ(busy.find("3 sessions"), std::string::npos) << busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(saw_both_busy) << busy;
  for (pid_t pid : requesters) {
    const auto r = net.wait(pid, std::chrono::seconds(30));
    EXPECT_NE(r.out.find("wr=0402 len=4 data=done"), std::string::npos) << r.out;
  }
  const auto after = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(after.out.find("2 sessions, 0 conversations"), std::string::npos) << after.out;
}

TEST(Link, RefusalsAndUnknownPartnersAcrossTheLink) {
  TestNetwork net(two_nodes(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto undefined = net.run("NODEA", "appc_script", {"start", "alloc:B:NOSUCH", "send:x:1"});
  EXPECT_NE(undefined.out.find("send 0003 10086021"), std::string::npos) << undefined.out;
  const auto unknown = net.run("NODEA", "appc_script", {"start", "alloc:NET1.NOWHERE:X"});
  EXPECT_NE(unknown.out.find("alloc 0001 00000018"), std::string::npos) << unknown.out;
}

TEST(Link, PartnerNodeDownGivesAllocationFailureThenComesBack) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script",
                                    R"("ralloc:ECHO", "recv", "send:pong:6", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(net.stop_nodes({"NODEB"}));
  const auto down = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  EXPECT_NE(down.out.find("alloc 0003 00000005"), std::string::npos) << down.out;
  ASSERT_TRUE(net.start_nodes({"NODEB"}));
  const auto up = net.run("NODEA", "appc_script",
                          {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed"});
  EXPECT_NE(up.out.find("wr=0402 len=4 data=pong"), std::string::npos) << up.out;
}

TEST(Link, KilledNodeEndsThePartnersConversationWithResourceFailure) {
  TestNetwork net(two_nodes(node_tp("NODEB", "SLOW", "appc_script",
                                    R"("ralloc:SLOW", "recv", "sleep:30000")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const pid_t requester = net.spawn("NODEA", "appc_script",
                                    {"start", "alloc:B:SLOW", "send:x:4", "recv", "end"});
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SLOW"), "recv 0000"));
  net.kill_node("NODEB");
  const auto r = net.wait(requester, std::chrono::seconds(20));
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.out.find("recv 000F 00000000"), std::string::npos) << r.out;
}

TEST(Link, PeerWithTheWrongSecretIsRefusedAndLogged) {
  TestNetwork net(two_nodes(""), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // NODEB's copy of the network names a secret file of different content.
  std::string text = read_file(net.network_file());
  const std::string wrong = net.runtime_dir() + "/secrets/wrong.key";
  {
    std::ofstream(wrong) << "not the secret\n";
    ::chmod(wrong.c_str(), 0600);
  }
  const std::string right = "${TAVRIN_RUNTIME_DIR}/secrets/LINKAB.key";
  text.replace(text.find(right), right.size(), wrong);
  const std::string other = net.runtime_dir() + "/network-b.toml";
  std::ofstream(other) << text;
  const auto up = net.ctl({"up", other, "--node", "NODEB"});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log", "refused"))
      << read_file(net.runtime_dir() + "/logs/NODEB.log");
  const auto r = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  EXPECT_NE(r.out.find("alloc 0003 00000005"), std::string::npos) << r.out;
  net.ctl({"down", other, "--node", "NODEB"});
}

TEST(Link, EncryptedLinkCarriesConversationsUnderTls) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script",
                                    R"("ralloc:ECHO", "recv", "send:pong:6", "end")"),
                            true));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed", "end"});
  EXPECT_NE(r.out.find("recv 0000 00000000 wr=0402 len=4 data=pong"), std::string::npos) << r.out;
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active (encrypted)"), std::string::npos)
      << status.out;
  for (const std::string node : {"NODEA", "NODEB"}) {
    EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/" + node + ".log", "under TLS)")) << node;
  }
}

TEST(Link, EncryptedLinkNeverRunsInTheClear) {
  // NODEB is told the link is encrypted; NODEA (which connects) is not.
  TestNetwork net(two_nodes(""), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  std::string text = read_file(net.network_file());
  const std::string marker = "secret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKAB.key\"\n";
  text.replace(text.find(marker), marker.size(), marker + "encrypted = true\n");
  const std::string other = net.runtime_dir() + "/network-b.toml";
  std::ofstream(other) << text;
  ASSERT_EQ(net.ctl({"up", other, "--node", "NODEB"}).exit_code, 0);
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log", "refused"))
      << read_file(net.runtime_dir() + "/logs/NODEB.log");
  const auto r = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  EXPECT_NE(r.out.find("alloc 0003 00000005"), std::string::npos) << r.out;
  net.ctl({"down", other, "--node", "NODEB"});
}

TEST(Link, ABatchOfThousandsOfSmallRecordsCrosses) {
  TestNetwork net(two_nodes(node_tp("NODEB", "SINK", "appc_script", R"("ralloc:SINK", "drain", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  // More records than one link frame carries, all buffered, then flushed at once.
  std::vector<std::string> script{"start", "alloc:B:SINK:mapped:none"};
  for (int i = 0; i < 5000; ++i) script.push_back("sendn:1:0");
  script.push_back("dealloc:1");
  const auto r = net.run("NODEA", "appc_script", script);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SINK"), "end 0000"));
  EXPECT_NE(read_file(tp_log(net, "NODEB", "SINK")).find("drain 0009 bytes=5000 "), std::string::npos)
      << read_file(tp_log(net, "NODEB", "SINK"));
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active"), std::string::npos) << status.out;
}

// Peak resident memory of a process, in KiB.
long peak_resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

pid_t node_pid(const TestNetwork& net, const std::string& node) {
  return static_cast<pid_t>(std::strtol(read_file(net.runtime_dir() + "/" + node + ".pid").c_str(),
                                        nullptr, 10));
}

TEST(Link, GigabyteStreamCrossesIntactInBoundedMemory) {
  TestNetwork net(two_nodes(node_tp("NODEB", "SINK", "appc_script", R"("ralloc:SINK", "drain", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:SINK:mapped:none", "stream:1073741824:31920", "dealloc:1",
                          "end"},
                         RunOptions{{}, "", "", std::chrono::milliseconds(240000)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = r.out.find("stream sent=1073741824 sha256=");
  ASSERT_NE(sent, std::string::npos) << r.out;
  const std::string digest = r.out.substr(r.out.find("sha256=", sent) + 7, 64);
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SINK"), "end 0000", std::chrono::seconds(120)));
  EXPECT_NE(read_file(tp_log(net, "NODEB", "SINK")).find("drain 0009 bytes=1073741824 sha256=" + digest),
            std::string::npos)
      << read_file(tp_log(net, "NODEB", "SINK"));
  for (const std::string node : {"NODEA", "NODEB"}) {
    const long kib = peak_resident_kib(node_pid(net, node));
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 64 * 1024) << node << " peaked at " << kib << " KiB";
  }
}

}  // namespace
}  // namespace tavrin::test
