// NOTEPOST end to end on the demo network: real nodes, the real binary on both ends. A message
// from NODEA to the receiver the attach manager starts on ENLU (no terminal: its output is in
// ENLU's TP log) and to a receiver started by hand on NODEC in a pseudo-terminal, by alias and by
// fully qualified name; the failure paths by real conditions where the network can produce them,
// the others by injected faults.
//
// The test process has no controlling terminal (no_terminal_main.cpp), so nothing it runs can
// take over the terminal of the person running the tests.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "pty_session.h"
#include "test_network.h"
#include "usage_text.h"

namespace {

using tavrin::test::RunResult;
using tavrin::test::TestNetwork;
using notepost_test::kEnterAlternateScreen;
using notepost_test::kLeaveAlternateScreen;

const std::string kBanner =
    "\aNOTEPOST: Acting as an APPC receiver program.\nPress Ctrl-Break to terminate.\n";
const std::string kNotConfigured =
    "Unexpected return code on ALLOCATE verb (0001 00000018).\n"
    "\nThe specified partner has not been configured. You can either:\n"
    "  - Reconfigure, and add this alias, or,\n"
    "  - Specify the fully qualified name of the partner.\n\n";
const std::string kCaseNote =
    "Note: Partner_LU_alias is a case sensitive field.  You may need to specify it\n"
    "      in uppercase.\n";
const std::string kNoDefineTp =
    "\nThe specified partner probably has been configured with no DEFINE_TP\n"
    "for this program, or the DIRECTORY_FOR_INBOUND_ATTACHES is not where\n"
    "their copy of this program resides.\n";
const std::string kNotLoaded =
    "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n";

std::string describe(const RunResult& result) {
  return "exit " + std::to_string(result.exit_code) + (result.timed_out ? " (timed out)" : "") +
         "\nout: " + result.out + "\nerr: " + result.err;
}

std::string quoted_for_regex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// "Message from: <partner> on M/D/YY at hh:mm:ss", a blank line and the text, as a receiver
// writes them (a terminal shows its line ends as CR LF), as a regular expression.
std::string message_shown(const std::string& partner, const std::string& text) {
  return "Message from: " + quoted_for_regex(partner) +
         " on [0-9]{1,2}/[0-9]{1,2}/[0-9]{1,2} at [0-9]{2}:[0-9]{2}:[0-9]{2}\r?\n\r?\n" +
         quoted_for_regex(text);
}

// One demo network for the whole suite; each test leaves it as it found it.
class NotepostE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network_ = std::make_unique<TestNetwork>(TestNetwork::demo()); }
  static void TearDownTestSuite() { network_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(network_->started()) << network_->start_log();
  }
  void TearDown() override {
    for (const char* node : {"NODEA", "ENLU", "NODEC"}) {
      network_->ctl({"inject", "--clear", "--node", node});
    }
  }

  static TestNetwork& net() { return *network_; }

  static RunResult send(const std::vector<std::string>& arguments) {
    return net().run("NODEA", "NOTEPOST", arguments);
  }

  static void inject(const std::string& node, const std::vector<std::string>& fault) {
    std::vector<std::string> args{"inject", "--node", node};
    args.insert(args.end(), fault.begin(), fault.end());
    const RunResult result = net().ctl(args);
    ASSERT_EQ(result.exit_code, 0) << describe(result);
  }

  static std::string enlu_log() { return net().state_dir("ENLU") + "/tp-NOTEPOST.log"; }

  // Waits until ENLU's receiver log holds the pattern.
  static bool enlu_log_shows(const std::regex& pattern) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::regex_search(tavrin::test::read_file(enlu_log()), pattern)) return true;
      ::usleep(50 * 1000);
    }
    return false;
  }

  static std::unique_ptr<TestNetwork> network_;
};

std::unique_ptr<TestNetwork> NotepostE2e::network_;

TEST_F(NotepostE2e, ToTheAttachStartedReceiverOnEnlu) {
  for (const std::string partner : {"ENLU", "NET1.ENLU", "net1.enlu"}) {
    SCOPED_TRACE(partner);
    const std::string text = "note for ENLU by " + partner;
    const RunResult sent = send({partner, "note", "for", "ENLU", "by", partner});
    EXPECT_EQ(sent.exit_code, 0) << describe(sent);
    EXPECT_EQ(sent.out, "");
    EXPECT_EQ(sent.err, "");
    // No terminal under the attach manager: the failed pop-up is reported with its code, and the
    // message is still written out, naming the sender by its alias on ENLU.
    EXPECT_TRUE(enlu_log_shows(std::regex(
        quoted_for_regex("Error requesting VioPopUp.  Zolvane return code = 405\n") +
        message_shown("NODEA", text + "\n"))))
        << tavrin::test::read_file(enlu_log());
  }
  EXPECT_NE(tavrin::test::read_file(enlu_log()).find(kBanner), std::string::npos);
}

