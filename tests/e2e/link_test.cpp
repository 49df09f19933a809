// Conversations between nodes over links, with real tavrind processes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_link_peer.h"
#include "test_network.h"
#include "two_node_network.h"
#include "two_node_peer.h"

namespace tavrin::test {
namespace {

// Gives the path, not the text as node_log does, so that a test can first wait on the file with
// wait_for_text and read it only once the TP has written the line it needs.
std::string tp_log(const TestNetwork& net, const std::string& node, const std::string& tp_name) {
  return net.state_dir(node) + "/tp-" + tp_name + ".log";
}

// Reads the file anew at each call, so the result shows the log as it stood at that moment. A test
// that expects a line still to come waits on the log's path first.
std::string node_log(const TestNetwork& net, const std::string& node) {
  return read_file(net.runtime_dir() + "/logs/" + node + ".log");
}

// strtol stops at the first character that is no digit, so a line end behind the number in the pid
// file does no harm.
pid_t node_pid(const TestNetwork& net, const std::string& node) {
  return static_cast<pid_t>(std::strtol(read_file(net.runtime_dir() + "/" + node + ".pid").c_str(),
                                        nullptr, 10));
}

// The node answers tavrinctl and shows its link.
bool node_answers(const TestNetwork& net, const std::string& node) {
  const auto status = net.ctl({"status", net.network_file(), "--node", node});
  return status.exit_code == 0 && status.out.find("link LINKAB") != std::string::npos;
}

// The TP's arguments as quoted strings for the network file, hence the raw literal. The 6 in the
// send is no length: the requester receives this record as len=4.
const std::string kEcho = R"("ralloc:ECHO", "recv", "send:pong:6", "end")";

// Runs one whole conversation from NODEA and judges it by the record that came back, not by the
// exit code. It needs NODEA running and a TP named ECHO on NODEB that answers as kEcho does; a
// link still coming up is covered by the time an allocation waits for it.
bool echo_crosses(const TestNetwork& net) {
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed", "end"});
  return r.out.find("wr=0402 len=4 data=pong") != std::string::npos;
}

// NODEA's allocations wait 1 s (not 5) for a link that is down, and it tries a link again every
// 200 ms at most (not 2 s), for the tests that wait for an allocation to fail.
const std::string kQuickLinkWait =
    timings("NODEA", "link_wait = \"1s\"\nreconnect_most = \"200ms\"\n");

// The network file with these lines added to the link.
std::string with_link_lines(std::string text, const std::string& lines) {
  // The marker holds the ${...} unexpanded, as the network file has it. It is put back with the
  // new lines behind it, so they land among the link's own settings.
  const std::string marker = "secret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKAB.key\"\n";
  // A marker that is not in the text makes replace throw std::out_of_range, so a changed file
  // layout fails the test instead of quietly running it without the added lines.
  text.replace(text.find(marker), marker.size(), marker + lines);
  return text;
}

// The tests of what a link carries run over both kinds of link, TCP and hpr-ip.
class LinkKinds : public testing::TestWithParam<LinkKind> {};

INSTANTIATE_TEST_SUITE_P(Links, LinkKinds, testing::Values(LinkKind::kTcp, LinkKind::kHprIp),
                         [](const testing::TestParamInfo<LinkKind>& info) {
                           // The kind's name becomes the end of each test's name, so it has to be
                           // unique and made of characters that GoogleTest allows there.
                           return std::string(kind_name(info.param));
                         });

// Follows one conversation step by step on both ends, then starts another to see that the session
// is kept for it.
TEST_P(LinkKinds, ConversationToAnAttachStartedTpOnAnotherNode) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script",
                                    R"("ralloc:ECHO", "recv", "send:pong:6", "end")"),
                            GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:ECHO:mapped:confirm", "send:ping:4", "recv",
                          "confirmed", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The whole output is compared, so a step too many, a step missing or a changed return code
  // fails the test, not just a wrong answer from the partner.
  EXPECT_EQ(r.out,
            "start 0000 00000000\n"
            "alloc 0000 00000000 sense=00000000\n"
            "send 0000 00000000 rts=0\n"
            "recv 0000 00000000 wr=0402 len=4 data=pong rts=0\n"
            "confirmed 0000 00000000\n"
            "end 0000 00000000\n");
  // The requester's end does not mean that its partner has written its last line yet, so the log
  // is waited for before it is read.
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "ECHO"), "end 0000"));
  const std::string log = read_file(tp_log(net, "NODEB", "ECHO"));
  // The partner's short name is padded with blanks before the next field, so the blanks in this
  // text count.
  EXPECT_NE(log.find("ralloc 0000 00000000 partner=A        fq=NET1.NODEA"), std::string::npos)
      << log;
  // A later conversation reuses the session.
  const auto again = net.run("NODEA", "appc_script",
                             {"start", "alloc:NET1.NODEB:ECHO", "send:ping:4", "recv", "confirmed"});
  EXPECT_NE(again.out.find("wr=0402 len=4 data=pong"), std::string::npos) << again.out;
  // Two conversations have run by now, one allocated by the alias B and one by the full name
  // NET1.NODEB. A count of one session shows that the second was carried by the session of the
  // first.
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active, 1 sessions"), std::string::npos)
      << status.out;
}

