// LINKCTRL end to end on the demo network: the shutdown of NODEA (its attach manager, the session
// limits with each partner, their sessions, its links), what tavrinctl shows of it afterwards, the
// operator's way back, a second run over a node already shut down, and the management key. Also
// `tavrinctl display`, which these runs read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_network.h"
#include "two_node_network.h"

namespace {

using tavrin::test::RunResult;
using tavrin::test::TestNetwork;

// LINKCTRL shows a verb's outcome as its primary code in four hex digits, then its secondary code
// in eight. The runs are compared as whole strings, so every space and newline here counts.
const std::string kDisplayOk = "DISPLAY: 0000, 00000000\n";
const std::string kSessionsOk =
    "DEACTIVATE_SESSION: 0000, 00000000\nAll active sessions were successfully deactivated.\n";

// Both names are padded to eight columns: NODEA gets three blanks and FILESVR one. A name must not
// be longer than eight characters, because the unsigned subtraction would wrap to a huge count.
std::string cnos_line(const std::string& lu, const std::string& partner) {
  return "CNOS: LU=" + lu + std::string(8 - lu.size(), ' ') + " PLU=" + partner +
         std::string(8 - partner.size(), ' ') + "   0000, 00000000\nCNOS completed successfully.\n";
}

// What LINKCTRL writes on NODEA of the demo network after its STOP_AM lines: NODEA's one LU with
// its partners ENLU, FILESVR and NODEC (one mode each), then its links LINKAE and LINKAC.
std::string walks(const std::string& link_lines) {
  // DISPLAY is issued afresh before each of the three walks, hence three kDisplayOk. There is one
  // CNOS per partner, one session line per partner and mode (three pairs here), and link_lines
  // once for each of the two links. A change to NODEA's partners, modes or links in the demo
  // network changes these counts.
  return kDisplayOk + cnos_line("NODEA", "ENLU") + cnos_line("NODEA", "FILESVR") +
         cnos_line("NODEA", "NODEC") + kDisplayOk + kSessionsOk + kSessionsOk + kSessionsOk +
         kDisplayOk + link_lines + link_lines;
}

const std::string kFirstRun = "STOP_AM: 0000, 00000000\nAttach Manager stopped.\n" +
                              walks("DEACTIVATE_LOGICAL_LINK: 0000, 00000000\n"
                                    "Link deactivated, type(SOFT)\n");
// An attach manager that is already stopped does not end the run. The walks are repeated with the
// same CNOS and session lines as in kFirstRun, and only the STOP_AM and link outcomes differ.
const std::string kSecondRun = "STOP_AM: 0002, 00000508\nAttach Manager was not active.\n" +
                               walks("DEACTIVATE_LOGICAL_LINK: 0001, 0000050F\n"
                                     "Link was already deactivated.\n");
// This is the whole output: a refused key ends the run before the first DISPLAY.
const std::string kBadKey =
    "STOP_AM: F020, 00000000\nThe Key supplied on the command line was invalid.\n";

const std::string kOrderDone =
    "ORDENTRY CONVERSATION INITIALIZED\n"
    "ORDENTRY CONVERSATION ALLOCATED\n"
    "ORDENTRY DATA RECORD SENT\n"
    "CREDIT RECORD UPDATED    \n"
    "ORDENTRY RESULTS RECORD RECEIVED\n"
    "PROGRAM: ORDENTRY EXECUTION COMPLETE\n";

// One node's lines in `tavrinctl status`, which shows the nodes in name order.
std::string node_block(const std::string& status, const std::string& node) {
  // The name must stand at the start of a line, because link lines such as "link LINKAE to ENLU:
  // inactive" hold "ENLU: " as well. For a node that is not the first, start is the newline before
  // its name, so the returned block begins with that newline.
  const std::size_t start = status.rfind(node + ": ", 0) == 0 ? 0 : status.find("\n" + node + ": ");
  if (start == std::string::npos) return {};
  // The search starts after the colon of the header, since start may itself be a newline and would
  // otherwise be taken for the end of the header line.
  const std::size_t end = status.find("\n", status.find(": ", start) + 1);
  std::size_t next = end;
  // Indented lines belong to the node above them. The block ends at the first line that does not
  // begin with a blank, or at the end of the text.
  while (next != std::string::npos && next + 1 < status.size() && status[next + 1] == ' ') {
    next = status.find("\n", next + 1);
  }
  return status.substr(start, next == std::string::npos ? std::string::npos : next - start + 1);
}

std::string demo_text() {
  std::ifstream in(tavrin::test::config_dir() + "/demo.toml");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demo network with NODEA's management key hash, as `tavrinctl keyhash` gives its line.
std::string demo_with_key(const std::string& key) {
  // The key goes into a shell command unquoted, so it has to be one plain word, as SECRET1 is.
  const std::string command = tavrin::test::bin_dir() + "/tavrinctl keyhash " + key;
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line += buffer;
    ::pclose(pipe);
  }
  std::string text = demo_text();
  const std::string node = "[nodes.NODEA]\n";
  // In TOML a key belongs to the table header above it, so the line goes directly under NODEA's
  // header. It keeps the newline that tavrinctl printed, which separates it from the next key.
  text.insert(text.find(node) + node.size(), line);
  return text;
}

// GoogleTest builds a new fixture for each test, so each one has its own network and a node shut
// down in one test is not seen by the next. The start is checked in SetUp because ASSERT macros
// cannot be used in a constructor.
class LinkctrlEndToEnd : public testing::Test {
 protected:
  explicit LinkctrlEndToEnd(TestNetwork net = TestNetwork::demo()) : net_(std::move(net)) {}
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }

  // Only for calls that must succeed; a test that expects an error calls net_.ctl directly.
  RunResult ctl(const std::vector<std::string>& args) const {
    RunResult r = net_.ctl(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r;
  }
  std::string display(const std::vector<std::string>& sections) const {
    std::vector<std::string> args = {"display", "--node", "NODEA"};
    args.insert(args.end(), sections.begin(), sections.end());
    return ctl(args).out;
  }
  // Waits (bounded) until NODEA's section 5 shows the text; links come up and go down by
  // themselves once asked.
  bool links_show(const std::string& text) const {
    // 200 tries with pauses of 50 ms give at least 10 seconds before the wait is given up.
    for (int i = 0; i < 200; ++i) {
      if (display({"links"}).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // LINKCTRL exits with 0 even when its key is refused, so callers judge a run by its output and
  // not by its exit code.
  RunResult linkctrl(const std::vector<std::string>& args = {}) const {
    RunResult r = net_.run("NODEA", "LINKCTRL", args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    return r;
  }
  void expect_order(int exit_code, const std::string& out) const {
    const RunResult r = net_.run("NODEA", "ordentry");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.exit_code, exit_code);
  }

  TestNetwork net_;
};

// Header and both rows are searched for as one text, so a match means that both links had this
// state in the same display.
constexpr const char* kLinksUp =
    "  link name  adjacent node name  state\n"
    "  LINKAE     NET1.ENLU           active\n"
    "  LINKAC     NET1.NODEC          active\n";
constexpr const char* kLinksDown =
    "  link name  adjacent node name  state\n"
    "  LINKAE     NET1.ENLU           inactive\n"
    "  LINKAC     NET1.NODEC          inactive\n";

// The shutdown and the way back, with LINKAE of either kind (TCP, as the demo has it, or hpr-ip).
class LinkctrlOverEachLinkKind : public LinkctrlEndToEnd,
                                 public testing::WithParamInterface<tavrin::test::LinkKind> {
 protected:
  // GetParam is static and set before the fixture is built, so it can be used here although the
  // WithParamInterface base is not yet constructed.
  LinkctrlOverEachLinkKind()
      : LinkctrlEndToEnd(TestNetwork(tavrin::test::with_link_kind(demo_text(), GetParam()))) {}
};

INSTANTIATE_TEST_SUITE_P(Links, LinkctrlOverEachLinkKind,
                         testing::Values(tavrin::test::LinkKind::kTcp,
                                         tavrin::test::LinkKind::kHprIp),
                         [](const testing::TestParamInfo<tavrin::test::LinkKind>& info) {
                           return std::string(tavrin::test::kind_name(info.param));
                         });

TEST_P(LinkctrlOverEachLinkKind, ShutsNodeDownAndTheOperatorBringsItBack) {
  ASSERT_EQ(net_.run("NODEA", "destadd").exit_code, 0);
  ASSERT_TRUE(links_show(kLinksUp)) << display({"links"});
  // The order has to run before LINKCTRL, so that there is a session for the shutdown to end.
  expect_order(0, kOrderDone);
  // The order left a session with ENLU, which section 4 shows with its counters.
  const std::string sessions = display({"sessions"});
  EXPECT_NE(sessions.find("LU alias              NODEA\n"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("FQ partner LU name    NET1.ENLU\n"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("link name             LINKAE\n"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("data RUs sent         1\n"), std::string::npos) << sessions;

  EXPECT_EQ(linkctrl().out, kFirstRun);
  EXPECT_TRUE(links_show(kLinksDown)) << display({"links"});
  EXPECT_EQ(display({"sessions"}), "Sessions: 0\n");
  const std::string status = ctl({"status", net_.network_file()}).out;
  EXPECT_NE(status.find("attach manager: stopped\n"), std::string::npos) << status;
  // The match stops after "deactivated;" so that the rest of the line is not pinned down.
  EXPECT_NE(status.find("link LINKAE to ENLU: inactive (deactivated;"), std::string::npos) << status;
  // The links taken down show as stopped services too.
  const std::string nodea = node_block(status, "NODEA");
  EXPECT_NE(nodea.find("service LINKS (5): stopped\n"), std::string::npos) << status;
  expect_order(1,
               "ORDENTRY CONVERSATION INITIALIZED\n"
               "ORDENTRY PROGRAM - ALLOCATION PROCESSING TERMINATED" +
                   std::string(8, ' ') + " RC= 000000001\n");

  // The node is still down from the first run, which is what makes this one report kSecondRun.
  EXPECT_EQ(linkctrl().out, kSecondRun);

  // The way back follows the order of the shutdown: attach manager, links, session limits. The
  // links are waited for, as the start command returns before they are up. FILESVR gets no new
  // limit, and the order completes without it.
  ctl({"am", "start", "--node", "NODEA"});
  ctl({"link", "start", "--all", "--node", "NODEA"});
  ASSERT_TRUE(links_show(kLinksUp)) << display({"links"});
  ctl({"cnos", "NODEA", "ENLU", "--limit", "8", "--node", "NODEA"});
  ctl({"cnos", "NODEA", "NODEC", "--limit", "8", "--node", "NODEA"});
  expect_order(0, kOrderDone);
}

class LinkctrlWithKey : public LinkctrlEndToEnd {
 protected:
  LinkctrlWithKey() : LinkctrlEndToEnd(TestNetwork(demo_with_key("SECRET1"))) {}
};

// A run without an argument and one with a wrong key must both be refused at STOP_AM, leaving the
// node working. The right key then shuts it down, although it is typed in lower case and the hash
// was made from upper case, because LINKCTRL raises the key to upper case.
TEST_F(LinkctrlWithKey, WrongKeyChangesNothingAndTheKeyInLowerCaseWorks) {
  ASSERT_TRUE(links_show(kLinksUp)) << display({"links"});
  EXPECT_EQ(linkctrl().out, kBadKey);
  EXPECT_EQ(linkctrl({"other"}).out, kBadKey);
  const std::string status = ctl({"status", net_.network_file()}).out;
  const std::string nodea = node_block(status, "NODEA");
  EXPECT_NE(nodea.find("attach manager: started\n"), std::string::npos) << status;
  // Read once and not polled: a poll would also pass if the links had gone down and come back.
  EXPECT_NE(display({"links"}).find(kLinksUp), std::string::npos);
  ASSERT_EQ(net_.run("NODEA", "destadd").exit_code, 0);
  expect_order(0, kOrderDone);

  EXPECT_EQ(linkctrl({"secret1"}).out, kFirstRun);
  EXPECT_TRUE(links_show(kLinksDown)) << display({"links"});
}

// The readable tables and the JSON of `tavrinctl display`, on the network file's view of NODEA.
TEST_F(LinkctrlEndToEnd, DisplayShowsTablesAndJson) {
  ASSERT_TRUE(links_show(kLinksUp)) << display({"links"});
  EXPECT_EQ(display({"node", "lus"}),
            "Node\n"
            "  network ID  node name\n"
            "  NET1        NODEA\n"
            "\n"
            "LUs, partners and modes\n"
            "  LU alias  partner LU alias  mode name\n"
            "  NODEA     ENLU              #INTER\n"
            "  NODEA     FILESVR           #INTER\n"
            "  NODEA     NODEC             #INTER\n");
  EXPECT_EQ(display({"x25"}),
            "X.25 links\n"
            "  link name  kind      state\n"
            "  AC25       call-out  connected\n");
  // A section can be asked for by number too; one without entries gives this count line instead of
  // a table.
  EXPECT_EQ(display({"9"}), "Section 9: 0 entries\n");

  // The JSON goes through a file, so that its quotes never pass through the shell.
  const RunResult json = ctl({"display", "--node", "NODEA", "--json"});
  const std::string path = net_.runtime_dir() + "/display.json";
  std::ofstream(path) << json.out;
  // The script stands in single quotes for the shell, so its own strings use double quotes only. A
  // failed assert makes python3 exit with a nonzero status, which std::system passes on. The empty
  // sessions list holds because no order is run in this test.
  const std::string check =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d[\"display_of\"] == \"NODEA\"; "
      "assert d[\"node\"] == {\"network_id\": \"NET1\", \"node_name\": \"NODEA\"}; "
      "assert [p[\"partner_lu_alias\"] for p in d[\"lus\"][0][\"partners\"]] == "
      "[\"ENLU\", \"FILESVR\", \"NODEC\"]; "
      "assert [l[\"link_name\"] for l in d[\"links\"]] == [\"LINKAE\", \"LINKAC\"]; "
      "assert d[\"sessions\"] == []; "
      "assert d[\"x25_links\"] == "
      "[{\"link_name\": \"AC25\", \"kind\": \"call-out\", \"state\": \"connected\"}]' " +
      path;
  EXPECT_EQ(std::system(check.c_str()), 0) << json.out;

  // An unknown section name exits with 2, while a section number that is not accepted exits with 1
  // and a message.
  const RunResult bad = net_.ctl({"display", "--node", "NODEA", "partner-lus"});
  EXPECT_EQ(bad.exit_code, 2);
  const RunResult absent = net_.ctl({"display", "--node", "NODEA", "24"});
  EXPECT_EQ(absent.exit_code, 1);
  EXPECT_EQ(absent.err, "tavrinctl: display: bad section 24\n");
}

}  // namespace
