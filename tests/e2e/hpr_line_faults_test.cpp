// An hpr-ip link over a bad line: the demo's NODEA and ENLU joined by LINKAE as an hpr-ip link
// whose datagrams pass through the harness's UDP impairment relay, which loses, duplicates,
// reorders and delays them. Copies and orders still arrive byte-exact and in order; a line that
// falls silent is found by the link's liveness, its conversations end with a resource failure,
// and the link comes back once the line does.
//
// Each node runs from its own copy of the network file, in which the partner's end of the link
// is the relay's side that faces this node.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <utility>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_network.h"
#include "test_ports.h"
#include "two_node_network.h"
#include "udp_impairment_relay.h"
#include "random_file.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr int kHprPorts = 5;

bool same_files(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) {
      return false;
    }
  }
  return x.eof() && y.eof();
}

class HprLineFaults : public testing::Test {
 protected:
  // The demo's NODEA and ENLU with LINKAE an hpr-ip link through a relay with these impairments.
  // extra is added to the network file, whose link lines are then edited by edit.
  void start(Impairments spoil, const std::string& extra = "",
             const std::function<std::string(std::string)>& edit = nullptr) {
    std::string network = with_link_kind(demo_network_text() + extra, LinkKind::kHprIp);
    if (edit) network = edit(network);
    net_ = std::make_unique<TestNetwork>(network, std::vector<std::string>{"NODEA"});
    ASSERT_TRUE(net_->started()) << net_->start_log();
    ASSERT_TRUE(net_->stop_nodes({"NODEA"}));
    const std::string text = read_file(net_->network_file());
    // LINKAE's addresses, NODEA's first.
    static const std::regex kLink(
        R"re(name = "LINKAE"\nnodes = \["NODEA", "ENLU"\]\n)re"
        R"re(addresses = \["127\.0\.0\.1:(\d+)", "127\.0\.0\.1:(\d+)"\])re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, kLink)) << text;
    const std::string a = found[1].str();
    const std::string b = found[2].str();
    const int side_a = relay_ports_.take_run(kHprPorts);
    const int side_b = relay_ports_.take_run(kHprPorts);
    ASSERT_NE(side_a, 0) << relay_ports_.error();
    ASSERT_NE(side_b, 0) << relay_ports_.error();
    const auto copy = [&](const std::string& name, const std::string& from, int to) {
      std::string changed = text;
      const std::string end = "\"127.0.0.1:" + from + "\"";
      changed.replace(changed.find(end, found.position(0)), end.size(),
                      "\"127.0.0.1:" + std::to_string(to) + "\"");
      const std::string path = net_->runtime_dir() + "/" + name;
      std::ofstream(path) << changed;
      return path;
    };
    file_a_ = copy("network-a.toml", b, side_a);  // NODEA sees ENLU at the relay
    file_b_ = copy("network-b.toml", a, side_b);  // ENLU sees NODEA at the relay
    relay_ = std::make_unique<UdpImpairmentRelay>(
        RelayEnd{"127.0.0.1", std::stoi(a)}, RelayEnd{"127.0.0.1", side_a},
        RelayEnd{"127.0.0.1", std::stoi(b)}, RelayEnd{"127.0.0.1", side_b}, spoil);
    std::string error;
    ASSERT_TRUE(relay_->start(error)) << error;
    ASSERT_EQ(net_->ctl({"up", file_a_, "--node", "NODEA"}).exit_code, 0);
    ASSERT_EQ(net_->ctl({"up", file_b_, "--node", "ENLU"}).exit_code, 0);
    ASSERT_TRUE(link_active()) << read_file(net_->runtime_dir() + "/logs/NODEA.log");
  }

  void TearDown() override {
    if (!net_) return;
    net_->ctl({"down", file_a_, "--node", "NODEA"});
    net_->ctl({"down", file_b_, "--node", "ENLU"});
    if (relay_) relay_->stop();
  }

  // Whether NODEA shows LINKAE active within the bound.
  bool link_active(std::chrono::seconds bound = std::chrono::seconds(30)) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    do {
      const auto status = net_->ctl({"status", file_a_, "--node", "NODEA"});
      if (status.out.find("link LINKAE to ENLU: active") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  RunResult fetch(const std::string& name, std::chrono::seconds bound) const {
    RunOptions options;
    options.directory = local_dir();
    options.timeout = bound;
    return net_->run("NODEA", "DOCFETCH", {name, name}, options);
  }

  // Both nodes' logs, for a failure's message.
  std::string logs() const {
    return read_file(net_->runtime_dir() + "/logs/NODEA.log") +
           read_file(net_->runtime_dir() + "/logs/ENLU.log");
  }

  std::string local_dir() const {
    const std::string dir = net_->runtime_dir() + "/fetched";
    fs::create_directories(dir);
    return dir;
  }

  std::unique_ptr<TestNetwork> net_;
  PortLease relay_ports_;
  std::unique_ptr<UdpImpairmentRelay> relay_;
  std::string file_a_;
  std::string file_b_;
};

// A TP on ENLU that takes a conversation and then does nothing for a long while.
const std::string kSlowPartner =
    "\n[[nodes.ENLU.tps]]\nname = \"SLOW\"\ncommand = \"../build/bin/appc_script\"\n"
    "arguments = [\"ralloc:SLOW\", \"recv\", \"sleep:30000\"]\n";

Impairments bad_line() {
  Impairments spoil;
  spoil.drop = 0.03;
  spoil.duplicate = 0.02;
  spoil.reorder = 0.03;
  spoil.delay = 0.02;
  spoil.max_delay_ms = 15;
  return spoil;
}

TEST_F(HprLineFaults, AQuarterGibibyteCopyArrivesByteExact) {
  ASSERT_NO_FATAL_FAILURE(start(bad_line()));
  const std::string name = "quarter.bin";
  write_random_file(net_->work_dir("ENLU") + "/" + name, 256ull << 20);
  const RunResult r = fetch(name, std::chrono::seconds(500));
  EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0)
                            << r.err;
  EXPECT_TRUE(same_files(local_dir() + "/" + name, net_->work_dir("ENLU") + "/" + name));
  const auto counts = relay_->counts();
  EXPECT_GT(counts.dropped, 0u);
  EXPECT_GT(counts.duplicated, 0u);
  EXPECT_GT(counts.reordered, 0u);
}

// What ordentry shows when acctchk has answered its order.
const std::string kOrderAnswered =
    "ORDENTRY CONVERSATION INITIALIZED\n"
    "ORDENTRY CONVERSATION ALLOCATED\n"
    "ORDENTRY DATA RECORD SENT\n"
    "CREDIT RECORD UPDATED    \n"
    "ORDENTRY RESULTS RECORD RECEIVED\n"
    "PROGRAM: ORDENTRY EXECUTION COMPLETE\n";

TEST_F(HprLineFaults, AThousandOrdersGetTheirAnswers) {
  ASSERT_NO_FATAL_FAILURE(start(bad_line()));
  ASSERT_EQ(net_->run("NODEA", "destadd").exit_code, 0);
  constexpr int kOrders = 1000;
  constexpr int kAtOnce = 8;  // the mode's session limit
  int answered = 0;
  for (int done = 0; done < kOrders; done += kAtOnce) {
    std::vector<pid_t> running;
    for (int i = 0; i < kAtOnce && done + i < kOrders; ++i) {
      running.push_back(net_->spawn("NODEA", "ordentry"));
    }
    for (const pid_t pid : running) {
      const RunResult r = net_->wait(pid, std::chrono::seconds(60));
      if (r.exit_code == 0 && r.out == kOrderAnswered) {
        ++answered;
      } else if (answered + 10 > done) {  // a few failures are enough to show
        ADD_FAILURE() << r.exit_code << "\n" << r.out << r.err;
      }
    }
  }
  EXPECT_EQ(answered, kOrders);
  EXPECT_GT(relay_->counts().dropped, 0u);
}

// Which timer finds a line that falls silent: LDLC's liveness (a TEST unanswered), or, when that
// is set far off, RTP's alive timer (idle packets unanswered).
struct Silence {
  const char* name;
  std::vector<std::pair<std::string, std::string>> timers;  // test timer lines replaced
  const char* logged;                                       // the reason each node gives
};

void PrintTo(const Silence& s, std::ostream* out) { *out << s.name; }

class HprSilentLine : public HprLineFaults, public testing::WithParamInterface<Silence> {};

// The line falls silent under a conversation: both ends find the partner gone, the conversation
// ends with a resource failure at each end, and once the line is back the link is too and a copy
// crosses it.
TEST_P(HprSilentLine, EndsItsConversationsWithAResourceFailureAndTheLinkComesBack) {
  const Silence& silence = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(Impairments{}, kSlowPartner, [&](std::string text) {
    for (const auto& [from, to] : silence.timers) {
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }));
  const pid_t requester = net_->spawn(
      "NODEA", "appc_script", {"start", "alloc:ENLU:SLOW", "send:x:4", "recv", "end"});
  const std::string partner_log = net_->state_dir("ENLU") + "/tp-SLOW.log";
  ASSERT_TRUE(wait_for_text(partner_log, "recv 0000")) << read_file(partner_log);
  relay_->set_silent(true);
  const RunResult r = net_->wait(requester, std::chrono::seconds(60));
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.out.find("recv 000F 00000000"), std::string::npos) << r.out << logs();
  for (const std::string node : {"NODEA", "ENLU"}) {
    EXPECT_TRUE(wait_for_text(net_->runtime_dir() + "/logs/" + node + ".log", silence.logged))
        << logs();
  }
  relay_->set_silent(false);
  EXPECT_TRUE(link_active()) << logs();
  const std::string name = "after.bin";
  write_random_file(net_->work_dir("ENLU") + "/" + name, 300000);
  const RunResult copy = fetch(name, std::chrono::seconds(60));
  EXPECT_EQ(copy.exit_code, 0) << copy.out << copy.err << logs();
  EXPECT_TRUE(same_files(local_dir() + "/" + name, net_->work_dir("ENLU") + "/" + name));
}

INSTANTIATE_TEST_SUITE_P(
    Timers, HprSilentLine,
    testing::Values(
        Silence{"FoundByLiveness", {}, "down: the partner does not answer (no answer to TEST)"},
        Silence{"FoundByTheRtpAliveTimer",
                {{"liveness_timer = 1\n", "liveness_timer = 3600\n"},
                 {"rtp_alive_timer = 1\n", "rtp_alive_timer = \"300ms\"\n"},
                 {"rtp_retry_limit = 16\n", "rtp_retry_limit = 3\n"}},
                "down: the RTP connection failed: the partner is silent (alive timer)"}),
    [](const testing::TestParamInfo<Silence>& info) { return std::string(info.param.name); });

// Datagrams from an address and port no link names (here the port of another program on
// NODEA's address) are dropped and counted, the count noted in the log; the link carries on.
TEST(HprLinkPorts, DatagramsFromStrangersAreDroppedAndCounted) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script",
                                    R"("ralloc:ECHO", "recv", "send:pong:6", "end")"),
                            LinkKind::kHprIp) +
                  timings("NODEB", "notice_every = \"200ms\"\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  static const std::regex kAddresses(
      R"re(addresses = \["127\.0\.0\.1:\d+", "127\.0\.0\.1:(\d+)"\])re");
  std::smatch found;
  const std::string text = read_file(net.network_file());
  ASSERT_TRUE(std::regex_search(text, found, kAddresses)) << text;
  const int node_b = std::stoi(found[1].str());
  const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stranger, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned char frame[] = {0x04, 0x04, 0xBF};  // an XID command, as a partner would start
  for (int offset = 0; offset < kHprPorts; ++offset) {
    to.sin_port = htons(static_cast<std::uint16_t>(node_b + offset));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(::sendto(stranger, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                static_cast<ssize_t>(sizeof frame));
    }
  }
  ::close(stranger);
  EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEB.log",
                            " 15 datagrams from addresses no link names dropped (15 since the node "
                            "started)"))
      << read_file(net.runtime_dir() + "/logs/NODEB.log");
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed", "end"});
  EXPECT_NE(r.out.find("wr=0402 len=4 data=pong"), std::string::npos) << r.out;
}

// A node whose link ports are taken says so when it starts, and tavrinctl up fails.
TEST(HprLinkPorts, PortsTakenByAnotherProgramAreAStartupProblem) {
  TestNetwork net(two_nodes("", LinkKind::kHprIp), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  static const std::regex kAddresses(
      R"re(addresses = \["127\.0\.0\.1:\d+", "127\.0\.0\.1:(\d+)"\])re");
  std::smatch found;
  const std::string text = read_file(net.network_file());
  ASSERT_TRUE(std::regex_search(text, found, kAddresses)) << text;
  const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<std::uint16_t>(std::stoi(found[1].str()) + 2));
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const RunResult up = net.ctl({"up", net.network_file(), "--node", "NODEB"});
  ::close(taken);
  EXPECT_NE(up.exit_code, 0) << up.out << up.err;
  const std::string said =
      "link LINKAB: not started: cannot open the UDP ports 127.0.0.1:" + found[1].str();
  EXPECT_NE((up.out + up.err).find(said), std::string::npos) << up.out << up.err;
}

}  // namespace
}  // namespace tavrin::test
