// SVCPROBE end to end on the demo network: the status of a running node, the attach manager, a
// link and the kernel stopped and started by name with what that does to conversations (and, on
// a node of its own, APPC and CPIC stopped at once under a conversation in progress), the
// usage text, a bad option, an unknown name, failing starts and CLI.MSG missing. Output is
// compared byte for byte with the texts of build/bin/CLI.MSG.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "one_node_network.h"
#include "test_network.h"
#include "two_node_network.h"
#include "zolvane/messages.h"

namespace tavrin::test {
namespace {

std::string cli(std::uint16_t number, std::vector<std::string> inserts = {}) {
  std::vector<const char*> table;
  for (const std::string& insert : inserts) table.push_back(insert.c_str());
  std::vector<char> text(4095);
  std::uint16_t length = 0;
  const std::string file = bin_dir() + "/CLI.MSG";
  EXPECT_EQ(DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text.data(),
                          static_cast<std::uint16_t>(text.size()), number, file.c_str(), &length),
            0)
      << number;
  return std::string(text.data(), length);
}

// The status lines of NODEA's services from SIDEINF down to APPC, each with its state label
// (NODEA's link to NODEC is an X.25 link, so its X25 service runs).
std::string fixed_services(const std::string& links) {
  return cli(169, {"Started"}) + cli(168, {"Started"}) + cli(167, {"Started"}) +
         cli(166, {links}) + cli(165, {"Started"}) + cli(171, {"CPIC", "Started"}) +
         cli(164, {"Started"});
}

class svcprobe_e2e : public testing::Test {
 protected:
  explicit svcprobe_e2e(std::vector<std::string> nodes = {"NODEA"})
      : net_(TestNetwork::demo(std::move(nodes))) {}
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }

  RunResult svcprobe(const std::vector<std::string>& args = {},
                     const std::string& node = "NODEA") const {
    RunResult r = net_.run(node, "SVCPROBE", args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err, "");
    return r;
  }

  TestNetwork net_;
};

// NODEA and ENLU, with the order programs across their link.
class svcprobe_orders_e2e : public svcprobe_e2e {
 protected:
  svcprobe_orders_e2e() : svcprobe_e2e({"NODEA", "ENLU"}) {}
  void SetUp() override {
    svcprobe_e2e::SetUp();
    ASSERT_EQ(net_.run("NODEA", "destadd").exit_code, 0);
  }
  RunResult ordentry() const { return net_.run("NODEA", "ordentry"); }
  static bool completed(const RunResult& r) {
    return r.exit_code == 0 && r.out.find("PROGRAM: ORDENTRY EXECUTION COMPLETE") != std::string::npos;
  }
};

