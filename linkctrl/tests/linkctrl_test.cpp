// LINKCTRL's runs against the fake: the key, the order of the verbs and the exact output of each
// way through the main sequence and its three walks.

#include <gtest/gtest.h>

#include "display_images.h"
#include "linkctrl.h"
#include "program_output.h"
#include "tavrin/blocks/cnos.h"
#include "tavrin/blocks/deactivate_logical_link.h"
#include "tavrin/blocks/deactivate_session.h"
#include "tavrin/blocks/stop_am.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"
#include "zolvane/segments.h"

namespace linkctrl {
namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
using test::display_answer;
using test::link_section;
using test::lu_section;

const std::string kDisplayOk = "DISPLAY: 0000, 00000000\n";
const std::string kStopped = "STOP_AM: 0000, 00000000\nAttach Manager stopped.\n";
const std::string kSessionsOk =
    "DEACTIVATE_SESSION: 0000, 00000000\nAll active sessions were successfully deactivated.\n";
const std::string kLinkOk = "DEACTIVATE_LOGICAL_LINK: 0000, 00000000\nLink deactivated, type(SOFT)\n";

// The defaults describe a CNOS that succeeded; a test of a failure passes its own codes and the
// text that goes with them. Names are padded to eight columns, so LU1 is followed by five blanks,
// and must not be longer than that.
std::string cnos_line(const std::string& lu, const std::string& partner,
                      const std::string& codes = "0000, 00000000",
                      const std::string& text = "CNOS completed successfully.\n") {
  const std::string lu8 = lu + std::string(8 - lu.size(), ' ');
  const std::string partner8 = partner + std::string(8 - partner.size(), ' ');
  return "CNOS: LU=" + lu8 + " PLU=" + partner8 + "   " + codes + "\n" + text;
}

// Two LUs with three partners in all: LU1 with P1 (modes #INTER, #BATCH) and P2 (no modes),
// LU2 with P3 (mode QPCSUPP).
const std::vector<test::Lu> kTwoLus = {
    {"LU1", {{"P1", {"#INTER", "#BATCH"}}, {"P2", {}}}},
    {"LU2", {{"P3", {"QPCSUPP"}}}},
};

// The fake keeps its scripted answers and recorded calls outside the fixture. Answers are queued
// per opcode and used up in the order they were scripted; a verb with nothing scripted succeeds
// with zero codes, which is why most tests script little more than DISPLAY.
class LinkctrlTest : public testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  int run(const std::vector<std::string>& arguments = {}) {
    // The count of live segments must be the same after the run as before it, whichever way the
    // run ended. Tests that call run_linkctrl directly do not get this check.
    const std::size_t segments = zolvane::live_segment_count();
    const int code = run_linkctrl(arguments, output_.file());
    EXPECT_EQ(zolvane::live_segment_count(), segments) << "the DISPLAY buffer is released";
    return code;
  }
  std::string out() const { return output_.text(); }

  // Section 1 for the CNOS walk, section 1 for the session walk, section 5 for the link walk.
  static void script_displays(const std::vector<test::Lu>& lus,
                              const std::vector<std::string>& links) {
    // The session walk issues its own DISPLAY and does not reuse the answer of the CNOS walk, so
    // the LU section is scripted twice. The order of these three lines is the order in which the
    // run takes them.
    fake::script_verb(op::kDisplay, display_answer(1, lu_section(lus)));
    fake::script_verb(op::kDisplay, display_answer(1, lu_section(lus)));
    fake::script_verb(op::kDisplay, display_answer(5, link_section(links)));
  }

 private:
  tavrin::test::ProgramOutput output_;
};

