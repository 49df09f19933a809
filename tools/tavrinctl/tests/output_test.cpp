// tavrinctl's output forms: lines wrapped and tables cut to a width, the node's status shown
// from its typed reply, and the JSON text of any byte string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_fields.h"
#include "status_report.h"
#include "text_layout.h"

namespace tavrin::ctl {
namespace {

// Joins continuation lines back as wrap_line promises.
std::string unwrapped(const std::vector<std::string>& lines, const std::string& continuation) {
  // There must be at least one line, as front() has no meaning on an empty vector.
  std::string line = lines.front();
  // A break takes the place of one space, and the next piece starts with the continuation.
  // Dropping that prefix and adding one space undoes it: "aaa bbb ccc" and "  ddd" give "aaa bbb
  // ccc ddd".
  for (std::size_t i = 1; i < lines.size(); ++i) line += " " + lines[i].substr(continuation.size());
  return line;
}

TEST(WrapLine, FitsTheWidthAndJoinsBackToTheLine) {
  const std::vector<std::string> cases = {
      "short",
      "2026-12-21 14:06:39  DOCVAULT  APC0004E: Zolvane return code logged by CPI-C Sample Server =  110.",
      std::string(100, 'x') + " tail",  // a word longer than a line
      "a" + std::string(79, ' ') + "b",  // a run of spaces at the break
      "  session 97002FCCA8540404 NET1.NODEA - NET1.ENLU #INTER, bound here, free, RU 32768, "
      "pacing 8, 1 conversations, 261 bytes sent, 118 received",
  };
  for (const auto& line : cases) {
    const auto lines = wrap_line(line, "    ");
    for (const auto& piece : lines) EXPECT_LE(piece.size(), kScreenWidth) << line;
    // The word of 100 letters is checked for width only: it has to be split inside, where joining
    // with a space would add one the line never had.
    if (line.find(std::string(100, 'x')) == std::string::npos) {
      EXPECT_EQ(unwrapped(lines, "    "), line);
    }
  }
  EXPECT_EQ(wrap_line("short", "    "), std::vector<std::string>{"short"});
  // With a width of 12, "aaa bbb ccc" takes 11 columns and " ddd" would make it 15, so the last
  // word moves to a line of its own.
  EXPECT_EQ(wrap_line("aaa bbb ccc ddd", "  ", 12), (std::vector<std::string>{"aaa bbb ccc", "  ddd"}));
}

TEST(TableLines, PadsColumnsAndCutsTheWidestToFit) {
  // Each column is as wide as its longest cell, with two spaces before it: "name" is padded to the
  // six letters of LINKAE. The last column gets no padding, so lines have no trailing spaces.
  EXPECT_EQ(table_lines({{"name", "state"}, {"LINKAE", "active"}}),
            (std::vector<std::string>{"  name    state", "  LINKAE  active"}));
  // A table with only its heading says so with a (none) row.
  EXPECT_EQ(table_lines({{"name", "state"}}), (std::vector<std::string>{"  name  state", "  (none)"}));

  // The first three columns need 11, 10 and 9 characters, which with the gaps puts the TP name at
  // column 38. Its 64 letters would make the row 102 wide, so this column is the one cut.
  const std::string long_tp(64, 'T');
  const auto lines = table_lines({{"destination", "partner LU", "mode name", "TP name"},
                                  {"CPICSVR", "NET1.ENLU", "#INTER", long_tp}});
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_LE(line.size(), kScreenWidth) << line;
  // The cut row uses the full width, no less.
  EXPECT_EQ(lines[1].size(), kScreenWidth);
  // The last four characters are one letter and the marker, so this holds only while kCutMarker is
  // three bytes long.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 4), std::string("T") + kCutMarker);
  EXPECT_EQ(lines[1].find("  CPICSVR      NET1.ENLU   #INTER     TTT"), 0u);
}

// A node's status as it sends it, with a session, an encrypted link, a link taken down, an X.25
// adapter and an injected fault.
wire::StatusReply sample_status() {
  // Fields not set here keep their defaults, and the tests rely on that: conversations waiting for
  // a started program show as 0, and the links' "since" becomes null in the JSON.
  wire::StatusReply s;
  s.node_name = "NODEA";
  s.network_id = "NET1";
  s.processes = 2;
  s.transaction_programs = 1;
  s.conversation_ends = 3;
  s.attach_manager = "stopped";
  s.conversations_queued = 4;
  s.programs_waiting_for_conversation = 1;
  s.x25_event_waiters = 5;
  wire::LinkInfo ae;
  ae.link_name = "LINKAE";
  ae.adjacent_node_name = "NET1.ENLU";
  ae.state = "active";
  ae.encrypted = true;
  ae.session_count = 1;
  ae.conversation_count = 2;
  // The values go in by position, so a change in the order of the session's fields has to be
  // followed here. The last three are the conversations, bytes sent and bytes received of the
  // session line.
  ae.sessions.push_back({"97002FCCA8540404", "NET1.NODEA", "NET1.ENLU", "#INTER", true, true, 9,
                         32768, 32768, 8, 8, 1, 261, 118});
  wire::LinkInfo ac;
  ac.link_name = "LINKAC";
  ac.adjacent_node_name = "NET1.NODEC";
  ac.state = "inactive";
  ac.state_detail = "deactivated; tavrinctl link start brings it back";
  s.links = {ae, ac};
  s.services = {{"KERNEL", 9, "started"}, {"LINKAC", 10, "stopped"}};
  // Both kinds of fault share one struct, and each leaves the other's fields zero or empty: the
  // verb fault has codes and no call name, the call fault has return code 27 and a program.
  s.faults = {{"verb", 0x0F00, "", 3, 0x084B6031, 0, 0, 1, ""},
              {"call", 0, "CMRCV", 0, 0, 0, 27, 2, "acctchk"}};
  return s;
}

// The lines are compared whole and in order, before any indenting or wrapping. The link lines give
// the adjacent node without its network, NET1.ENLU as ENLU, while the session line keeps full
// names. Only the first fault carries the "faults:" label.
TEST(StatusReport, ShowsTheNodesFactsInItsWords) {
  EXPECT_EQ(status_lines(sample_status()),
            (std::vector<std::string>{
                "node NODEA (NET1)",
                "processes: 2, transaction programs: 1, conversation ends: 3",
                "attach manager: stopped",
                "conversations waiting for a started program: 0",
                "conversations queued for a program started by hand: 4",
                "programs waiting for a conversation: 1",
                "link LINKAE to ENLU: active (encrypted), 1 sessions, 2 conversations",
                "  session 97002FCCA8540404 NET1.NODEA - NET1.ENLU #INTER, bound here, in use, RU "
                "32768, pacing 8, 1 conversations, 261 bytes sent, 118 received",
                "link LINKAC to NODEC: inactive (deactivated; tavrinctl link start brings it back), "
                "0 sessions, 0 conversations",
                "programs waiting for X.25 events: 5",
                "service KERNEL (9): started",
                "service LINKAC (10): stopped",
                "faults: verb 0F00: primary 0003 secondary 084B6031 sense 00000000, 1 more",
                "call CMRCV: return code 27, 2 more (program acctchk)",
            }));
  // A reply with nothing but names still ends in a faults line, which is why back() finds it.
  wire::StatusReply quiet;
  quiet.node_name = "N";
  quiet.network_id = "NET1";
  EXPECT_EQ(status_lines(quiet).back(), "faults: no faults injected");
  // A node without an X.25 adapter has no such line.
  for (const auto& line : status_lines(quiet)) EXPECT_EQ(line.find("X.25"), std::string::npos);
}

TEST(StatusReport, TextWrapsToTheWidthGivenAndNotAtAllWithout) {
  const std::string text = status_text(sample_status(), kScreenWidth);
  // status_text puts two spaces before the lines that status_lines gives.
  EXPECT_NE(text.find("  attach manager: stopped\n"), std::string::npos);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, kScreenWidth) << text.substr(start, end - start);
    start = end + 1;
  }
  // This line is 112 characters long with its indent, so finding it in one piece shows that
  // kNoWidth turns wrapping off.
  const std::string piped = status_text(sample_status(), kNoWidth);
  EXPECT_NE(piped.find("  link LINKAC to NODEC: inactive (deactivated; tavrinctl link start brings "
                       "it back), 0 sessions, 0 conversations\n"),
            std::string::npos);
}