TEST_P(LinkKinds, SessionsStayWithinTheModesLimit) {
  // The mode's session limit is 2: a third conversation waits for a session to be free. The
  // partners wait at a gate the test opens once it has seen two sessions busy.
  TestNetwork net(two_nodes(node_tp("NODEB", "SLOW", "appc_script",
                                    R"("ralloc:SLOW", "recv", "gate:${TAVRIN_RUNTIME_DIR}/gate", )"
                                    R"("send:done:6", "end")"),
                            GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  std::vector<pid_t> requesters;
  for (int i = 0; i < 3; ++i) {
    // spawn does not wait for the program, so the three requesters run side by side and compete
    // for the two sessions.
    requesters.push_back(net.spawn("NODEA", "appc_script",
                                   {"start", "alloc:B:SLOW", "send:go:4", "recv", "confirmed", "end"}));
  }
  // While the first two partners wait, two sessions carry two conversations; never a third.
  bool saw_both_busy = false;
  // Declared outside the loop so that the check after it can show the last status seen.
  std::string busy;
  // Up to 250 looks with 40 ms between them give the sessions at least 10 s to fill; the loop ends
  // as soon as both are busy.
  for (int i = 0; i < 250 && !saw_both_busy; ++i) {
    busy = net.ctl({"status", net.network_file(), "--node", "NODEA"}).out;
    saw_both_busy = busy.find("active, 2 sessions, 2 conversations") != std::string::npos;
    // Checked at each look, so a third session that exists only for a short time before both are
    // busy can be caught too.
    EXPECT_EQ(busy.find("3 sessions"), std::string::npos) << busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  // An EXPECT and not an ASSERT: the gate below has to open even when this fails, or the partners
  // and the requesters would be left waiting.
  EXPECT_TRUE(saw_both_busy) << busy;
  std::ofstream(net.runtime_dir() + "/gate") << "open\n";
  // All three must get their answer, the third over a session that one of the first two gave back.
  for (pid_t pid : requesters) {
    const auto r = net.wait(pid, std::chrono::seconds(30));
    EXPECT_NE(r.out.find("wr=0402 len=4 data=done"), std::string::npos) << r.out;
  }
  // Sessions outlive their conversations: both stay bound and are free for later use.
  const auto after = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(after.out.find("2 sessions, 0 conversations"), std::string::npos) << after.out;
}

TEST_P(LinkKinds, RefusalsAndUnknownPartnersAcrossTheLink) {
  TestNetwork net(two_nodes("", GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  // The alloc names a partner that exists and a TP that NODEB does not define. NODEB's refusal
  // shows in the result of the send, not in that of the alloc.
  const auto undefined = net.run("NODEA", "appc_script", {"start", "alloc:B:NOSUCH", "send:x:1"});
  EXPECT_NE(undefined.out.find("send 0003 10086021"), std::string::npos) << undefined.out;
  // A partner LU that the network does not define already fails the alloc itself, with other codes
  // than a refusal by the partner node.
  const auto unknown = net.run("NODEA", "appc_script", {"start", "alloc:NET1.NOWHERE:X"});
  EXPECT_NE(unknown.out.find("alloc 0001 00000018"), std::string::npos) << unknown.out;
}

TEST_P(LinkKinds, PartnerNodeDownGivesAllocationFailureThenComesBack) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script",
                                    R"("ralloc:ECHO", "recv", "send:pong:6", "end")"),
                            GetParam()) +
                  kQuickLinkWait);
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(net.stop_nodes({"NODEB"}));
  // With kQuickLinkWait the allocation gives up after 1 s without a link, so the failure comes
  // soon.
  const auto down = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  EXPECT_NE(down.out.find("alloc 0003 00000005"), std::string::npos) << down.out;
  ASSERT_TRUE(net.start_nodes({"NODEB"}));
  // No wait is needed after NODEB's start: the allocation itself waits up to 1 s for the link, and
  // NODEA tries to connect again at least every 200 ms.
  const auto up = net.run("NODEA", "appc_script",
                          {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed"});
  EXPECT_NE(up.out.find("wr=0402 len=4 data=pong"), std::string::npos) << up.out;
}

TEST_P(LinkKinds, KilledNodeEndsThePartnersConversationWithResourceFailure) {
  TestNetwork net(two_nodes(node_tp("NODEB", "SLOW", "appc_script",
                                    R"("ralloc:SLOW", "recv", "sleep:30000")"),
                            GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  const pid_t requester = net.spawn("NODEA", "appc_script",
                                    {"start", "alloc:B:SLOW", "send:x:4", "recv", "end"});
  // The partner's receive shows that the conversation stands on both nodes. A kill before that
  // could hit the allocation instead and give another return code.
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SLOW"), "recv 0000"));
  net.kill_node("NODEB");
  // These 20 s are up before the partner's sleep of 30000 would be, so a requester that ends in
  // time ended because its node noticed the loss, not because the partner's script ran out.
  const auto r = net.wait(requester, std::chrono::seconds(20));
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.out.find("recv 000F 00000000"), std::string::npos) << r.out;
}

// Starts NODEA from the network's own file and NODEB from a copy with another secret, then expects
// both the refusal in NODEB's log and an allocation on NODEA that finds no link.
TEST(Link, PeerWithTheWrongSecretIsRefusedAndLogged) {
  TestNetwork net(two_nodes("") + kQuickLinkWait, {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // NODEB's copy of the network names a secret file of different content.
  std::string text = read_file(net.network_file());
  const std::string wrong = net.runtime_dir() + "/secrets/wrong.key";
  {
    // The temporary stream is closed at the end of the statement, so the content is on file before
    // the mode is set and before NODEB reads it.
    std::ofstream(wrong) << "not the secret\n";
    ::chmod(wrong.c_str(), 0600);
  }
  const std::string right = "${TAVRIN_RUNTIME_DIR}/secrets/LINKAB.key";
  // Only the path in this copy changes. NODEA has already started from the original file and keeps
  // the right secret.
  text.replace(text.find(right), right.size(), wrong);
  const std::string other = net.runtime_dir() + "/network-b.toml";
  std::ofstream(other) << text;
  const auto up = net.ctl({"up", other, "--node", "NODEB"});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  // The refusal has to be in the log before the allocation is tried; otherwise its failure might
  // only mean that NODEB was not up yet.
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log", "refused"))
      << read_file(net.runtime_dir() + "/logs/NODEB.log");
  const auto r = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  EXPECT_NE(r.out.find("alloc 0003 00000005"), std::string::npos) << r.out;
  // NODEB was started here from the other file and not through the TestNetwork, so it is taken
  // down with that same file.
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
  // The answer alone would look the same on a link in the clear, so the status and then the logs
  // of both ends have to say that the link is encrypted.
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active (encrypted)"), std::string::npos)
      << status.out;
  for (const std::string node : {"NODEA", "NODEB"}) {
    EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/" + node + ".log", "under TLS)")) << node;
  }
}

// The two ends disagree about encryption. The end that asks for it must refuse the other rather
// than fall back, and NODEA must be left without a usable link.
TEST(Link, EncryptedLinkNeverRunsInTheClear) {
  // NODEB is told the link is encrypted; NODEA (which connects) is not.
  TestNetwork net(two_nodes("") + kQuickLinkWait, {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  std::string text = read_file(net.network_file());
  const std::string marker = "secret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKAB.key\"\n";
  // Goes into NODEB's copy only; NODEA is already running from a file without this line.
  text.replace(text.find(marker), marker.size(), marker + "encrypted = true\n");
  const std::string other = net.runtime_dir() + "/network-b.toml";
  std::ofstream(other) << text;
  ASSERT_EQ(net.ctl({"up", other, "--node", "NODEB"}).exit_code, 0);
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log", "refused"))
      << read_file(net.runtime_dir() + "/logs/NODEB.log");
  // The refusal in the log is not enough: this shows that no conversation gets across either.
  const auto r = net.run("NODEA", "appc_script", {"start", "alloc:B:ECHO"});
  EXPECT_NE(r.out.find("alloc 0003 00000005"), std::string::npos) << r.out;
  net.ctl({"down", other, "--node", "NODEB"});
}

TEST_P(LinkKinds, ABatchOfThousandsOfSmallRecordsCrosses) {
  TestNetwork net(two_nodes(
      node_tp("NODEB", "SINK", "appc_script", R"("ralloc:SINK", "drain", "end")"), GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  // More records than one link frame carries, all buffered, then flushed at once.
  std::vector<std::string> script{"start", "alloc:B:SINK:mapped:none"};
  // Each of these sends carries one byte, so the 5000 bytes that the partner drains stand for 5000
  // records that arrived.
  for (int i = 0; i < 5000; ++i) script.push_back("sendn:1:0");
  script.push_back("dealloc:1");
  const auto r = net.run("NODEA", "appc_script", script);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SINK"), "end 0000"));
  // The blank after 5000 belongs to the check: without it, a larger count such as 50001 would
  // match too.
  EXPECT_NE(read_file(tp_log(net, "NODEB", "SINK")).find("drain 0009 bytes=5000 "), std::string::npos)
      << read_file(tp_log(net, "NODEB", "SINK"));
  // The link must survive the batch: a sender that put too much into one frame or ran past its
  // pacing window would have lost the session or the link.
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active"), std::string::npos) << status.out;
}

// Peak resident memory of a process, in KiB.
long peak_resident_kib(pid_t pid) {
  // VmHWM is the highest resident size since the process began, so one look after a transfer
  // covers all of it. A line such as "VmHWM:   5120 kB" gives 5120: strtol skips the blanks after
  // the label and stops before the unit.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  // Reached when the process is gone or the line is missing. Callers check for a value above 0, so
  // that a failed reading cannot pass as a small peak.
  return -1;
}

TEST_P(LinkKinds, GigabyteStreamCrossesIntactInBoundedMemory) {
  TestNetwork net(two_nodes(
      node_tp("NODEB", "SINK", "appc_script", R"("ralloc:SINK", "drain", "end")"), GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  // 1073741824 bytes are 1 GiB. The run gets a time limit of its own, 240 s, because so long a
  // stream takes far longer than the other scripts.
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:SINK:mapped:none", "stream:1073741824:31920", "dealloc:1",
                          "end"},
                         RunOptions{{}, "", "", std::chrono::milliseconds(240000)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = r.out.find("stream sent=1073741824 sha256=");
  // Must end the test: the search for the digest below starts from this position, and from npos it
  // would cut out unrelated text.
  ASSERT_NE(sent, std::string::npos) << r.out;
  // Skips the 7 characters of "sha256=" and takes the 64 hex digits of a SHA-256 digest.
  const std::string digest = r.out.substr(r.out.find("sha256=", sent) + 7, 64);
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SINK"), "end 0000", std::chrono::seconds(120)));
  // The partner computes its digest from what it received. The byte count alone would not show
  // bytes that were changed or came in another order.
  EXPECT_NE(read_file(tp_log(net, "NODEB", "SINK")).find("drain 0009 bytes=1073741824 sha256=" + digest),
            std::string::npos)
      << read_file(tp_log(net, "NODEB", "SINK"));
  for (const std::string node : {"NODEA", "NODEB"}) {
    const long kib = peak_resident_kib(node_pid(net, node));
    EXPECT_GT(kib, 0);
    // 64 MiB is a sixteenth of the stream, so a node that stored the data instead of passing it on
    // would go well beyond it.
    EXPECT_LT(kib, 64 * 1024) << node << " peaked at " << kib << " KiB";
  }
}

// Under AddressSanitizer freed memory waits in its quarantine: a node's peak says nothing about
// what it holds, so only the main build checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksTell = false;
#else
constexpr bool kPeaksTell = true;
#endif

// A receiver that takes nothing for a while: pacing holds the sender back, neither node holds
// what it cannot pass on, and once the receiver drains every byte arrives.
TEST_P(LinkKinds, ASlowReceiverHoldsTheSenderBackInBoundedMemory) {
  // The partner accepts the conversation and then sleeps before it drains, so the sender runs into
  // a receiver that takes nothing.
  TestNetwork net(two_nodes(node_tp("NODEB", "SINK", "appc_script",
                                    R"("ralloc:SINK", "sleep:3000", "drain", "end")"),
                            GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  // 268435456 bytes are 256 MiB, four times the 64 MiB each node may use. A node that took in the
  // stream during the partner's sleep would break the bound below.
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:SINK:mapped:none", "stream:268435456:31920",
                          "dealloc:1", "end"},
                         RunOptions{{}, "", "", std::chrono::milliseconds(120000)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = r.out.find("stream sent=268435456 sha256=");
  ASSERT_NE(sent, std::string::npos) << r.out;
  const std::string digest = r.out.substr(r.out.find("sha256=", sent) + 7, 64);
  ASSERT_TRUE(wait_for_text(tp_log(net, "NODEB", "SINK"), "end 0000", std::chrono::seconds(60)));
  EXPECT_NE(read_file(tp_log(net, "NODEB", "SINK")).find("drain 0009 bytes=268435456 sha256=" +
                                                         digest),
            std::string::npos)
      << read_file(tp_log(net, "NODEB", "SINK"));
  for (const std::string node : {"NODEA", "NODEB"}) {
    const long kib = peak_resident_kib(node_pid(net, node));
    EXPECT_GT(kib, 0);
    if (kPeaksTell) EXPECT_LT(kib, 64 * 1024) << node << " peaked at " << kib << " KiB";
  }
}

// A stranger whose bytes look like a TLS hello that never ends is refused when NODEB's handshake
// time (shortened here) is up, on a plain link and on an encrypted one; NODEB serves on.
class LinkPortTls : public testing::TestWithParam<bool> {};

TEST_P(LinkPortTls, TlsLookingBytesFromAStrangerEndOnlyThatConnection) {
  const bool encrypted = GetParam();
  // Only NODEB starts, so the stranger is the first to reach the port and NODEB's log tells of
  // nobody else.
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script", kEcho), encrypted) +
                      timings("NODEB", "handshake = \"1s\"\nrefusal_linger = \"200ms\"\n"),
                  {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  {
    FakeLinkPeer stranger(port_of_b(net));
    ASSERT_TRUE(stranger.write(std::string("\x16\x03\x01\x00\x05hello")));
    EXPECT_TRUE(stranger.closed_by_peer());
  }
  // The reason matters, not just the closed connection: the stranger must have been held until the
  // time for a handshake ran out.
  EXPECT_NE(node_log(net, "NODEB").find("handshake timed out"), std::string::npos)
      << node_log(net, "NODEB");
  EXPECT_TRUE(node_answers(net, "NODEB")) << node_log(net, "NODEB");
  // The real partner first comes up now, so the echo shows that the port still takes connections
  // and completes handshakes after the stranger.
  ASSERT_TRUE(net.start_nodes({"NODEA"}));
  EXPECT_TRUE(echo_crosses(net)) << node_log(net, "NODEB");
}

INSTANTIATE_TEST_SUITE_P(Links, LinkPortTls, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Encrypted" : "Plain");
                         });

TEST(LinkPort, CleanStopOfOneEndOfAnEncryptedLinkLeavesBothWhole) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script", kEcho), true));
  ASSERT_TRUE(net.started()) << net.start_log();
  // Puts the encrypted connection to use before the stop, so that NODEB has a live TLS connection
  // to close.
  ASSERT_TRUE(echo_crosses(net));
  ASSERT_TRUE(net.stop_nodes({"NODEB"}));
  // NODEB went through its own clean end; NODEA lives on and takes NODEB back.
  EXPECT_NE(node_log(net, "NODEB").find("stopped"), std::string::npos) << node_log(net, "NODEB");
  EXPECT_TRUE(node_answers(net, "NODEA")) << node_log(net, "NODEA");
  // NODEA was not restarted: it has to connect again by itself before the echo can cross.
  ASSERT_TRUE(net.start_nodes({"NODEB"}));
  EXPECT_TRUE(echo_crosses(net)) << node_log(net, "NODEA");
  // The same with the roles swapped: now the connecting node stops and the accepting one has to
  // live on.
  ASSERT_TRUE(net.stop_nodes({"NODEA"}));
  EXPECT_NE(node_log(net, "NODEA").find("stopped"), std::string::npos) << node_log(net, "NODEA");
  EXPECT_TRUE(node_answers(net, "NODEB")) << node_log(net, "NODEB");
}

TEST(LinkPort, AMessageOutOfTurnInTheHandshakeIsRefusedWhileItsAnswerIsOnTheWay) {
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // The hello is answered with a challenge; the bind behind it in the same write is refused
  // while that answer may still be leaving.
  FakeLinkPeer stranger(port_of_b(net));
  auto bytes = frame_of(wire::LinkHello{wire::kLinkProtocolVersion, "LINKAB", "NODEA", {}});
  const auto bind = frame_of(wire::LinkBind{{1}, "NET1.NODEA", "NET1.NODEB", "#INTER", 1024, 4});
  // Both frames go out in one write, so the bind can already be waiting at the node while it still
  // works on the hello.
  bytes.insert(bytes.end(), bind.begin(), bind.end());
  ASSERT_TRUE(stranger.write(bytes));
  auto first = stranger.next();
  // The order of the two answers is the point: the refusal must neither overtake the challenge nor
  // cut it off.
  ASSERT_TRUE(first && std::holds_alternative<wire::LinkChallenge>(*first));
  auto second = stranger.next();
  ASSERT_TRUE(second && std::holds_alternative<wire::LinkRefused>(*second));
  EXPECT_TRUE(stranger.closed_by_peer());
  EXPECT_TRUE(node_answers(net, "NODEB")) << node_log(net, "NODEB");
  EXPECT_TRUE(proven_peer(net).connected());
}

TEST(LinkPort, AFaultyFrameFromAProvenPeerEndsTheLinkNotTheNode) {
  struct Fault {
    const char* name;
    std::vector<std::uint8_t> frame;
  };
  // The first four are written as raw bytes. The last is a well-formed frame that is wrong only
  // because the handshake is already over.
  const Fault faults[] = {
      {"unknown type", {1, 0, 0, 0, 99}},
      {"trailing bytes", {2, 0, 0, 0, static_cast<std::uint8_t>(wire::LinkType::kReady), 0}},
      {"oversized", {0, 0, 0, 0x7f}},
      {"zero length", {0, 0, 0, 0}},
      {"handshake message", frame_of(wire::LinkProof{})},
  };
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  for (const auto& fault : faults) {
    // The fault of the round before ended the link, so each new proof also shows that the node
    // takes its partner back.
    FakeLinkPeer peer = proven_peer(net);
    // A bind whose reply is being written when the fault arrives.
    auto bytes = frame_of(wire::LinkBind{{7}, "NET1.NODEA", "NET1.NODEB", "#INTER", 1024, 4});
    // The fault follows directly behind the bind in the same write, so it reaches the node while
    // it is busy with the bind.
    bytes.insert(bytes.end(), fault.frame.begin(), fault.frame.end());
    ASSERT_TRUE(peer.write(bytes)) << fault.name;
    EXPECT_TRUE(peer.closed_by_peer()) << fault.name;
    EXPECT_TRUE(node_answers(net, "NODEB")) << fault.name << node_log(net, "NODEB");
  }
  EXPECT_TRUE(proven_peer(net).connected());
}

// Both connections prove themselves as NODEA and the later one wins. Otherwise a partner whose old
// connection died unnoticed would be kept out by it.
TEST(LinkPort, AProvenNewConnectionReplacesTheOneHeld) {
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer stale = proven_peer(net);
  FakeLinkPeer fresh = proven_peer(net);
  EXPECT_TRUE(stale.closed_by_peer());
  // Still active after the old connection was closed: its end must not take down the link that the
  // new one now carries.
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEB"});
  EXPECT_NE(status.out.find("link LINKAB to NODEA: active"), std::string::npos) << status.out;
}

TEST(LinkPort, ASilentPeerGetsKeepalivesThenIsTakenForDead) {
  // The keepalive time is shorter than the time until the peer counts as dead, so at least one
  // keepalive goes out before the link is given up.
  TestNetwork net(with_link_lines(two_nodes(""), "keepalive = \"300ms\"\ndead_after = 1\n"),
                  {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer peer = proven_peer(net);
  std::vector<std::uint8_t> payload;
  // The peer never writes after its proof, so the first frame to reach it must be the keepalive
  // that its silence brings about.
  ASSERT_EQ(peer.read(payload), FakeLinkPeer::Read::kFrame);
  auto message = wire::decode_link_message(payload);
  EXPECT_TRUE(message && std::holds_alternative<wire::LinkKeepalive>(*message));
  EXPECT_TRUE(peer.closed_by_peer());
  EXPECT_NE(node_log(net, "NODEB").find("down: no word from the peer for 1 s"), std::string::npos)
      << node_log(net, "NODEB");
}

TEST(LinkPort, APartnerThatStopsAnsweringIsTakenForDeadAndTheLinkComesBack) {
  TestNetwork net(with_link_lines(two_nodes(node_tp("NODEB", "ECHO", "appc_script", kEcho)),
                                  "keepalive = \"300ms\"\ndead_after = 2\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(echo_crosses(net));
  // Read before the stop; the same number serves for SIGSTOP and SIGCONT. A stopped process keeps
  // its sockets open in the kernel, so NODEA sees no close and can only go by the silence.
  const pid_t b = node_pid(net, "NODEB");
  // NODEB vanishes without closing anything.
  ASSERT_EQ(::kill(b, SIGSTOP), 0);
  // The result is kept and checked only after SIGCONT, so that a failure does not leave NODEB
  // halted for the clean-up.
  const bool noticed = wait_for_text(net.runtime_dir() + "/logs/NODEA.log", "no word from the peer",
                                     std::chrono::seconds(20));
  ::kill(b, SIGCONT);
  ASSERT_TRUE(noticed) << node_log(net, "NODEA");
  bool back = false;
  // Up to 100 looks with 100 ms between them: the link needs a new connection and a new handshake
  // before the status shows it active again.
  for (int i = 0; i < 100 && !back; ++i) {
    back = net.ctl({"status", net.network_file(), "--node", "NODEA"})
               .out.find("link LINKAB to NODEB: active") != std::string::npos;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(back) << node_log(net, "NODEA") << node_log(net, "NODEB");
  EXPECT_TRUE(echo_crosses(net)) << node_log(net, "NODEA") << node_log(net, "NODEB");
}

TEST(LinkPort, ConnectionsBeyondThePortsBoundMakeRoomAndTheRestAreServed) {
  // Those that keep their place are served until NODEB's handshake time (1 s here) is up.
  TestNetwork net(two_nodes("") + timings("NODEB", "handshake = \"1s\"\n"), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // Has to equal the number of unproven connections that NODEB holds at its port: with fewer here,
  // the next connection would not have to displace one.
  constexpr std::size_t kBound = 32;
  std::vector<FakeLinkPeer> idle;
  // They connect one after the other, so front() is the oldest and back() the newest.
  for (std::size_t i = 0; i < kBound; ++i) {
    idle.emplace_back(port_of_b(net));
    ASSERT_TRUE(idle.back().connected());
  }
  const auto hello = frame_of(wire::LinkHello{wire::kLinkProtocolVersion, "LINKAB", "NODEA", {}});
  FakeLinkPeer beyond(port_of_b(net));
  ASSERT_TRUE(beyond.write(hello));
  auto challenge = beyond.next();
  EXPECT_TRUE(challenge && std::holds_alternative<wire::LinkChallenge>(*challenge));
  // The oldest idle one made room; the ones that kept their place are served until their time
  // runs out.
  EXPECT_TRUE(idle.front().closed_by_peer());
  // The newest idle one must still have its place and has to send its hello before its own second
  // is up.
  ASSERT_TRUE(idle.back().write(hello));
  challenge = idle.back().next();
  EXPECT_TRUE(challenge && std::holds_alternative<wire::LinkChallenge>(*challenge));
  // It was challenged but never sends a proof, so the limit on the whole handshake ends it.
  EXPECT_TRUE(idle.back().closed_by_peer());
  EXPECT_NE(node_log(net, "NODEB").find("handshake timed out"), std::string::npos);
  idle.clear();
  EXPECT_TRUE(proven_peer(net).connected());
}

TEST(LinkPort, OutOfFileDescriptorsTheListenerPausesAndRecovers) {
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const pid_t b = node_pid(net, "NODEB");
  // Counts the descriptors NODEB has open now, one entry each in its fd directory, to set a limit
  // just above what it already uses.
  std::size_t open_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(b) + "/fd")) {
    (void)entry;
    ++open_files;
  }
  rlimit old{};
  rlimit tight{};
  ASSERT_EQ(::prlimit(b, RLIMIT_NOFILE, nullptr, &old), 0);
  // With 20 descriptors open the limit becomes 22, which leaves room for a couple of connections
  // but not for the 8 made below.
  tight.rlim_cur = open_files + 2;
  // The hard limit stays as it was: a process without special rights could not raise it again, and
  // the old limits could not be restored.
  tight.rlim_max = old.rlim_max;
  ASSERT_EQ(::prlimit(b, RLIMIT_NOFILE, &tight, nullptr), 0);
  {
    // The peers stay open while the log is waited for, so they keep the descriptors used up; the
    // end of the block closes them.
    std::vector<FakeLinkPeer> peers;
    // The kernel completes these connections in the listener's queue, even those that the node
    // cannot accept for want of a descriptor.
    for (int i = 0; i < 8; ++i) peers.emplace_back(port_of_b(net));
    EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log", "cannot accept"))
        << node_log(net, "NODEB");
  }
  ASSERT_EQ(::prlimit(b, RLIMIT_NOFILE, &old, nullptr), 0);
  EXPECT_TRUE(proven_peer(net).connected()) << node_log(net, "NODEB");
  EXPECT_TRUE(node_answers(net, "NODEB"));
  // One line only: a listener that tried again at once without a pause would fail over and over
  // and fill the log.
  EXPECT_EQ(count_of(node_log(net, "NODEB"), "cannot accept"), 1u) << node_log(net, "NODEB");
}

// The connection NODEA makes to where NODEB listens, taken by the test in NODEB's place.
FakeLinkPeer accept_from_a(const TestNetwork& net) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is free because the tests that call this start NODEA alone.
  address.sin_port = htons(static_cast<std::uint16_t>(port_of_b(net)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays -1 when the port cannot be bound or nobody connects within 10 s. The callers check
  // connected() before they go on.
  int fd = -1;
  pollfd p{listener, POLLIN, 0};
  // Until listen succeeds NODEA's tries are refused, so the wait has to be long enough for its
  // next one.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listener, 4) == 0 && ::poll(&p, 1, 10000) == 1) {
    fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ::close(listener);
  // The listener is closed by now, which leaves the accepted connection alone but turns away
  // further ones.
  return FakeLinkPeer::adopt(fd);
}

// The test plays NODEB up to a session that carries a conversation, then sends a second, contrary
// answer to that session's bind.
TEST(LinkPort, ASecondBindReplyFromTheListenerDoesNotFreeASessionInUse) {
  TestNetwork net(two_nodes(""), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer b = accept_from_a(net);
  ASSERT_TRUE(b.connected());
  // NODEB's side of the handshake, with the link's secret.
  auto hello = b.next();
  ASSERT_TRUE(hello && std::holds_alternative<wire::LinkHello>(*hello));
  const auto theirs = std::get<wire::LinkHello>(*hello).challenge;
  const auto mine = wire::random_challenge();
  const std::string secret = link_secret(net);
  // The proof takes the connecting side's challenge first and the accepting side's second,
  // whichever side makes it. Here NODEA connects, so theirs comes before mine; swapped, NODEA
  // would not accept the proof.
  ASSERT_TRUE(b.write(frame_of(wire::LinkChallenge{
      wire::kLinkProtocolVersion, "NODEB", mine,
      wire::make_proof(secret, wire::ProofRole::kAcceptor, "LINKAB", "NODEA", "NODEB", theirs, mine)})));
  auto proof = b.next();
  ASSERT_TRUE(proof && std::holds_alternative<wire::LinkProof>(*proof));
  // Ends the handshake. NODEA binds sessions only on a link that is ready.
  ASSERT_TRUE(b.write(frame_of(wire::LinkReady{})));
  // Not waited for yet: its allocation makes NODEA send the bind and then the attach, which the
  // test has to answer meanwhile.
  const pid_t requester = net.spawn("NODEA", "appc_script", {"start", "alloc:B:ECHO", "recv", "end"});
  auto bind = b.next();
  ASSERT_TRUE(bind && std::holds_alternative<wire::LinkBind>(*bind));
  const auto session = std::get<wire::LinkBind>(*bind).session;
  ASSERT_TRUE(b.write(frame_of(wire::LinkBindReply{session, true})));
  auto attach = b.next();
  // With the attach the session is in use, which is the state the second reply must not disturb.
  ASSERT_TRUE(attach && std::holds_alternative<wire::LinkAttach>(*attach));
  // A refusal of the session now in use, then the end of its conversation.
  auto bytes = frame_of(wire::LinkBindReply{session, false});
  const auto end = frame_of(wire::LinkEnd{std::get<wire::LinkAttach>(*attach).conversation});
  // One write keeps the order: the refusal arrives while the conversation still holds the session,
  // and the end comes right after it.
  bytes.insert(bytes.end(), end.begin(), end.end());
  ASSERT_TRUE(b.write(bytes));
  // What the requester printed does not matter here. Its end shows that NODEA has handled the
  // bytes above, so the status below is not taken too early.
  net.wait(requester);
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  // The session is still counted, so the late refusal did not remove it and the end of the
  // conversation gave it back as usual.
  EXPECT_NE(status.out.find("link LINKAB to NODEB: active, 1 sessions"), std::string::npos)
      << status.out << node_log(net, "NODEA");
}

TEST(LinkPort, TheConnectingNodeTakesNoReadyFromAnAcceptorThatHasNotProvedItself) {
  TestNetwork net(two_nodes(""), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer impostor = accept_from_a(net);
  ASSERT_TRUE(impostor.connected());
  auto hello = impostor.next();
  ASSERT_TRUE(hello && std::holds_alternative<wire::LinkHello>(*hello));
  // Skips the challenge, which would have to carry the acceptor's proof. An impostor without the
  // secret could get no further if NODEA insists on that step.
  ASSERT_TRUE(impostor.write(frame_of(wire::LinkReady{})));
  auto answer = impostor.next();
  EXPECT_TRUE(answer && std::holds_alternative<wire::LinkRefused>(*answer));
  EXPECT_TRUE(impostor.closed_by_peer());
  const auto status = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  // The closed connection is not enough: NODEA must not have counted the link as up.
  EXPECT_NE(status.out.find("link LINKAB to NODEB: inactive"), std::string::npos) << status.out;
}

// A node of another link protocol version is refused in the handshake, whichever side it is on,
// and the refusing node's log names both versions.
const std::uint32_t kOtherVersion = wire::kLinkProtocolVersion + 1;
// Built from the constant so that a new protocol version needs no change here. Were the version 3,
// the text would read "link protocol version 4, this node version 3".
const std::string kVersionsLogged = "link protocol version " + std::to_string(kOtherVersion) +
                                    ", this node version " +
                                    std::to_string(wire::kLinkProtocolVersion);

TEST(LinkPort, AConnectingNodeOfAnotherProtocolVersionIsRefused) {
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer other(port_of_b(net));
  // Link and node names are right and only the version differs, so nothing else in the hello gives
  // a reason to refuse it.
  ASSERT_TRUE(other.write(frame_of(wire::LinkHello{kOtherVersion, "LINKAB", "NODEA", {}})));
  auto answer = other.next();
  EXPECT_TRUE(answer && std::holds_alternative<wire::LinkRefused>(*answer));
  EXPECT_TRUE(other.closed_by_peer());
  EXPECT_NE(node_log(net, "NODEB").find("refused 127.0.0.1:"), std::string::npos);
  EXPECT_NE(node_log(net, "NODEB").find("node NODEA of link LINKAB speaks " + kVersionsLogged),
            std::string::npos)
      << node_log(net, "NODEB");
  // A partner of the right version still gets in after the refusal.
  EXPECT_TRUE(proven_peer(net).connected());
}

TEST(LinkPort, AnAcceptingNodeOfAnotherProtocolVersionIsRefused) {
  TestNetwork net(two_nodes(""), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer other = accept_from_a(net);
  ASSERT_TRUE(other.connected());
  auto hello = other.next();
  ASSERT_TRUE(hello && std::holds_alternative<wire::LinkHello>(*hello));
  // NODEA has to state its own version in the hello, or the accepting side could not compare the
  // two.
  EXPECT_EQ(std::get<wire::LinkHello>(*hello).version, wire::kLinkProtocolVersion);
  // The proof is left unset, so the log line expected below also shows that the version is named
  // as the reason, not the missing proof.
  ASSERT_TRUE(other.write(frame_of(wire::LinkChallenge{kOtherVersion, "NODEB", {}, {}})));
  auto answer = other.next();
  EXPECT_TRUE(answer && std::holds_alternative<wire::LinkRefused>(*answer));
  EXPECT_TRUE(other.closed_by_peer());
  EXPECT_NE(node_log(net, "NODEA").find("node NODEB speaks " + kVersionsLogged), std::string::npos)
      << node_log(net, "NODEA");
}

TEST(LinkPort, AConnectingNodeSaysOnceInAWhileThatItsPartnerDoesNotAnswer) {
  // NODEA tries again every 50 ms at most (not 2 s), so that many tries fall in the pause below.
  TestNetwork net(two_nodes("") +
                      timings("NODEA", "reconnect_first = \"20ms\"\nreconnect_most = \"50ms\"\n"),
                  {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string log = net.runtime_dir() + "/logs/NODEA.log";
  ASSERT_TRUE(wait_for_text(log, "link LINKAB: NODEB at 127.0.0.1:")) << read_file(log);
  // Nothing listens on NODEB's port, so each try fails at once with the system's text for a
  // refused connection, and the log passes that reason on.
  EXPECT_NE(read_file(log).find("does not answer (Connection refused); trying again"),
            std::string::npos)
      << read_file(log);
  // Retries go on with backoff, noted once a minute at most.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // At most 50 ms lie between two tries, so about a dozen or more fall into the 600 ms, yet the
  // line from the first failure remains the only one.
  EXPECT_EQ(count_of(read_file(log), "does not answer"), 1u) << read_file(log);
}

}  // namespace
}  // namespace tavrin::test