TEST_F(LinkctrlTest, FullRunWalksLusPartnersModesAndLinksInDisplayOrder) {
  script_displays(kTwoLus, {"TOENLU", "TONODEC"});
  EXPECT_EQ(run(), 0);
  // CNOS is issued per partner and DEACTIVATE_SESSION per mode. P2 has no modes, so it gets a CNOS
  // but no session line, while P1 gets one CNOS and two session lines. That both counts come to
  // three is chance.
  EXPECT_EQ(out(), kStopped + kDisplayOk + cnos_line("LU1", "P1") + cnos_line("LU1", "P2") +
                       cnos_line("LU2", "P3") + kDisplayOk + kSessionsOk + kSessionsOk +
                       kSessionsOk + kDisplayOk + kLinkOk + kLinkOk);
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"STOP_AM", "DISPLAY", "CNOS", "CNOS", "CNOS", "DISPLAY",
                                      "DEACTIVATE_SESSION", "DEACTIVATE_SESSION",
                                      "DEACTIVATE_SESSION", "DISPLAY", "DEACTIVATE_LOGICAL_LINK",
                                      "DEACTIVATE_LOGICAL_LINK"}));

  namespace s = tavrin::deactivate_session;
  // The expected order is that of the display: LU, then partner, then mode. P2 is absent because
  // it has no mode to name.
  const std::vector<std::vector<std::string>> sessions = {
      {"LU1", "P1", "#INTER"}, {"LU1", "P1", "#BATCH"}, {"LU2", "P3", "QPCSUPP"}};
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const fake::Call* call = fake::find_call("DEACTIVATE_SESSION", i);
    EXPECT_EQ(call->field(s::kLuAlias, 8), fake::ascii(sessions[i][0], 8));
    EXPECT_EQ(call->field(s::kPartnerLuAlias, 8), fake::ascii(sessions[i][1], 8));
    // The mode name is carried in EBCDIC while the two aliases before it are ASCII, so a mode name
    // copied straight across like an alias would fail here.
    EXPECT_EQ(call->field(s::kModeName, 8), fake::ebcdic(sessions[i][2], 8));
  }
  namespace l = tavrin::deactivate_logical_link;
  EXPECT_EQ(fake::find_call("DEACTIVATE_LOGICAL_LINK", 0)->field(l::kLinkName, 12),
            test::link_name_field("TOENLU"));
  EXPECT_EQ(fake::find_call("DEACTIVATE_LOGICAL_LINK", 1)->field(l::kLinkName, 12),
            test::link_name_field("TONODEC"));
  EXPECT_EQ(fake::problems(), "");
}

// Only success and "not active" let the walks run; the other outcomes end the run after its
// message, still with exit code 0. The first and last cases share the primary code 0002 and differ
// only in the secondary, 00000508 against 00000020, so the decision has to look at both.
TEST_F(LinkctrlTest, StopAmDecidesWhetherTheWalksRun) {
  struct Case {
    const char* name;
    std::uint16_t primary;
    std::uint32_t secondary;
    std::string stop_am_out;
    bool walks;
  };
  const std::vector<Case> cases = {
      {"attach manager not active", rc::kStateCheck, rc::kAmNotActive,
       "STOP_AM: 0002, 00000508\nAttach Manager was not active.\n", true},
      {"invalid key", rc::kBadKey, 0,
       "STOP_AM: F020, 00000000\nThe Key supplied on the command line was invalid.\n", false},
      {"service not started", rc::kNotLoaded, 0,
       "STOP_AM: F004, 00000000\nAPPC is not started, or the Tavrin is not active.\n", false},
      {"unexpected", rc::kStateCheck, 0x20,
       "STOP_AM: 0002, 00000020\nThe preceding return code was unexpected.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    // Each case gets its own output, so that its text is compared without that of the cases before
    // it.
    tavrin::test::ProgramOutput output;
    fake::script_verb(op::kStopAm, fake::VerbAnswer().codes(c.primary, c.secondary));
    if (c.walks) script_displays({{"LU1", {{"P1", {"#INTER"}}}}}, {"TOENLU"});
    EXPECT_EQ(run_linkctrl({}, output.file()), 0);
    const std::string walks = kDisplayOk + cnos_line("LU1", "P1") + kDisplayOk + kSessionsOk +
                              kDisplayOk + kLinkOk;
    EXPECT_EQ(output.text(), c.stop_am_out + (c.walks ? walks : ""));
    // Seven calls are STOP_AM, three DISPLAYs, and one each of CNOS, DEACTIVATE_SESSION and
    // DEACTIVATE_LOGICAL_LINK, for one LU with one partner, one mode and one link. A run that
    // stops early issues STOP_AM alone.
    EXPECT_EQ(fake::calls().size(), c.walks ? 7u : 1u);
    EXPECT_EQ(fake::problems(), "");
  }
}

// One CNOS rejected by its partner still lets the other two run, but no session or link is
// deactivated.
TEST_F(LinkctrlTest, AFailedCnosStopsTheLaterWalksAfterEveryPair) {
  fake::script_verb(op::kDisplay, display_answer(1, lu_section(kTwoLus)));
  // The plain first answer succeeds and is there only to move the rejection to the second CNOS,
  // the one for LU1 and P2.
  fake::script_verb(op::kCnos, fake::VerbAnswer());
  fake::script_verb(op::kCnos, fake::VerbAnswer().codes(rc::kCnosRejected));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out(), kStopped + kDisplayOk + cnos_line("LU1", "P1") +
                       cnos_line("LU1", "P2", "0018, 00000000", "CNOS rejected by partner.\n") +
                       cnos_line("LU2", "P3"));
  // The CNOS for LU2 and P3 follows the rejected one, but there is no second DISPLAY: the failure
  // is acted on once the walk is over.
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"STOP_AM", "DISPLAY", "CNOS", "CNOS", "CNOS"}));
  EXPECT_EQ(fake::problems(), "");
}

