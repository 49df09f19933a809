// tavrinctl's output forms: lines wrapped and tables cut to 80 columns, the node's status text
// read into fields, and the JSON writer's quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_writer.h"
#include "status_report.h"
#include "text_layout.h"

namespace tavrin::ctl {
namespace {

// Joins continuation lines back as wrap_line promises.
std::string unwrapped(const std::vector<std::string>& lines, const std::string& continuation) {
  // Needs at least one line. A break replaces one space of the text by a line end and the
  // continuation, so joining removes the continuation and puts one space back.
  std::string line = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) line += " " + lines[i].substr(continuation.size());
  return line;
}

TEST(WrapLine, FitsTheWidthAndJoinsBackToTheLine) {
  // The line with the run of spaces has 81 characters, one too many, and its spaces must all
  // survive the break.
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
    // The word of 100 characters has to be split inside, where there was no space; unwrapped would
    // put one in, so that case is checked for width only.
    if (line.find(std::string(100, 'x')) == std::string::npos) {
      EXPECT_EQ(unwrapped(lines, "    "), line);
    }
  }
  EXPECT_EQ(wrap_line("short", "    "), std::vector<std::string>{"short"});
  // Width 12: "aaa bbb ccc" takes 11 columns and " ddd" would make 15, so ddd moves to a
  // continuation line.
  EXPECT_EQ(wrap_line("aaa bbb ccc ddd", "  ", 12), (std::vector<std::string>{"aaa bbb ccc", "  ddd"}));
}

TEST(TableLines, PadsColumnsAndCutsTheWidestToFit) {
  // LINKAE makes the first column 6 wide, so "name" is followed by 2 + 2 spaces. The last column
  // is not padded, so no line ends in spaces.
  EXPECT_EQ(table_lines({{"name", "state"}, {"LINKAE", "active"}}),
            (std::vector<std::string>{"  name    state", "  LINKAE  active"}));
  EXPECT_EQ(table_lines({{"name", "state"}}), (std::vector<std::string>{"  name  state", "  (none)"}));

  // The indent, the first three columns (11, 10 and 9) and their gaps take 38 of the 80 columns.
  // That leaves 42 for the TP name of 64, of which the last 3 hold the cut marker.
  const std::string long_tp(64, 'T');
  const auto lines = table_lines({{"destination", "partner LU", "mode name", "TP name"},
                                  {"CPICSVR", "NET1.ENLU", "#INTER", long_tp}});
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_LE(line.size(), kScreenWidth) << line;
  EXPECT_EQ(lines[1].size(), kScreenWidth);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 4), std::string("T") + kCutMarker);
  EXPECT_EQ(lines[1].find("  CPICSVR      NET1.ENLU   #INTER     TTT"), 0u);
}

// The status text as a node sends it, with a session, an encrypted link, a link taken down, an
// injected fault and a line of a form the reader does not know.
constexpr const char* kNodeText =
    "node NODEA (NET1)\n"
    "processes: 2, transaction programs: 1, conversation ends: 3\n"
    "attach manager: stopped\n"
    "conversations waiting for a started program: 0\n"
    "conversations queued for a program started by hand: 4\n"
    "programs waiting for a conversation: 1\n"
    "link LINKAE to ENLU: active (encrypted), 1 sessions, 2 conversations\n"
    "  session 97002FCCA8540404 NET1.NODEA - NET1.ENLU #INTER, bound here, in use, RU 32768, "
    "pacing 8, 1 conversations, 261 bytes sent, 118 received\n"
    "link LINKAC to NODEC: inactive (deactivated; tavrinctl link start brings it back), 0 "
    "sessions, 0 conversations\n"
    "programs waiting for X.25 events: 5\n"
    "something new: 7\n"
    "service KERNEL (9): started\n"
    "service LINKAC (10): stopped\n"
    "faults: verb 0F00: primary 0003 secondary 084B6031 sense 00000000, 1 more\n"
    "call CMRCV: return code 27, 2 more (program acctchk)\n";