TEST_F(NotepostE2e, ToAReceiverStartedByHandOnNodecInATerminal) {
  for (const std::string partner : {"NODEC", "NET1.NODEC"}) {
    SCOPED_TRACE(partner);
    notepost_test::PtySession receiver;
    ASSERT_TRUE(receiver.start_program(
        tavrin::test::bin_dir() + "/NOTEPOST", {},
        {{"TAVRIN_NODE", "NODEC"}, {"TAVRIN_RUNTIME_DIR", net().runtime_dir()}}));
    ASSERT_TRUE(receiver.wait_for("Press Ctrl-Break to terminate.")) << receiver.output();

    const std::string text = "hello NODEC, from NODEA via " + partner;
    const RunResult sent = send({partner, "hello", "NODEC,", "from", "NODEA", "via", partner});
    EXPECT_EQ(sent.exit_code, 0) << describe(sent);
    EXPECT_EQ(sent.out, "");

    ASSERT_TRUE(receiver.wait_for("Press ENTER to continue.")) << receiver.output();
    const std::string screen = receiver.output();
    const std::size_t popped = screen.find(kEnterAlternateScreen);
    ASSERT_NE(popped, std::string::npos) << screen;
    EXPECT_TRUE(std::regex_search(screen.substr(popped), std::regex(message_shown("NODEA", text))))
        << screen;

    receiver.type("q");
    receiver.drain(500);
    EXPECT_TRUE(receiver.still_running());
    EXPECT_EQ(receiver.output().find(kLeaveAlternateScreen), std::string::npos);
    receiver.type("\r");
    EXPECT_EQ(receiver.wait_for_exit(), 0) << receiver.output();
    EXPECT_NE(receiver.output().find(kLeaveAlternateScreen, popped), std::string::npos);
  }
}

TEST_F(NotepostE2e, UnknownPartnerAlias) {
  const RunResult upper = send({"NOSUCH", "hi"});
  EXPECT_EQ(upper.exit_code, 0) << describe(upper);
  EXPECT_EQ(upper.out, kNotConfigured);
  const RunResult lower = send({"nosuch", "hi"});
  EXPECT_EQ(lower.exit_code, 0) << describe(lower);
  EXPECT_EQ(lower.out, kNotConfigured + kCaseNote);
}

TEST_F(NotepostE2e, AttachManagerStoppedAtThePartner) {
  const RunResult stopped = net().ctl({"am", "stop", "--node", "ENLU"});
  ASSERT_EQ(stopped.exit_code, 0) << describe(stopped);
  const RunResult sent = send({"ENLU", "hi"});
  net().ctl({"am", "start", "--node", "ENLU"});
  EXPECT_EQ(sent.exit_code, 0) << describe(sent);
  EXPECT_EQ(sent.out,
            "Unexpected return code on SEND_DATA verb (0003 084B6031).\n"
            "\nThe specified partner probably hasn't started their ATTACH_MANAGER.\n");
}

// The receiver's failures on the hand-started side: RECEIVE_ALLOCATE refused gives the usage
// text; RECEIVE_AND_WAIT failing on the attach-started side shows nothing.
TEST_F(NotepostE2e, ReceiverFailures) {
  inject("NODEC", {"verb=0x1600", "primary=0x0002", "secondary=0x20", "program=NOTEPOST"});
  const RunResult refused = net().run("NODEC", "NOTEPOST");
  EXPECT_EQ(refused.exit_code, 0) << describe(refused);
  EXPECT_EQ(refused.out,
            kBanner + "Unexpected return code on RECEIVE_ALLOCATE verb (0002 00000020).\n" +
                kUsage);

  inject("ENLU", {"verb=0x0B00", "primary=0x0007", "program=NOTEPOST"});
  const RunResult sent = send({"ENLU", "never", "shown"});
  EXPECT_EQ(sent.exit_code, 0) << describe(sent);
  // The receiver ended its transaction program without confirming.
  EXPECT_EQ(sent.out, "Unexpected return code on SEND_DATA verb (0007 00000000).\n");
  EXPECT_TRUE(enlu_log_shows(
      std::regex(quoted_for_regex("Unexpected return code on RECEIVE_AND_WAIT verb (0007 "))));
  EXPECT_EQ(tavrin::test::read_file(enlu_log()).find("never shown"), std::string::npos);
}