// Failed sessions and links are shown and the walks go on.
TEST_F(LinkctrlTest, SessionAndLinkOutcomesDoNotStopTheirWalks) {
  fake::script_verb(op::kDisplay, display_answer(1, lu_section(kTwoLus)));
  fake::script_verb(op::kDisplay, display_answer(1, lu_section(kTwoLus)));
  // Only the first of the three sessions is given a failure; the other two have no scripted answer
  // and succeed, which shows that the walk went on.
  fake::script_verb(op::kDeactivateSession,
                    fake::VerbAnswer().codes(rc::kParameterCheck, rc::kBadModeName));
  fake::script_verb(op::kDisplay, display_answer(5, link_section({"TOENLU", "TONODEC"})));
  fake::script_verb(op::kDeactivateLogicalLink,
                    fake::VerbAnswer().codes(rc::kParameterCheck, rc::kLinkAlreadyDeactivated));
  // The same code F020 has a message of its own after STOP_AM, but in the link walk it is reported
  // as unexpected.
  fake::script_verb(op::kDeactivateLogicalLink, fake::VerbAnswer().codes(rc::kBadKey));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out(), kStopped + kDisplayOk + cnos_line("LU1", "P1") + cnos_line("LU1", "P2") +
                       cnos_line("LU2", "P3") + kDisplayOk +
                       "DEACTIVATE_SESSION: 0001, 00000157\n"
                       "LU alias, partner LU alias, or mode name was invalid.\n" +
                       kSessionsOk + kSessionsOk + kDisplayOk +
                       "DEACTIVATE_LOGICAL_LINK: 0001, 0000050F\nLink was already deactivated.\n"
                       "DEACTIVATE_LOGICAL_LINK: F020, 00000000\n"
                       "The preceding return code was unexpected.\n");
  EXPECT_EQ(fake::problems(), "");
}

