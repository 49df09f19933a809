// HUBWATCH end to end: real nodes, RDSPSRVR started by the attach managers, the real HUBWATCH on
// NODEA. Session identifiers and counters change from run to run; the report is compared byte for
// byte with them masked, and the counters are compared between two runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_network.h"
#include "two_node_network.h"

namespace {

namespace fs = std::filesystem;
using tavrin::test::RunOptions;
using tavrin::test::RunResult;
using tavrin::test::TestNetwork;

// Expected at the start of the report, before the level line, so a comparison is built as kHeader,
// the level line, then the blocks or failure reports in the order of the nodes.
const std::string kHeader =
    "HUBWATCH - sessions of the adjacent nodes on their links to this node\n"
    "Each gateway block shows one adjacent node, as its display server\n"
    "RDSPSRVR reports it, and the sessions on its link back to this node.\n";
// The level line of a node that answers the second display verb. It is kept apart from kHeader
// because the older display level puts another line in its place.
const std::string kNewLevel = "Local node with the second display verb: full session layout.\n";

std::string demo_text() { return tavrin::test::read_file(tavrin::test::config_dir() + "/demo.toml"); }

// The demo network with one edit of its text.
std::string demo_with(const std::string& from, const std::string& to) {
  // Only the first match is edited, and from has to match byte for byte, line breaks included.
  // When demo.toml does not hold it, the expectation fails the test and names the text; the demo
  // then goes back unedited, since replace would throw on npos.
  std::string text = demo_text();
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Session identifiers and counters masked: hexadecimal values of eight or more digits, and the
// figures of the byte and RU counters.
std::string masked(const std::string& report) {
  // The closing quote bounds the match: X'0000002A' becomes X'#', while the two digits of X'00'
  // and the 24 digits of a link name in hex stay and are compared as they are. Sense data in the
  // failure reports has no X'' around it and is kept as well.
  std::string out = std::regex_replace(report, std::regex("X'[0-9A-F]{8,16}'"), "X'#'");
  // The first group puts the end of the label and its blanks back, so the value column is still
  // compared. The digits become a single #, however many there are, so 812 and 4096 give the same
  // line.
  return std::regex_replace(out, std::regex("((bytes|RUs) (sent|received) +)[0-9]+"), "$1#");
}

// The figure of the first line starting with label in the block of gateway.
long counter(const std::string& report, const std::string& gateway, const std::string& label) {
  // gateway has to be the partner's full name: NET1.ENLU first appears in its own GATEWAY line,
  // whereas NET1.NODEA stands in each block as the Local Name. A missing name or label gives -1,
  // so two reports that both lack the line fail EXPECT_GT too.
  const std::size_t block = report.find(gateway);
  if (block == std::string::npos) return -1;
  // The two blanks are the indentation of a session row, which ties the match to the beginning of
  // the label.
  const std::size_t line = report.find("  " + label, block);
  if (line == std::string::npos) return -1;
  // The digit search starts behind the two blanks and the label, for "Data bytes sent" 17
  // characters into the line, and runs over the fill to the value. stol then stops at the newline.
  return std::stol(report.substr(report.find_first_of("0123456789", line + label.size() + 2)));
}

// The value of the first line starting with label in the block of gateway, as shown.
std::string shown_value(const std::string& report, const std::string& gateway,
                        const std::string& label) {
  // Works like counter, except that a missing name or label gives an empty string.
  const std::size_t block = report.find(gateway);
  if (block == std::string::npos) return "";
  const std::size_t line = report.find("  " + label, block);
  if (line == std::string::npos) return "";
  const std::size_t value = report.find_first_not_of(' ', line + label.size() + 2);
  // Cuts from the first character after the fill up to the newline, so a value with a blank
  // inside, such as "LU-LU session", comes back whole.
  return report.substr(value, report.find('\n', value) - value);
}

// One session entry as masked leaves it, so it can be compared only with masked output.
// session_rows fills in @LU and @LINK; the # of #INTER belongs to the mode name. Values begin
// after 45 characters, counting "1>" or the two blanks in its place, and the control point label
// takes two lines with its value on the second. The last three newlines close the gateway block.
const std::string kSessionRows =
    "1>Session ID                                 X'#'\n"
    "  Conversation ID                            X'#'\n"
    "  LU alias                                   @LU\n"
    "  Partner LU alias                           NODEA\n"
    "  Mode name                                  #INTER\n"
    "  Maximum send RU size                       32768\n"
    "  Maximum receive RU size                    32768\n"
    "  Send pacing window                         8\n"
    "  Receive pacing window                      8\n"
    "  Link name                                  @LINK\n"
    "  Destination address field (DAF)            X'00'\n"
    "  Origin address field (OAF)                 X'00'\n"
    "  OAF-DAF assignor indicator (ODAI)          B'0'\n"
    "  Session type                               LU-LU session\n"
    "  Session state                              Active\n"
    "  Procedure correlation ID (PCID)            X'#'\n"
    "  Control point name that\n"
    "    generated the PCID                       NET1.NODEA\n"
    "  Session correlator                         X'#'\n"
    "  Fully qualified LU name                    NET1.@LU\n"
    "  Fully qualified partner LU name            NET1.NODEA\n"
    "  Function management profile                FM profile 19\n"
    "  Pacing type                                Fixed\n"
    "  Data bytes sent                            #\n"
    "  Data bytes received                        #\n"
    "  Data RUs sent                              #\n"
    "  Data RUs received                          #\n"
    "  Control RUs sent                           #\n"
    "  Control RUs received                       #\n"
    "\n\n\n";

// @LU is replaced in both its places, the alias and the qualified name after "NET1.". The
// arguments serve as regex replacement text, where a $ has a special meaning, so they have to be
// free of it.
std::string session_rows(const std::string& lu, const std::string& link) {
  std::string rows = kSessionRows;
  rows = std::regex_replace(rows, std::regex("@LU"), lu);
  return std::regex_replace(rows, std::regex("@LINK"), link);
}

// Constants of one source file are initialised from top to bottom, so kRule and kSessionRows have
// to stay above the blocks; a block built before them would read strings that are not constructed
// yet.
const std::string kRule = "+----------------------------------------------------+\n";
// The gateway name is shown at its full width of 17: NET1.NODEC has 10 characters and 7 blanks
// after it, NET1.ENLU has 9 and 8. Local Name and Link Name end without trailing blanks.
const std::string kNodecBlock = kRule +
    "GATEWAY                                      NET1.NODEC       \n"
    "Local Name                                   NET1.NODEA\n"
    "Link Name                                    LINKAC\n\n" + session_rows("NODEC", "LINKAC");
// As the second block it has its labels indented by two characters, the width of the "1>" printed
// in the block before it. The fill shrinks by the same two, so the values keep their column.
const std::string kEnluBlock = kRule +
    "  GATEWAY                                    NET1.ENLU        \n"
    "  Local Name                                 NET1.NODEA\n"
    "  Link Name                                  LINKAE\n\n" + session_rows("ENLU", "LINKAE");
// The ENLU block when it is the first one written.
const std::string kEnluFirstBlock = kRule +
    "GATEWAY                                      NET1.ENLU        \n"
    "Local Name                                   NET1.NODEA\n"
    "Link Name                                    LINKAE\n\n" + session_rows("ENLU", "LINKAE");

// The same with LINKAE (NODEA-ENLU) of either kind: TCP, as the demo has it, or hpr-ip.
class HubwatchOverEachLinkKind : public testing::TestWithParam<tavrin::test::LinkKind> {};

INSTANTIATE_TEST_SUITE_P(Links, HubwatchOverEachLinkKind,
                         testing::Values(tavrin::test::LinkKind::kTcp,
                                         tavrin::test::LinkKind::kHprIp),
                         [](const testing::TestParamInfo<tavrin::test::LinkKind>& info) {
                           // GoogleTest makes this string part of the test's name, so kind_name
                           // has to give each kind a different name of letters, digits and
                           // underscores.
                           return std::string(tavrin::test::kind_name(info.param));
                         });

// Runs HUBWATCH twice against one network: the first report is compared with the full expected
// text, the second with the first, and the counters that masking hides are then compared as
// numbers.
TEST_P(HubwatchOverEachLinkKind, ShowsEachAdjacentNodeInReverseLinkOrderWithCountersThatGrow) {
  TestNetwork net(
      tavrin::test::with_link_kind(tavrin::test::demo_network_text(), GetParam()));
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult first = net.run("NODEA", "HUBWATCH");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  // An hpr-ip session's pacing window counts RUs: as many of its largest RUs (32768 bytes) as
  // the node's window holds, 3, where a TCP link's shows the mode's window, 8.
  std::string enlu = kEnluBlock;
  if (GetParam() == tavrin::test::LinkKind::kHprIp) {
    for (const std::string label : {"Send pacing window", "Receive pacing window"}) {
      // Rebuilds the row up to its value: two blanks, then label and fill of 43 together, make 45
      // characters. "Send pacing window" has 18 characters and gets 25 blanks, "Receive pacing
      // window" has 21 and gets 22.
      const std::string row = "  " + label + std::string(43 - label.size(), ' ');
      // The two extra characters replaced are the old value and its newline; with the newline in
      // the search text, only a value of exactly 8 matches. Were the row absent, find would give
      // npos and replace would throw.
      enlu.replace(enlu.find(row + "8\n"), row.size() + 2, row + "3\n");
    }
  }
  // Only the ENLU block depends on the parameter; the rows of NODEC keep their window of 8 in both
  // cases.
  EXPECT_EQ(masked(first.out), kHeader + kNewLevel + kNodecBlock + enlu);
  // The nodes stay up between the runs, so the sessions go on counting from their earlier figures.
  const RunResult second = net.run("NODEA", "HUBWATCH");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(masked(second.out), masked(first.out));
  for (const std::string gateway : {"NET1.NODEC", "NET1.ENLU"}) {
    // The one session carries HUBWATCH's own conversation with the display server.
    EXPECT_NE(shown_value(second.out, gateway, "Conversation ID"), "X'00000000'") << gateway;
    // The rows show the partner's side of the session (LU alias NODEC, partner NODEA), so the
    // bytes sent are the display server's replies and the RUs received carry HUBWATCH's requests.
    // Each run adds to both, hence strictly greater.
    EXPECT_GT(counter(second.out, gateway, "Data bytes sent"),
              counter(first.out, gateway, "Data bytes sent")) << gateway;
    EXPECT_GT(counter(second.out, gateway, "Data RUs received"),
              counter(first.out, gateway, "Data RUs received")) << gateway;
  }
}

// Injected failures of HUBWATCH's verbs on the first adjacent node (NODEC): its failure report,
// then ENLU's block as the first one.
TEST(HubwatchE2e, ReportsInjectedVerbFailuresAndGoesOnWithTheNextNode) {
  // One network serves all the cases, so each fault has to be used up before the next case begins.
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  // fault holds the injection arguments that differ from case to case; report is the text expected
  // between the level line and the ENLU block.
  struct Case {
    std::vector<std::string> fault;
    std::string report;
  };
  // The first case passes its sense data beside a secondary code of 4, and the report gives it a
  // line of its own. The other two carry the sense data in the secondary code itself.
  const std::vector<Case> cases = {
      {{"verb=0x0100", "primary=0x0003", "secondary=4", "sense=0x08570003"},
       "ALLOCATE verb failed\n"
       "  Allocation error: no retry is possible\n"
       "  Sense data 08570003\n"
       "End of verb failure report.\n"},
      {{"verb=0x0F00", "primary=0x0003", "secondary=0x084B6031"},
       "SEND_DATA verb failed\n"
       "  Allocation error: the partner's transaction program is not available now;\n"
       "  the request may be retried later (sense data 084B6031).\n"
       "End of verb failure report.\n"},
      {{"verb=0x0B00", "primary=0x0003", "secondary=0x084B6031"},
       "RECEIVE_AND_WAIT verb failed\n"
       "  Allocation error: the partner's transaction program is not available now;\n"
       "  the request may be retried later (sense data 084B6031).\n"
       "End of verb failure report.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"inject", "--node", "NODEA"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    // count=1 spends the fault on one verb, which falls to NODEC as the first node handled, so the
    // conversation with ENLU runs undisturbed. program=HUBWATCH ties the fault to this program.
    args.insert(args.end(), {"count=1", "program=HUBWATCH"});
    // With no fault in place the run would give an ordinary report, so a refused injection ends
    // the test here.
    ASSERT_EQ(net.ctl(args).exit_code, 0) << c.fault[0];
    const RunResult run = net.run("NODEA", "HUBWATCH");
    EXPECT_EQ(run.exit_code, 0) << c.fault[0];
    EXPECT_EQ(masked(run.out), kHeader + kNewLevel + c.report + kEnluFirstBlock) << c.fault[0];
  }
}

TEST(HubwatchE2e, APartnerWithoutTheDisplayServerGetsAFailureReportAndTheNextNodeIsShown) {
  // Replacing the table with nothing takes RDSPSRVR away from NODEC alone; ENLU can still answer,
  // and its block is expected last.
  TestNetwork net(demo_with("[[nodes.NODEC.tps]]\nname = \"RDSPSRVR\"\ncommand = \"../build/bin/RDSPSRVR\"\n", ""));
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult run = net.run("NODEA", "HUBWATCH");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string out = masked(run.out);
  // rfind from position 0 can match only at the start, which makes this a prefix test. A run that
  // went wrong earlier stops here with its whole output printed.
  ASSERT_EQ(out.rfind(kHeader + kNewLevel, 0), 0u) << out;
  // ALLOCATE completes on NODEA; NODEC's refusal comes back on the receive, and the conversation
  // it ended can no longer be deallocated.
  EXPECT_EQ(out, kHeader + kNewLevel +
                     "RECEIVE_AND_WAIT verb failed\n"
                     "  Allocation error: the partner's transaction program is not available, or its name is not\n"
                     "  recognised by the partner (sense data 084C0000 or 10086021).\n"
                     "End of verb failure report.\n"
                     "DEALLOCATE verb failed\n"
                     "  Primary return code 0002\n"
                     "  Secondary return code 00000020\n"
                     "End of verb failure report.\n" + kEnluFirstBlock);
}

TEST(HubwatchE2e, TheOlderDisplayLevelGivesItsHeaderAndTheShortLayout) {
  // The edit touches the table of NODEA only: the level of the local node decides the layout, also
  // for the sessions that the partners report.
  TestNetwork net(demo_with("[nodes.NODEA]\nattach_manager = \"started\"\n",
                            "[nodes.NODEA]\nattach_manager = \"started\"\ndisplay_level = \"old\"\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult run = net.run("NODEA", "HUBWATCH");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Builds the expected block of the short layout, which ends after the session state. indent is
  // empty for the first block and two blanks for the one after it.
  auto old_block = [](const std::string& indent, const std::string& name, const std::string& lu,
                      const std::string& link, const std::string& link_hex) {
    // Either indent or pad supplies two characters, so 2, the 13 of the label text and 30 blanks
    // put the value after 45 in both blocks.
    const std::string pad = indent.empty() ? "  " : "";
    // Of the 17 characters of the gateway name "NET1." takes 5, which leaves 7 blanks after NODEC
    // and 8 after ENLU. The subtraction is unsigned, so a name longer than 12 characters would
    // wrap around to a huge count.
    return kRule + indent + "GATEWAY      " + pad + "                              NET1." + name +
           std::string(17 - 5 - name.size(), ' ') + "\n" + indent + "Local Name   " + pad +
           "                              NET1.NODEA\n" + indent + "Link Name    " + pad +
           "                              " + link + "\n\n" +
           "1>Session ID                                 X'#'\n"
           "  Conversation ID                            X'#'\n"
           "  LU alias                                   " + lu + "\n"
           "  Partner LU alias                           NODEA\n"
           "  Mode name                                  #INTER\n"
           "  Maximum send RU size                       32768\n"
           "  Maximum receive RU size                    32768\n"
           "  Send pacing window                         8\n"
           "  Receive pacing window                      8\n"
           "  Link name (hexadecimal)                    X'" + link_hex + "'\n"
           "  Destination address field (DAF)            X'00'\n"
           "  Origin address field (OAF)                 X'00'\n"
           "  OAF-DAF assignor indicator (ODAI)          B'0'\n"
           "  Session type                               LU-LU session\n"
           "  Session state                              Active\n\n\n\n";
  };
  // The hex digits are the 12-byte EBCDIC link field with its blanks as 40. masked takes 16 digits
  // at most, so all 24 are compared.
  EXPECT_EQ(masked(run.out),
            kHeader + "Local node of the older kind: short session layout, link field in hex.\n" +
                old_block("", "NODEC", "NODEC", "LINKAC", "D3C9D5D2C1C3404040404040") +
                old_block("  ", "ENLU", "ENLU", "LINKAE", "D3C9D5D2C1C5404040404040"));
}

TEST(HubwatchE2e, ANodeWithoutLinksGivesTheHeaderAlone) {
  // NODEA has an LU but no link, so there is no adjacent node to show and the report ends with the
  // level line. It holds nothing to mask.
  TestNetwork net(R"([network]
id = "NET1"

[nodes.NODEA]
attach_manager = "started"

[[nodes.NODEA.lus]]
alias = "NODEA"
name = "NODEA"
default = true
)");
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult run = net.run("NODEA", "HUBWATCH");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kHeader + kNewLevel);
}

TEST(HubwatchE2e, NoNodeRunningAndNoMessageFile) {
  // The run without a message file comes first, while the nodes are up, so its silence is due to
  // the missing file and not to a stopped node.
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  // A copy of HUBWATCH in a folder without APD.MSG, with no DPATH: nothing is written.
  const fs::path alone = fs::path(net.runtime_dir()) / "alone";
  fs::create_directories(alone);
  fs::copy_file(tavrin::test::bin_dir() + "/HUBWATCH", alone / "HUBWATCH");
  RunOptions options;
  // DPATH and the working directory both name the folder that holds only the program, so neither
  // leads to the real APD.MSG.
  options.env["DPATH"] = alone.string();
  options.directory = alone.string();
  const RunResult silent = net.run("NODEA", (alone / "HUBWATCH").string(), {}, options);
  EXPECT_EQ(silent.exit_code, 0) << silent.err;
  EXPECT_EQ(silent.out, "");

  ASSERT_TRUE(net.stop_nodes({"NODEA", "ENLU", "NODEC"}));
  const RunResult none = net.run("NODEA", "HUBWATCH");
  // run returns -1 for a node that is not started, and an exit status keeps only the low eight
  // bits, which makes it 255.
  EXPECT_EQ(none.exit_code, 255);
  // No header stands before the message, because the node is tried before the report is begun.
  EXPECT_EQ(none.out, std::string() +
                          "The local Tavrin node is not started, or APPC is not loaded.\n"
                          "Start the node (tavrinctl up) and run HUBWATCH again.\n");
}

}  // namespace

namespace {

// With a DBCS code page, a label byte that is the lead byte of a double-byte character takes the
// byte after it with it: a backslash there is the character's second byte, not an escape, and the
// text is shown as it is stored. With a single-byte code page the same backslash and n make a new
// line.
TEST(HubwatchE2e, ABackslashAfterADbcsLeadByteIsShownUnchanged) {
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  const fs::path folder = fs::path(net.runtime_dir()) / "dbcs";
  fs::create_directories(folder);
  std::string source = tavrin::test::read_file(
      fs::path(HUBWATCH_SOURCE_DIR).append("APD.txt").string());
  const std::string header = "7 I: \"HUBWATCH - sessions";
  const std::size_t at = source.find(header);
  ASSERT_NE(at, std::string::npos);
  // In APD.txt this reads \x81\\n, and the stored message holds the bytes 81 5C 6E: lead byte,
  // backslash, letter n. Code page 932 has to show these three unchanged, code page 437 the byte
  // 81 and a newline.
  source.replace(at, header.size(), "7 I: \"HUBWATCH \\x81\\\\n- sessions");
  { std::ofstream(folder / "APD.txt") << source; }
  // The stream above lives in a block of its own, so the file is flushed and closed before mkmsgf
  // reads it.
  const RunResult compiled = net.run("NODEA", tavrin::test::bin_dir() + "/mkmsgf",
                                     {(folder / "APD.txt").string(), (folder / "APD.MSG").string()});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  // The program is copied beside the edited APD.MSG, and DPATH and the working directory name this
  // folder too, so the edited messages are the ones shown.
  fs::copy_file(tavrin::test::bin_dir() + "/HUBWATCH", folder / "HUBWATCH");

  RunOptions options;
  options.directory = folder.string();
  options.env["DPATH"] = folder.string();
  // In code page 932 the byte 81 is a lead byte, in 437 a character by itself. Nothing else
  // changes between the two runs.
  options.env["ZOLVANE_CODEPAGE"] = "932";
  const RunResult dbcs = net.run("NODEA", (folder / "HUBWATCH").string(), {}, options);
  EXPECT_EQ(dbcs.exit_code, 0) << dbcs.err;
  EXPECT_EQ(dbcs.out.rfind("HUBWATCH \x81\\n- sessions of the adjacent nodes", 0), 0u) << dbcs.out;

  options.env["ZOLVANE_CODEPAGE"] = "437";
  const RunResult single = net.run("NODEA", (folder / "HUBWATCH").string(), {}, options);
  EXPECT_EQ(single.out.rfind("HUBWATCH \x81\n- sessions of the adjacent nodes", 0), 0u) << single.out;
}

}  // namespace