TEST(StatusReport, JsonHasEveryKeyAlsoForANodeThatDidNotAnswer) {
  const Json running = status_json(sample_status());
  const Json absent = status_json_absent();
  // Equal sizes, together with each key of one being found in the other, make the two key sets the
  // same.
  ASSERT_EQ(running.size(), absent.size());
  for (const auto& [key, value] : running.items()) {
    // This has to stop the test on a missing key, because operator[] on a const Json must not be
    // given a key it does not have.
    ASSERT_TRUE(absent.contains(key)) << key;
    // Lists are empty and everything else is null, so a script can loop over the links or faults
    // of a node that did not answer without testing for null first.
    EXPECT_TRUE(value.is_array() ? absent[key] == Json::array() : absent[key].is_null()) << key;
  }
  EXPECT_EQ(running["links"][0]["adjacent_node_name"], "NET1.ENLU");
  EXPECT_EQ(running["links"][0]["sessions"][0]["fq_partner_lu_name"], "NET1.ENLU");
  EXPECT_TRUE(running["links"][0]["since"].is_null());
  EXPECT_EQ(running["faults"][1]["call_name"], "CMRCV");
}

TEST(JsonText, EscapesEveryByteOutsidePrintableAscii) {
  // The length of 8 counts the bytes after C++ escapes. The last one, 0xFF, is not valid UTF-8,
  // which dump would refuse by default, so json_text first turns it into the character U+00FF.
  const Json json = {{"text", json_text(std::string("a\"b\\c\n\x1b\xff", 8))}};
  // The true asks dump for ASCII only, which writes U+00FF as an escape; the -1 keeps the text on
  // one line.
  EXPECT_EQ(json.dump(-1, ' ', true), "{\"text\":\"a\\\"b\\\\c\\n\\u001b\\u00ff\"}");
}

}  // namespace
}  // namespace tavrin::ctl
