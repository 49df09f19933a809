// LINKMEND end to end on the demo network, whose link LINKAC between NODEA and NODEC is the X.25
// physical link AC25 (call-out): real nodes and the real LINKMEND on NODEA. Its output goes to a
// file of its own, so that a test can follow it while it runs; its 45-second pause is shortened
// by ZOLVANE_SLEEP_DIVISOR, except where a test ends it during the pause. NODEA gives up a connect
// to a stopped NODEC after 1 s (its x25_connect wait, 5 s by default).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

const std::string kWaiting = "\nWaiting for Adapter Failure";
const std::string kDisplay = "\nDisplay primary rc:  0000";
const std::string kDisconnect = "\nDisconnect Physical Link primary rc:  0000";
const std::string kConnected = "\nConnect Physical Link primary rc:  0000";
const std::string kNotConnected = "\nConnect Physical Link primary rc:  0014";
const std::string kSleeping = "\nSleeping 45 seconds";
const std::string kOneRecovery = kWaiting + kDisplay + kDisconnect + kConnected + kWaiting;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Polls (bounded) until read() holds the text count times.
template <typename Read>
bool holds(const Read& read, const std::string& text, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_of(read(), text) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class LinkmendEndToEnd : public testing::Test {
 protected:
  // timings_of_a: NODEA's waits besides its X.25 connect.
  explicit LinkmendEndToEnd(std::vector<std::string> nodes = {"NODEA", "NODEC"},
                            const std::string& timings_of_a = "")
      : net_(TestNetwork::demo(std::move(nodes),
                               timings("NODEA", "x25_connect = \"1s\"\n" + timings_of_a))) {}
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }

  struct Linkmend {
    pid_t pid = -1;
    std::string output_file;
  };

  // LINKMEND on NODEA, once it is inside its event wait (from then on no event is lost to it).
  Linkmend start_linkmend(bool short_pause = true) {
    Linkmend linkmend;
    linkmend.output_file = net_.runtime_dir() + "/linkmend-" + std::to_string(++started_) + ".out";
    RunOptions options;
    if (short_pause) options.env["ZOLVANE_SLEEP_DIVISOR"] = "100";
    linkmend.pid = net_.spawn("NODEA", "/bin/sh",
                              {"-c", "exec \"$0\" >\"$1\" 2>&1", bin_dir() + "/LINKMEND",
                               linkmend.output_file},
                              options);
    for (int i = 0; i < 400 && !linkmend_waits(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return linkmend;
  }

  std::string output(const Linkmend& linkmend) const { return read_file(linkmend.output_file); }
  bool shows(const Linkmend& linkmend, const std::string& text, std::size_t count = 1) const {
    return holds([&] { return output(linkmend); }, text, count);
  }
  // The exit status of LINKMEND ended by the signal.
  int end_linkmend(const Linkmend& linkmend, int signal = SIGTERM) {
    ::kill(linkmend.pid, signal);
    return net_.wait(linkmend.pid).exit_code;
  }

  std::string node_log() const { return read_file(net_.runtime_dir() + "/logs/NODEA.log"); }
  bool logged(const std::string& text, std::size_t count = 1) const {
    return holds([this] { return node_log(); }, text, count);
  }

  std::string status() const {
    return net_.ctl({"status", net_.network_file(), "--node", "NODEA"}).out;
  }
  bool linkmend_waits() const {
    return status().find("programs waiting for X.25 events: 1") != std::string::npos;
  }
  bool link_active() const {
    return status().find("link LINKAC to NODEC: active") != std::string::npos;
  }
  std::string x25_state() const {
    return net_.ctl({"display", "--node", "NODEA", "x25"}).out;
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

  // A message from NODEA to NODEC's NOTEPOST, a receiver started by hand there in a
  // pseudo-terminal of its own.
  void expect_message_to_nodec() const {
    notepost_test::PtySession receiver;
    ASSERT_TRUE(receiver.start_program(
        bin_dir() + "/NOTEPOST", {},
        {{"TAVRIN_NODE", "NODEC"}, {"TAVRIN_RUNTIME_DIR", net_.runtime_dir()}}));
    ASSERT_TRUE(receiver.wait_for("Press Ctrl-Break to terminate.")) << receiver.output();
    const RunResult sent = net_.run("NODEA", "NOTEPOST", {"NODEC", "link", "is", "back"});
    EXPECT_EQ(sent.exit_code, 0) << sent.out << sent.err;
    EXPECT_EQ(sent.out, "");
    ASSERT_TRUE(receiver.wait_for("Press ENTER to continue.")) << receiver.output();
    EXPECT_NE(receiver.output().find("link is back"), std::string::npos) << receiver.output();
    receiver.type("\r");
    EXPECT_EQ(receiver.wait_for_exit(), 0) << receiver.output();
  }

  // After a LINKMEND was ended in a recovery with NODEC stopped: the node settled the link as
  // failed and holds it down, NODEC's return does not bring it up, and a new LINKMEND brings it
  // back once it hears of a failure.
  void expect_link_settled_and_recoverable() {
    ASSERT_TRUE(logged("X.25 link AC25: the partner did not answer the connect")) << node_log();
    EXPECT_NE(x25_state().find("AC25       call-out  connect failed"), std::string::npos)
        << x25_state();
    ASSERT_TRUE(net_.start_nodes({"NODEC"}));
    EXPECT_FALSE(link_active());
    const Linkmend again = start_linkmend();
    EXPECT_EQ(net_.ctl({"x25", "fail", "LINKAC", "--node", "NODEA"}).exit_code, 0);
    ASSERT_TRUE(shows(again, kWaiting, 2)) << output(again);
    EXPECT_EQ(end_linkmend(again), 128 + SIGTERM);
    EXPECT_EQ(output(again), kOneRecovery);
    EXPECT_TRUE(link_active());
  }

  TestNetwork net_;
  int started_ = 0;
};

// HUBWATCH's conversation to ENLU, whose node is not started, waits 1 s (not 5) for its link.
class LinkmendThenHubwatch : public LinkmendEndToEnd {
 protected:
  LinkmendThenHubwatch() : LinkmendEndToEnd({"NODEA", "NODEC"}, "link_wait = \"1s\"\n") {}
};

TEST_F(LinkmendThenHubwatch, OperatorFailureIsRecoveredAtOnce) {
  ASSERT_TRUE(logged("X.25 link AC25 connected")) << node_log();
  const Linkmend linkmend = start_linkmend();
  const RunResult failed = net_.ctl({"x25", "fail", "LINKAC", "--node", "NODEA"});
  EXPECT_EQ(failed.exit_code, 0) << failed.err;
  ASSERT_TRUE(shows(linkmend, kWaiting, 2)) << output(linkmend);
  EXPECT_EQ(end_linkmend(linkmend), 128 + SIGTERM);
  EXPECT_EQ(output(linkmend), kOneRecovery);
  EXPECT_TRUE(link_active());
  expect_conversation_to_nodec();
}

TEST_F(LinkmendEndToEnd, StoppedPartnerIsRetriedUntilItIsBack) {
  ASSERT_TRUE(logged("X.25 link AC25 connected")) << node_log();
  const Linkmend linkmend = start_linkmend();
  ASSERT_TRUE(net_.stop_nodes({"NODEC"}));
  ASSERT_TRUE(shows(linkmend, kNotConnected + kSleeping)) << output(linkmend);
  EXPECT_FALSE(link_active());  // the node does not reconnect by itself
  ASSERT_TRUE(net_.start_nodes({"NODEC"}));
  ASSERT_TRUE(shows(linkmend, kWaiting, 2)) << output(linkmend);
  EXPECT_EQ(end_linkmend(linkmend), 128 + SIGTERM);
  const std::string out = output(linkmend);
  EXPECT_EQ(out.rfind(kWaiting + kDisplay + kDisconnect + kNotConnected + kSleeping, 0), 0u) << out;
  EXPECT_EQ(count_of(out, kDisplay), 1u) << out;
  EXPECT_EQ(count_of(out, kDisconnect), count_of(out, kSleeping) + 1) << out;
  EXPECT_TRUE(ends_with(out, kSleeping + kDisconnect + kConnected + kWaiting)) << out;
  EXPECT_TRUE(link_active());
  expect_message_to_nodec();
}

// LINKMEND ended in a recovery while NODEC is stopped. SIGINT and SIGTERM wait for the connect
// under way (the program prints its code and then ends); SIGKILL does not, and the node settles
// the connect with no one to answer.
struct EndCase {
  const char* name;
  int signal;
  bool in_pause;  // ended in the 45-second pause, else in the connect
  const char* output_ends_with;
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

class LinkmendEndedInARecovery : public LinkmendEndToEnd,
                                 public testing::WithParamInterface<EndCase> {};

TEST_P(LinkmendEndedInARecovery, LeavesTheLinkSettledAndALaterRecoveryWorks) {
  const EndCase& end = GetParam();
  ASSERT_TRUE(logged("X.25 link AC25 connected")) << node_log();
  const Linkmend linkmend = start_linkmend(!end.in_pause);
  ASSERT_TRUE(net_.stop_nodes({"NODEC"}));
  if (end.in_pause) {
    ASSERT_TRUE(shows(linkmend, kSleeping)) << output(linkmend);
  } else {
    ASSERT_TRUE(logged("X.25 link AC25 connecting")) << node_log();
  }
  EXPECT_EQ(end_linkmend(linkmend, end.signal), 128 + end.signal);
  EXPECT_TRUE(ends_with(output(linkmend), end.output_ends_with)) << output(linkmend);
  expect_link_settled_and_recoverable();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LinkmendEndedInARecovery,
    testing::Values(EndCase{"InterruptInTheConnect", SIGINT, false, "primary rc:  0014"},
                    EndCase{"KillInTheConnect", SIGKILL, false,
                            "\nDisconnect Physical Link primary rc:  0000"},
                    EndCase{"TerminateInThePause", SIGTERM, true, "\nSleeping 45 seconds"}),
    [](const testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

// An operator takes LINKAC down on NODEA while LINKMEND waits: a deliberate deactivation, not an
// adapter failure. The node raises no event, so LINKMEND does not undo it, and the link stays
// down, disconnected, until the operator starts it again; a failure after that is recovered once.
struct Deactivation {
  const char* name;
  std::vector<std::string> stop;   // tavrinctl words, or {"LINKCTRL"}
  std::vector<std::vector<std::string>> start;  // tavrinctl commands that bring it back
};

void PrintTo(const Deactivation& deactivation, std::ostream* out) { *out << deactivation.name; }

// ENLU runs too, so that LINKCTRL's CNOS with it completes and its links are deactivated.
class LinkmendAfterAnOperator : public LinkmendEndToEnd,
                                public testing::WithParamInterface<Deactivation> {
 protected:
  LinkmendAfterAnOperator() : LinkmendEndToEnd({"NODEA", "NODEC", "ENLU"}) {}
};

TEST_P(LinkmendAfterAnOperator, LeavesTheLinkDownWithoutAnEvent) {
  const Deactivation& deactivation = GetParam();
  ASSERT_TRUE(logged("X.25 link AC25 connected")) << node_log();
  const Linkmend linkmend = start_linkmend();
  if (deactivation.stop == std::vector<std::string>{"LINKCTRL"}) {
    EXPECT_EQ(net_.run("NODEA", "LINKCTRL").exit_code, 0);
  } else {
    std::vector<std::string> words = deactivation.stop;
    words.insert(words.end(), {"--node", "NODEA"});
    const RunResult stopped = net_.ctl(words);
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  }
  ASSERT_TRUE(logged("X.25 link AC25 disconnected by the operator")) << node_log();
  EXPECT_EQ(node_log().find("X.25 link AC25 failed"), std::string::npos) << node_log();
  EXPECT_NE(x25_state().find("AC25       call-out  disconnected"), std::string::npos)
      << x25_state();
  EXPECT_FALSE(link_active());
  EXPECT_TRUE(linkmend_waits());
  EXPECT_EQ(output(linkmend), kWaiting);

  for (std::vector<std::string> words : deactivation.start) {
    words.insert(words.end(), {"--node", "NODEA"});
    const RunResult started = net_.ctl(words);
    EXPECT_EQ(started.exit_code, 0) << started.err;
  }
  ASSERT_TRUE(logged("X.25 link AC25 connected", 2)) << node_log();
  EXPECT_EQ(net_.ctl({"x25", "fail", "LINKAC", "--node", "NODEA"}).exit_code, 0);
  ASSERT_TRUE(shows(linkmend, kWaiting, 2)) << output(linkmend);
  EXPECT_EQ(end_linkmend(linkmend), 128 + SIGTERM);
  EXPECT_EQ(output(linkmend), kOneRecovery);
  EXPECT_TRUE(link_active());
}

INSTANTIATE_TEST_SUITE_P(
    Deactivations, LinkmendAfterAnOperator,
    testing::Values(
        Deactivation{"LinkServiceAtOnce", {"service", "stop", "LINKAC", "--now"},
                     {{"service", "start", "LINKAC"}}},
        Deactivation{"LinkServiceAfterItsWork", {"service", "stop", "LINKAC"},
                     {{"service", "start", "LINKAC"}}},
        Deactivation{"X25Service", {"service", "stop", "X25"}, {{"service", "start", "X25"}}},
        Deactivation{"Linkctrl", {"LINKCTRL"}, {{"link", "start", "--all"}}}),
    [](const testing::TestParamInfo<Deactivation>& param) {
      return std::string(param.param.name);
    });

// NODEC starts after LINKMEND waits: the link comes up for the first time and raises adapter
// active (23/1), which LINKMEND takes and passes over; the operator's failure after it gives the
// one recovery.
class LinkmendWithNodecLate : public LinkmendEndToEnd {
 protected:
  LinkmendWithNodecLate() : LinkmendEndToEnd({"NODEA"}) {}
};

TEST_F(LinkmendWithNodecLate, AdapterActiveStartsNoRecovery) {
  const Linkmend linkmend = start_linkmend();
  ASSERT_TRUE(net_.start_nodes({"NODEC"}));
  ASSERT_TRUE(logged("X.25 link AC25 connected")) << node_log();
  EXPECT_EQ(net_.ctl({"x25", "fail", "LINKAC", "--node", "NODEA"}).exit_code, 0);
  ASSERT_TRUE(shows(linkmend, kWaiting, 2)) << output(linkmend);
  EXPECT_EQ(end_linkmend(linkmend), 128 + SIGTERM);
  EXPECT_EQ(output(linkmend), kOneRecovery);
  EXPECT_TRUE(link_active());
}

}  // namespace
}  // namespace tavrin::test