// A section that is absent and one that has no entries are told apart: the first gives a "found
// no" line, the second gives nothing. Unlike a failed CNOS, a failed DISPLAY does not stop the
// later walks, so all three are tried in every case. In the last case LU1 has no partner and
// causes no verb, while P3 without modes gets a CNOS but no session.
TEST_F(LinkctrlTest, MissingOrEmptySectionsIssueNothing) {
  const std::string unexpected = "The preceding return code was unexpected.\n";
  struct Case {
    const char* name;
    std::vector<fake::VerbAnswer> displays;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no sections returned",
       {fake::VerbAnswer(), fake::VerbAnswer(), fake::VerbAnswer()},
       kStopped + kDisplayOk + "DISPLAY found no LUs.\n" + kDisplayOk +
           "DISPLAY found no LUs.\n" + kDisplayOk + "DISPLAY found no active links.\n"},
      {"DISPLAY failing",
       {fake::VerbAnswer().codes(rc::kNotLoaded), fake::VerbAnswer().codes(rc::kNotLoaded),
        fake::VerbAnswer().codes(rc::kNotLoaded)},
       kStopped + "DISPLAY: F004, 00000000\n" + unexpected + "DISPLAY found no LUs.\n" +
           "DISPLAY: F004, 00000000\n" + unexpected + "DISPLAY found no LUs.\n" +
           "DISPLAY: F004, 00000000\n" + unexpected + "DISPLAY found no active links.\n"},
      {"sections with zero entries",
       {display_answer(1, lu_section({})), display_answer(1, lu_section({})),
        display_answer(5, link_section({}))},
       kStopped + kDisplayOk + kDisplayOk + kDisplayOk},
      {"an LU without partners and a partner without modes",
       {display_answer(1, lu_section({{"LU1", {}}, {"LU2", {{"P3", {}}}}})),
        display_answer(1, lu_section({{"LU1", {}}, {"LU2", {{"P3", {}}}}})),
        display_answer(5, link_section({}))},
       kStopped + kDisplayOk + cnos_line("LU2", "P3") + kDisplayOk + kDisplayOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    tavrin::test::ProgramOutput output;
    // The answers are queued in the order of the walks: CNOS, session, link.
    for (const fake::VerbAnswer& answer : c.displays) fake::script_verb(op::kDisplay, answer);
    EXPECT_EQ(run_linkctrl({}, output.file()), 0);
    EXPECT_EQ(output.text(), c.out);
    EXPECT_EQ(fake::problems(), "");
  }
}

// DISPLAY data that leads outside the buffer: what lies inside is used, the rest is not read.
TEST_F(LinkctrlTest, WalksStopWhereTheDisplayDataLeadsOutsideTheBuffer) {
  // LU1's length points far past the buffer: LU2 is never reached.
  fake::Bytes long_first = lu_section(kTwoLus);
  // The first word of an LU entry is its length, which leads to the next entry. LU1's own partners
  // are still within the buffer, so P1 and P2 get their CNOS before the walk ends.
  test::put32(long_first, test::kFirstEntry, 0xFFFFFF00u);
  // LU1's partner offset points past the buffer: LU1 gives no pair, LU2 still does.
  fake::Bytes lost_partners = lu_section(kTwoLus);
  // The word at offset 4 of the entry leads to its partners. The length is left intact, so the
  // walk can step over LU1 and reach LU2.
  test::put32(lost_partners, test::kFirstEntry + 4, 0x00FFFFFFu);
  // The link section at the end of the buffer: its second entry would cross the end.
  const fake::Bytes links = link_section({"TOENLU", "TONODEC"});
  // The section is placed so late that its header, the first entry and only 15 bytes of the second
  // fit before the end of the buffer. The 73 bytes dropped from the section below go with these
  // 15, so the two numbers have to change together.
  const std::size_t links_at =
      kDisplayBufferSize - (test::kFirstEntry + test::kLinkLength + 15);

  fake::script_verb(op::kDisplay, display_answer(1, long_first));
  fake::script_verb(op::kDisplay, display_answer(1, lost_partners));
  fake::script_verb(op::kDisplay, display_answer(5, fake::Bytes(links.begin(),
                                                                links.end() - 73), links_at));
  EXPECT_EQ(run(), 0);
  // Each damaged answer leaves something to do: two CNOS from the first, one session from the
  // second and one link from the third. None of the damage is reported as an error.
  EXPECT_EQ(out(), kStopped + kDisplayOk + cnos_line("LU1", "P1") + cnos_line("LU1", "P2") +
                       kDisplayOk + kSessionsOk + kDisplayOk + kLinkOk);
  // The first session deactivated is already LU2's, so LU1 was passed over and not tried with
  // wrong names.
  const fake::Call* session = fake::find_call("DEACTIVATE_SESSION");
  EXPECT_EQ(session->field(tavrin::deactivate_session::kLuAlias, 8), fake::ascii("LU2", 8));
  EXPECT_EQ(fake::problems(), "");
}