TEST_F(svcprobe_e2e, StatusOfARunningNodeShowsTheKernelStarted) {
  const RunResult r = svcprobe();
  EXPECT_EQ(r.exit_code, 0);
  const std::string kernel = cli(170, {"Started"});
  EXPECT_NE(r.out.find(kernel), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Could not"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(cli(161, {"TvkQueryServices", "37"})), std::string::npos) << r.out;
}

TEST_F(svcprobe_e2e, StatusShowsEveryServiceFromTheLastToTheFirst) {
  const RunResult r = svcprobe();
  EXPECT_EQ(r.exit_code, 0);
  // NODEA's links come last in the list (LINKAC 10, LINKAE 11), so first here. Only NODEA runs: LINKAE waits for
  // ENLU to connect (starting), LINKAC finds NODEC does not answer (starting until its first try
  // fails), and LINKS shows the worse of the two.
  const std::string head = cli(159, {"End node", "TAVRIN", "1.0"}) + cli(170, {"Started"});
  bool matched = false;
  for (const char* linkac : {"Starting", "Failed"}) {
    const std::string links = std::string(linkac);
    matched = matched || r.out == head + cli(171, {"LINKAE", "Starting"}) +
                                      cli(171, {"LINKAC", linkac}) + fixed_services(links);
  }
  EXPECT_TRUE(matched) << r.out;
}

TEST_F(svcprobe_e2e, BadOptionShowsMessage29ThenTheStatus) {
  const RunResult r = svcprobe({"--x"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string expected = cli(29, {"--x"}) + cli(159, {"End node", "TAVRIN", "1.0"});
  EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
}

// The demo network with no X.25 link: NODEA's X25 service is disabled by the network file.
std::string demo_without_x25() {
  std::string text = read_file(config_dir() + "/demo.toml");
  for (const std::string line : {"kind = \"x25\"\n", "x25_name = \"AC25\"\n", "x25_kind = 2\n"}) {
    const auto at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
  }
  return text;
}

class svcprobe_no_x25_e2e : public testing::Test {
 protected:
  svcprobe_no_x25_e2e() : net_(demo_without_x25(), {"NODEA"}) {}
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }
  TestNetwork net_;
};

TEST_F(svcprobe_no_x25_e2e, TwoFailingStartsGiveExit3) {
  // X25 is disabled by the network file (1); a link whose secret became readable by others
  // cannot start again (2).
  const std::string secret = net_.runtime_dir() + "/secrets/LINKAC.key";
  RunResult r = net_.run("NODEA", "SVCPROBE", {"-h", "LINKAC"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(171, {"LINKAC", "Stopped"})), std::string::npos) << r.out;
  ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
  r = net_.run("NODEA", "SVCPROBE", {"-a", "X25", "LINKAC"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.out.find(cli(167, {"Disabled"})), std::string::npos) << r.out;
}

// A link that failed for want of a usable secret: once the secret is mended, a start reads it
// again and the link comes up, without a stop first.
class svcprobe_failed_link_e2e : public testing::Test {
 protected:
  svcprobe_failed_link_e2e() : net_(demo_without_x25(), {"NODEA", "NODEC"}) {}
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }
  bool link_active() const {
    const std::string out = net_.ctl({"status", net_.network_file(), "--node", "NODEA"}).out;
    return out.find("link LINKAC to NODEC: active") != std::string::npos;
  }
  TestNetwork net_;
};

TEST_F(svcprobe_failed_link_e2e, AStartReadsTheMendedSecretAndTries) {
  const std::string secret = net_.runtime_dir() + "/secrets/LINKAC.key";
  RunResult r = net_.run("NODEA", "SVCPROBE", {"-h", "LINKAC"});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
  r = net_.run("NODEA", "SVCPROBE", {"-a", "LINKAC"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find(cli(171, {"LINKAC", "Failed"})), std::string::npos) << r.out;
  r = net_.run("NODEA", "SVCPROBE", {"-a", "LINKAC"});
  EXPECT_EQ(r.exit_code, 2);  // still readable by others

  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  r = net_.run("NODEA", "SVCPROBE", {"-a", "LINKAC"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (int i = 0; i < 400 && !link_active(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(link_active());
  r = net_.run("NODEA", "SVCPROBE");
  EXPECT_NE(r.out.find(cli(171, {"LINKAC", "Started"})), std::string::npos) << r.out;
}

TEST_F(svcprobe_e2e, KernelStoppedAndStartedAgain) {
  RunResult r = svcprobe({"-s", "TVKERNEL"});
  EXPECT_EQ(r.exit_code, 0);
  // The node is gone (or going): every query answers that the kernel is not running.
  r = net_.ctl({"status", net_.network_file(), "--node", "NODEA"});
  for (int i = 0; i < 200 && r.out.find("NODEA: not running") == std::string::npos; ++i) {
    r = net_.ctl({"status", net_.network_file(), "--node", "NODEA"});
  }
  ASSERT_NE(r.out.find("NODEA: not running"), std::string::npos) << r.out;
  r = svcprobe();
  EXPECT_EQ(r.out, cli(161, {"TvkQueryServices", "37"}) + cli(159, {"Unknown", "Unknown", "Unknown"}) +
                       cli(160) + cli(170, {"Stopped"}));
  r = svcprobe({"-a", "TVKERNEL"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind(cli(159, {"End node", "TAVRIN", "1.0"}) + cli(170, {"Started"}), 0), 0u)
      << r.out;
  r = net_.ctl({"status", net_.network_file(), "--node", "NODEA"});
  EXPECT_NE(r.out.find("NODEA: running"), std::string::npos) << r.out;
}

TEST_F(svcprobe_e2e, TavrinctlShowsAndChangesTheSameStates) {
  RunResult r = svcprobe({"-s", "MSGLOG"});
  EXPECT_NE(r.out.find(cli(168, {"Stopped"})), std::string::npos) << r.out;
  r = net_.ctl({"status", net_.network_file(), "--node", "NODEA"});
  EXPECT_NE(r.out.find("service MSGLOG (7): stopped"), std::string::npos) << r.out;
  r = net_.ctl({"service", "start", "msglog", "--node", "NODEA"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = net_.ctl({"service", "stop", "ATTACH", "--now", "--node", "NODEA"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = svcprobe();
  EXPECT_NE(r.out.find(cli(168, {"Started"}) + cli(167, {"Started"})), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(cli(165, {"Stopped"})), std::string::npos) << r.out;
}

TEST_F(svcprobe_orders_e2e, StoppedAttachManagerRefusesUntilStarted) {
  RunResult r = svcprobe({"-s", "ATTACH"}, "ENLU");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(165, {"Stopped"})), std::string::npos) << r.out;
  r = ordentry();
  EXPECT_FALSE(completed(r)) << r.out;
  const std::string log = read_file(net_.runtime_dir() + "/logs/ENLU.log");
  EXPECT_NE(log.find("attach for ACCTCHK refused: the attach manager is stopped"), std::string::npos);
  r = svcprobe({"-a", "ATTACH"}, "ENLU");
  EXPECT_NE(r.out.find(cli(165, {"Started"})), std::string::npos) << r.out;
  r = ordentry();
  EXPECT_TRUE(completed(r)) << r.out;
}

TEST_F(svcprobe_orders_e2e, LinkStoppedAtOnceFailsOrdersUntilStarted) {
  RunResult r = svcprobe({"-h", "LINKAE"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(171, {"LINKAE", "Stopped"})), std::string::npos) << r.out;
  r = ordentry();
  EXPECT_FALSE(completed(r)) << r.out;
  r = svcprobe({"-a", "LINKAE"});
  EXPECT_EQ(r.exit_code, 0);
  r = ordentry();
  EXPECT_TRUE(completed(r)) << r.out;
}

TEST_F(svcprobe_e2e, AttachManagerStoppedAndStartedByName) {
  RunResult r = svcprobe({"-s", "attach"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(165, {"Stopped"})), std::string::npos) << r.out;
  r = svcprobe({"/A", "ATT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(165, {"Started"})), std::string::npos) << r.out;
}

TEST_F(svcprobe_e2e, UsageAndUnknownName) {
  RunResult r = svcprobe({"?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, cli(162));
  r = svcprobe({"-a", "nosuch"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind(cli(163, {"NOSUCH"}), 0), 0u) << r.out;
}

TEST_F(svcprobe_e2e, MissingMessageFileEndsWith255) {
  // A copy of the program in a folder without CLI.MSG, run where there is none either.
  const std::string folder = net_.runtime_dir() + "/bare";
  std::filesystem::create_directory(folder);
  const std::string copy = folder + "/SVCPROBE";
  std::filesystem::copy_file(bin_dir() + "/SVCPROBE", copy);
  RunOptions options;
  options.env["DPATH"] = "";
  options.directory = folder;
  const RunResult r = net_.run("NODEA", copy, {}, options);
  EXPECT_EQ(r.out, "Could not find file CLI.MSG\n");
  EXPECT_EQ(r.exit_code, 255);
}

// The partner's pause: it waits at the gate, a file the test makes once SVCPROBE has had its
// turn, before its next verb.
const std::string kGate = "gate:${TAVRIN_RUNTIME_DIR}/gate";

void open_gate(const TestNetwork& net) { std::ofstream(net.runtime_dir() + "/gate") << "open\n"; }

// APPC or CPIC stopped at once (-h) under a conversation in progress from NODEA: the program
// waiting in a receive and its partner, on its next verb, both see the resource failure; once
// the service is started again (-a) a new conversation runs to its end.
struct StoppedAtOnce {
  const char* name;
  const char* service;
  bool across_link;             // the partner on NODEB, by alias B; else on NODEA's LU LUB
  const char* program;          // both ends
  const char* tp_name;          // the partner's TP definition
  std::vector<std::string> partner_script;
  std::vector<std::string> requester;
  const char* partner_received;  // the partner's log, once it holds the requester's data
  const char* requester_failed;
  const char* partner_failed;      // APPC: its flushed send; CPI-C: the send is buffered, the
                                   // deallocation fails
  const char* requester_answered;  // the new conversation, after the start
  LinkKind kind = LinkKind::kTcp;  // of the link, across one
};

void PrintTo(const StoppedAtOnce& c, std::ostream* out) { *out << c.name; }

// The script as the arguments of a TP definition.
std::string arguments(const std::vector<std::string>& script) {
  std::string text;
  for (const std::string& action : script) text += (text.empty() ? "\"" : ", \"") + action + "\"";
  return text;
}

class svcprobe_stop_at_once_e2e : public testing::TestWithParam<StoppedAtOnce> {};

TEST_P(svcprobe_stop_at_once_e2e, ConversationsEndWithAResourceFailureUntilStarted) {
  const StoppedAtOnce& c = GetParam();
  const std::string script = arguments(c.partner_script);
  TestNetwork net(c.across_link
                      ? two_nodes(node_tp("NODEB", c.tp_name, c.program, script), c.kind)
                      : one_node_network(tp(c.tp_name, c.program, script)));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string partner_node = c.across_link ? "NODEB" : "NODEA";
  const std::string partner_log = net.state_dir(partner_node) + "/tp-" + c.tp_name + ".log";
  const pid_t requester = net.spawn("NODEA", c.program, c.requester);
  ASSERT_TRUE(wait_for_text(partner_log, c.partner_received)) << read_file(partner_log);

  RunResult r = net.run("NODEA", "SVCPROBE", {"-h", c.service});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const RunResult ended = net.wait(requester);
  EXPECT_NE(ended.out.find(c.requester_failed), std::string::npos) << ended.out;
  // Across a link, the partner's node has ended its side too before the partner's next verb (on
  // one node both sides ended at once).
  bool partner_ended = !c.across_link;
  for (int i = 0; i < 400 && !partner_ended; ++i) {
    partner_ended = net.ctl({"status", net.network_file(), "--node", partner_node})
                        .out.find(" 0 conversations") != std::string::npos;
    if (!partner_ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(partner_ended);
  open_gate(net);
  EXPECT_TRUE(wait_for_text(partner_log, c.partner_failed)) << read_file(partner_log);

  r = net.run("NODEA", "SVCPROBE", {"-a", c.service});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  r = net.run("NODEA", c.program, c.requester);
  EXPECT_NE(r.out.find(c.requester_answered), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, svcprobe_stop_at_once_e2e,
    testing::Values(
        StoppedAtOnce{"Appc", "APPC", false, "appc_script", "SLOW",
                      {"ralloc:SLOW", "recv", kGate, "send:late:1", "end"},
                      {"start", "alloc:PARTNER:SLOW", "send:x:4", "recv", "end"}, "recv 0000",
                      "recv 000F", "send 000F", "recv 0000 00000000 wr=0002 len=4 data=late"},
        StoppedAtOnce{"AppcAcrossALink", "APPC", true, "appc_script", "SLOW",
                      {"ralloc:SLOW", "recv", kGate, "send:late:1", "end"},
                      {"start", "alloc:B:SLOW", "send:x:4", "recv", "end"}, "recv 0000",
                      "recv 000F", "send 000F", "recv 0000 00000000 wr=0002 len=4 data=late"},
        StoppedAtOnce{"AppcAcrossAnHprIpLink", "APPC", true, "appc_script", "SLOW",
                      {"ralloc:SLOW", "recv", kGate, "send:late:1", "end"},
                      {"start", "alloc:B:SLOW", "send:x:4", "recv", "end"}, "recv 0000",
                      "recv 000F", "send 000F", "recv 0000 00000000 wr=0002 len=4 data=late",
                      LinkKind::kHprIp},
        StoppedAtOnce{"Cpic", "CPIC", false, "cpic_script", "CECHO",
                      {"accept", "recv", kGate, "send:late", "dealloc"},
                      {"init:TOECHO", "alloc", "send:x", "recv"}, "recv 0 ", "recv 27 ",
                      "dealloc 27", "recv 0 data=2 len=4 status=0 text=late"}),
    [](const testing::TestParamInfo<StoppedAtOnce>& info) {
      return std::string(info.param.name);
    });

// A link or the kernel stopped after its work (-s) under a conversation in progress from NODEA to
// NODEB: the conversation runs to its end across the link, and then the link closes, or the node
// stops.
// Over a link of either kind.
class svcprobe_soft_stop_e2e
    : public testing::TestWithParam<std::tuple<std::string, LinkKind>> {};

TEST_P(svcprobe_soft_stop_e2e, AConversationInProgressEndsFirst) {
  const auto& [service, kind] = GetParam();
  const std::string script = arguments({"ralloc:SLOW", "recv", kGate, "send:late:1", "end"});
  TestNetwork net(two_nodes(node_tp("NODEB", "SLOW", "appc_script", script), kind));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string partner_log = net.state_dir("NODEB") + "/tp-SLOW.log";
  const pid_t requester =
      net.spawn("NODEA", "appc_script", {"start", "alloc:B:SLOW", "send:x:4", "recv", "end"});
  ASSERT_TRUE(wait_for_text(partner_log, "recv 0000")) << read_file(partner_log);

  RunResult r = net.run("NODEA", "SVCPROBE", {"-s", service});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  open_gate(net);
  const RunResult ended = net.wait(requester);
  EXPECT_NE(ended.out.find("recv 0000 00000000 wr=0002 len=4 data=late"), std::string::npos)
      << ended.out;
  if (service == "LINKAB") {
    EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log",
                              "link LINKAB to NODEB down: link stopped"));
    return;
  }
  r = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  for (int i = 0; i < 200 && r.out.find("NODEA: not running") == std::string::npos; ++i) {
    r = net.ctl({"status", net.network_file(), "--node", "NODEA"});
  }
  EXPECT_NE(r.out.find("NODEA: not running"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Services, svcprobe_soft_stop_e2e,
    testing::Combine(testing::Values("LINKAB", "TVKERNEL"),
                     testing::Values(LinkKind::kTcp, LinkKind::kHprIp)),
    [](const testing::TestParamInfo<std::tuple<std::string, LinkKind>>& info) {
      return std::get<0>(info.param) + kind_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace tavrin::test
