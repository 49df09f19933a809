// LINKMEND end to end: the demo network's NODEA and NODEC with their link LINKAC made an X.25
// physical link (AC25, call-out), real nodes and the real LINKMEND on NODEA, its 45-second pause
// shortened by ZOLVANE_SLEEP_DIVISOR.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "test_network.h"

namespace tavrin::test {
namespace {

constexpr char kLinkBlock[] = "name = \"LINKAC\"\n";

// The demo network with LINKAC of kind x25.
std::string x25_demo() {
  std::string text = read_file(config_dir() + "/demo.toml");
  const auto at = text.find(kLinkBlock);
  if (at == std::string::npos) return text;
  text.insert(at + sizeof kLinkBlock - 1, "kind = \"x25\"\nx25_name = \"AC25\"\nx25_kind = 2\n");
  return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class LinkmendEndToEnd : public testing::Test {
 protected:
  LinkmendEndToEnd() : net_(x25_demo(), {"NODEA", "NODEC"}) {}
  void SetUp() override {
    ASSERT_TRUE(net_.started()) << net_.start_log();
    // The demo network's LINKAC block is where the X.25 settings go; without it nothing here
    // would be an X.25 link.
    ASSERT_NE(read_file(net_.network_file()).find("x25_name = \"AC25\""), std::string::npos)
        << read_file(net_.network_file());
  }

  std::string node_log() const { return read_file(net_.runtime_dir() + "/logs/NODEA.log"); }

  // Waits (bounded) until NODEA's log holds the text count times.
  bool logged(const std::string& text, std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count_of(node_log(), text) < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  pid_t start_linkmend() {
    RunOptions options;
    options.env["ZOLVANE_SLEEP_DIVISOR"] = "100";
    const pid_t pid = net_.spawn("NODEA", "LINKMEND", {}, options);
    // LINKMEND reaches its event wait before the link is failed; an event raised while no
    // program waits is not kept.
    for (int i = 0; i < 400 && !linkmend_waits(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return pid;
  }

  RunResult end_linkmend(pid_t pid) {
    ::kill(pid, SIGTERM);
    return net_.wait(pid);
  }

  bool linkmend_waits() const {
    const auto status = net_.ctl({"status", net_.network_file(), "--node", "NODEA"});
    return status.out.find("programs waiting for X.25 events: 1") != std::string::npos;
  }

  bool link_active() const {
    const auto status = net_.ctl({"status", net_.network_file(), "--node", "NODEA"});
    return status.out.find("link LINKAC to NODEC: active") != std::string::npos;
  }

  // A conversation from NODEA to NODEC across LINKAC: HUBWATCH asks NODEC's display server
  // (started there by its attach manager) for the sessions of the link. Its report for ENLU, whose
  // node is not started here, is a failure report after NODEC's block and is not looked at.
  void expect_conversation_to_nodec() const {
    const RunResult watched = net_.run("NODEA", "HUBWATCH");
    EXPECT_EQ(watched.exit_code, 0) << watched.err;
    const auto block = watched.out.find("GATEWAY                                      NET1.NODEC");
    ASSERT_NE(block, std::string::npos) << watched.out;
    const std::string nodec = watched.out.substr(block, watched.out.find("+---", block) - block);
    EXPECT_NE(nodec.find("Link Name                                    LINKAC"), std::string::npos)
        << nodec;
    EXPECT_NE(nodec.find("Session state                              Active"), std::string::npos)
        << nodec;
  }

  TestNetwork net_;
};

const std::string kWaiting = "\nWaiting for Adapter Failure";
const std::string kDisplay = "\nDisplay primary rc:  0000";
const std::string kDisconnect = "\nDisconnect Physical Link primary rc:  0000";
const std::string kConnected = "\nConnect Physical Link primary rc:  0000";

TEST_F(LinkmendEndToEnd, OperatorFailureIsRecoveredAtOnce) {
  ASSERT_TRUE(logged("X.25 link AC25 connected", 1)) << node_log();
  const pid_t linkmend = start_linkmend();
  const RunResult failed = net_.ctl({"x25", "fail", "LINKAC", "--node", "NODEA"});
  EXPECT_EQ(failed.exit_code, 0) << failed.err;
  ASSERT_TRUE(logged("X.25 link AC25 connected", 2)) << node_log();
  const RunResult r = end_linkmend(linkmend);
  EXPECT_EQ(r.out, kWaiting + kDisplay + kDisconnect + kConnected + kWaiting);
  EXPECT_TRUE(link_active());
  expect_conversation_to_nodec();
}

TEST_F(LinkmendEndToEnd, StoppedPartnerIsRetriedUntilItIsBack) {
  ASSERT_TRUE(logged("X.25 link AC25 connected", 1)) << node_log();
  const pid_t linkmend = start_linkmend();
  ASSERT_TRUE(net_.stop_nodes({"NODEC"}));
  ASSERT_TRUE(logged("the partner did not answer the connect", 1)) << node_log();
  EXPECT_FALSE(link_active());  // the node does not reconnect by itself
  ASSERT_TRUE(net_.start_nodes({"NODEC"}));
  ASSERT_TRUE(logged("X.25 link AC25 connected", 2)) << node_log();
  const RunResult r = end_linkmend(linkmend);
  const std::string failed_connect = "\nConnect Physical Link primary rc:  0014\nSleeping 45 seconds";
  EXPECT_EQ(r.out.rfind(kWaiting + kDisplay + kDisconnect, 0), 0u) << r.out;
  EXPECT_GE(count_of(r.out, failed_connect), 1u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - (kDisconnect + kConnected + kWaiting).size()),
            kDisconnect + kConnected + kWaiting)
      << r.out;
  EXPECT_TRUE(link_active());
  expect_conversation_to_nodec();
}

}  // namespace
}  // namespace tavrin::test