// A partner that sends its record without asking to confirm a deallocation: the receiver shows
// the what_received it got, and no message. The partner ends only once the receiver has (it
// waits at a gate until then).
TEST_F(NotepostE2e, UnexpectedWhatReceived) {
  const std::string gate = net().runtime_dir() + "/gate-unexpected";
  const pid_t sender = net().spawn(
      "NODEA", "appc_script",
      {"start", "alloc:ENLU:NOTEPOST:basic:confirm", "send:odd record:1", "gate:" + gate, "end"});
  EXPECT_TRUE(enlu_log_shows(
      std::regex(quoted_for_regex("Unexpected 'what_received' on RECEIVE_AND_WAIT (0200)\n"))))
      << tavrin::test::read_file(enlu_log());
  std::ofstream(gate) << "open\n";
  const RunResult sent = net().wait(sender);
  EXPECT_EQ(sent.exit_code, 0) << describe(sent);
  EXPECT_EQ(tavrin::test::read_file(enlu_log()).find("odd record"), std::string::npos);
}

// Faults no network condition gives: each report, then TP_ENDED and exit 0, or exit 1 at once.
TEST_F(NotepostE2e, InjectedFailuresOfTheSender) {
  struct Case {
    std::vector<std::string> fault;
    std::string out;
    int exit_code;
  };
  const Case cases[] = {
      {{"verb=0x0100", "primary=0x0003", "secondary=4"},
       "Unexpected return code on ALLOCATE verb (0003 00000004).\n\nALLOCATION FAILURE NO RETRY.\n",
       0},
      {{"verb=0x0100", "primary=0x0003", "secondary=5", "sense=0x08570003"},
       "Unexpected return code on ALLOCATE verb (0003 00000005).\n"
       "\nALLOCATION FAILURE RETRY.  Sense Data = 08570003\n",
       0},
      {{"verb=0x0F00", "primary=0x0003", "secondary=0x084C0000"},
       "Unexpected return code on SEND_DATA verb (0003 084C0000).\n" + kNoDefineTp,
       0},
      {{"verb=0x0100", "primary=0xF012"},
       "Unexpected return code on ALLOCATE verb (F012 00000000).\n\tTavrin is not started\n",
       1},
      {{"verb=0x0F00", "primary=0xF003"},
       "Unexpected return code on SEND_DATA verb (F003 00000000).\n\tAPPC has ABENDED.\n",
       1},
      {{"verb=0x1300", "primary=0xF004"},
       "Unexpected return code on TP_ENDED verb (F004 00000000).\n" + kNotLoaded,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> fault = c.fault;
    fault.push_back("program=NOTEPOST");
    inject("NODEA", fault);
    const RunResult sent = send({"ENLU", "injected"});
    EXPECT_EQ(sent.exit_code, c.exit_code) << describe(sent);
    EXPECT_EQ(sent.out, c.out);
    net().ctl({"inject", "--clear", "--node", "NODEA"});
  }
}

// The demo network with ENLU's NOTEPOST definition taken out.
std::string demo_without_enlu_notepost() {
  std::string text = tavrin::test::read_file(tavrin::test::config_dir() + "/demo.toml");
  const std::size_t name = text.find("[[nodes.ENLU.tps]]\nname = \"NOTEPOST\"");
  if (name == std::string::npos) return "";
  const std::size_t next = text.find("\n[", name + 1);
  text.erase(name, next == std::string::npos ? std::string::npos : next + 1 - name);
  return text;
}

TEST(NotepostE2eNetworks, TpNotDefinedAtThePartner) {
  const std::string text = demo_without_enlu_notepost();
  ASSERT_NE(text, "") << "the demo network no longer defines NOTEPOST on ENLU";
  TestNetwork net(text, {"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult sent = net.run("NODEA", "NOTEPOST", {"ENLU", "hi"});
  EXPECT_EQ(sent.exit_code, 0) << describe(sent);
  EXPECT_EQ(sent.out, "Unexpected return code on SEND_DATA verb (0003 10086021).\n" + kNoDefineTp);
}

TEST(NotepostE2eNetworks, NodeNotRunning) {
  TestNetwork net = TestNetwork::demo({"ENLU"});  // NODEA is not started
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult sent = net.run("NODEA", "NOTEPOST", {"ENLU", "hi"});
  EXPECT_EQ(sent.exit_code, 1) << describe(sent);
  EXPECT_EQ(sent.out, "Unexpected return code on TP_STARTED verb (F004 00000000).\n" + kNotLoaded);
  const RunResult receiver = net.run("NODEA", "NOTEPOST");
  EXPECT_EQ(receiver.exit_code, 1) << describe(receiver);
  EXPECT_EQ(receiver.out,
            kBanner + "Unexpected return code on RECEIVE_ALLOCATE verb (F004 00000000).\n" +
                kNotLoaded);
}

}  // namespace