// The key has exactly eight bytes: letters are raised to upper case, a short key is filled with
// blanks and a long one is cut. So "secret" gains two blanks, and "abcdefghij" loses its last two
// letters. Arguments after the first are ignored, and a byte outside ASCII such as E4 passes
// through unchanged.
TEST(BuildKeyTest, KeyFromTheFirstArgument) {
  struct Case {
    std::vector<std::string> arguments;
    fake::Bytes key;
  };
  const std::vector<Case> cases = {
      {{}, fake::Bytes(8, 0)},
      {{"secret"}, fake::ascii("SECRET  ")},
      {{"MiXed-9z"}, fake::ascii("MIXED-9Z")},
      {{"abcdefghij"}, fake::ascii("ABCDEFGH")},
      {{"k", "ignored"}, fake::ascii("K       ")},
      {{""}, fake::ascii("        ")},
      {{"\xe4x"}, fake::Bytes{0xE4, 'X', ' ', ' ', ' ', ' ', ' ', ' '}},
  };
  for (const Case& c : cases) {
    const ManagementKey key = build_key(c.arguments);
    EXPECT_EQ(fake::Bytes(key.begin(), key.end()), c.key);
  }
}

// A first argument beginning with "--" is an option, not a key: the usage, and no verb.
TEST_F(LinkctrlTest, AnOptionShowsTheUsageAndIssuesNothing) {
  // The bare "--" counts as an option as well, since the two dashes alone decide. The further
  // argument "more" makes no difference.
  for (const std::string option : {"--help", "--version", "--"}) {
    SCOPED_TRACE(option);
    fake::reset();
    tavrin::test::ProgramOutput output;
    EXPECT_EQ(run_linkctrl({option, "more"}, output.file()), 0);
    EXPECT_EQ(output.text(), kUsage);
    EXPECT_TRUE(fake::calls().empty());
  }
  script_displays({{"LU1", {{"P1", {"#INTER"}}}}}, {});
  EXPECT_EQ(run({"-k"}), 0);  // one dash: a key
  // The first call is STOP_AM, so its key field shows how the argument was taken.
  EXPECT_EQ(fake::calls().front().field(tavrin::stop_am::kKey, 8), fake::ascii("-K      "));
}

TEST_F(LinkctrlTest, EveryVerbCarriesTheKey) {
  script_displays({{"LU1", {{"P1", {"#INTER"}}}}}, {"TOENLU"});
  EXPECT_EQ(run({"lower", "second"}), 0);
  ASSERT_EQ(fake::calls().size(), 7u);
  // The key is read at STOP_AM's offset in every block, so this test relies on the CNOS and
  // deactivation blocks having their key field at the same place. DISPLAY is left out of the
  // comparison.
  for (const fake::Call& call : fake::calls()) {
    if (call.name == "DISPLAY") continue;
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.field(tavrin::stop_am::kKey, 8), fake::ascii("LOWER   "));
  }
  EXPECT_EQ(fake::problems(), "");
}

// The first release succeeds silently. The second is given the same buffer, now gone, and so
// brings out the message with the code. The program is set up by hand because the release has to
// be called twice on the same buffer.
TEST_F(LinkctrlTest, AFailedReleaseIsShownWithItsCode) {
  tavrin::test::ProgramOutput output;
  Linkctrl program;
  program.out = output.file();
  ASSERT_FALSE(common::allocate_shared_buffer(kDisplayBufferSize, program.display_buffer));
  release_display_buffer(program);
  EXPECT_EQ(output.text(), "");
  release_display_buffer(program);
  EXPECT_EQ(output.text(), "Error releasing DISPLAY buffer.\nZolvane return code = 5\n");
}

}  // namespace
}  // namespace linkctrl