TEST(NodeStatusReader, ReadsEveryLineTheNodeSends) {
  const NodeStatus s = parse_node_status(kNodeText);
  EXPECT_EQ(s.node_name, "NODEA");
  EXPECT_EQ(s.network_id, "NET1");
  EXPECT_EQ(s.processes, 2);
  EXPECT_EQ(s.transaction_programs, 1);
  EXPECT_EQ(s.conversation_ends, 3);
  EXPECT_EQ(s.attach_manager, "stopped");
  // A 0 the node states must stay apart from -1, which means it said nothing.
  EXPECT_EQ(s.conversations_waiting_for_start, 0);
  EXPECT_EQ(s.conversations_queued, 4);
  EXPECT_EQ(s.programs_waiting_for_conversation, 1);
  EXPECT_EQ(s.x25_event_waiters, 5);
  ASSERT_EQ(s.links.size(), 2u);
  EXPECT_EQ(s.links[0].link_name, "LINKAE");
  EXPECT_EQ(s.links[0].partner_node, "ENLU");
  EXPECT_EQ(s.links[0].state, "active");
  // "(encrypted)" sets the flag and leaves the state as plain "active". Other words in
  // parentheses, as on LINKAC, go to state_detail, and the counts after them must still be read.
  EXPECT_TRUE(s.links[0].encrypted);
  EXPECT_EQ(s.links[0].session_count, 1);
  EXPECT_EQ(s.links[0].conversation_count, 2);
  // A session line does not name its link; it belongs to the link line above it.
  ASSERT_EQ(s.links[0].sessions.size(), 1u);
  const SessionStatus& session = s.links[0].sessions[0];
  EXPECT_EQ(session.session_id, "97002FCCA8540404");
  EXPECT_EQ(session.lu, "NET1.NODEA");
  EXPECT_EQ(session.partner_lu, "NET1.ENLU");
  EXPECT_EQ(session.mode_name, "#INTER");
  EXPECT_TRUE(session.bound_here);
  EXPECT_TRUE(session.in_use);
  EXPECT_EQ(session.ru_size, 32768);
  EXPECT_EQ(session.bytes_sent, 261);
  EXPECT_EQ(session.bytes_received, 118);
  EXPECT_EQ(s.links[1].state, "inactive");
  EXPECT_EQ(s.links[1].state_detail, "deactivated; tavrinctl link start brings it back");
  EXPECT_FALSE(s.links[1].encrypted);
  ASSERT_EQ(s.services.size(), 2u);
  EXPECT_EQ(s.services[1].name, "LINKAC");
  EXPECT_EQ(s.services[1].number, 10);
  EXPECT_EQ(s.services[1].state, "stopped");
  // Only the first fault follows "faults: " on the same line; the second has a line of its own and
  // no prefix. Both keep their colons, commas and parentheses uncut, and the second must not end
  // up in other_lines.
  EXPECT_EQ(s.faults, (std::vector<std::string>{
                          "verb 0F00: primary 0003 secondary 084B6031 sense 00000000, 1 more",
                          "call CMRCV: return code 27, 2 more (program acctchk)"}));
  // Comparing the whole list shows that each other line was recognised. The unknown line stands
  // before the service lines, so it must not end the reading either.
  EXPECT_EQ(s.other_lines, std::vector<std::string>{"something new: 7"});

  // "no faults injected" is the node's way of saying none and must not be listed as a fault. This
  // text gives no process count, so that stays at -1.
  const NodeStatus quiet = parse_node_status("node N (NET1)\nfaults: no faults injected\n");
  EXPECT_TRUE(quiet.faults.empty());
  EXPECT_EQ(quiet.processes, -1);
}

TEST(NodeStatusReader, TextKeepsTheNodesLinesWithin80Columns) {
  const std::string text = status_text(kNodeText);
  EXPECT_NE(text.find("  attach manager: stopped\n"), std::string::npos);
  EXPECT_NE(text.find("  service LINKAC (10): stopped\n"), std::string::npos);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The session line alone is longer than 80 columns, so this does exercise the wrapping.
    EXPECT_LE(end - start, kScreenWidth) << text.substr(start, end - start);
    start = end + 1;
  }
}

TEST(JsonWriter, SeparatesMembersAndEscapesEveryByte) {
  // The calls give no separators; the writer must put ", " before each member or element but the
  // first, and none between a key and its value. The empty object inside the list checks that the
  // comma after it still comes.
  JsonWriter json;
  json.begin_object()
      .field("text", std::string("a\"b\\c\n\x1b\xff"))
      .number_field("n", -5)
      .bool_field("yes", true)
      .key("none")
      .null()
      .key("list")
      .begin_array()
      .string("x")
      .begin_object()
      .end_object()
      .number(1)
      .end_array()
      .end_object();
  EXPECT_EQ(json.text(),
            "{\"text\": \"a\\\"b\\\\c\\u000a\\u001b\\u00ff\", \"n\": -5, \"yes\": true, "
            "\"none\": null, \"list\": [\"x\", {}, 1]}");
}

}  // namespace
}  // namespace tavrin::ctl
