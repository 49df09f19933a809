// HUBWATCH's whole run against the scripted fake: the local DISPLAY, one conversation per
// adjacent node with its section requests, the report byte for byte, and the exit statuses.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"

namespace hubwatch_test {
namespace {

namespace op = tavrin::op;
namespace dp = tavrin::display;

// The local node's section: two EBCDIC names of 8 bytes, the network at offset 2 and the node at
// offset 10. The bytes around them stay zero.
Bytes node_section(const std::string& network, const std::string& node) {
  Bytes section(20, 0);
  put(section, 2, fake::ebcdic(network, 8));
  put(section, 10, fake::ebcdic(node, 8));
  return section;
}

// The 10 bytes that come before the reply data. Both return codes are big-endian, but the section
// offset goes in low byte first through put32: codes 0x0001 and 0x1B5 with offset 5000 give 00 01,
// 00 00 01 B5, 88 13 00 00.
Bytes reply_header(std::uint16_t primary, std::uint32_t secondary, std::uint32_t offset) {
  Bytes header(10, 0);
  tavrin::put_be16(header.data(), primary);
  tavrin::put_be32(header.data() + 2, secondary);
  put32(header, 6, offset);
  return header;
}

// Scripts what the local node answers before the first conversation, in the order HUBWATCH asks:
// the second display verb, DISPLAY for the node's names, DISPLAY for the links, and TP_STARTED.
// The two DISPLAY answers share one opcode and are used up in the order scripted.
void script_local_display(const std::vector<Bytes>& links) {
  fake::script_verb(fake::Entry::kAppc, op::kSecondDisplay,
                    fake::VerbAnswer().data(Bytes(8, 0)).pointer_into_data(
                        dp::section_pointer(tavrin::second_display::kInitialSectionLengthValue, 0), 0));
  // The pointers follow an initial section of 52 bytes, the newer layout; the older node's test
  // uses 44. The second argument picks the section, 0 for the node and 5 for the links.
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(node_section("NET1", "NODEA"))
                        .pointer_into_data(dp::section_pointer(52, 0), 0));
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(section_of(links))
                        .pointer_into_data(dp::section_pointer(52, 5), 0));
  fake::script_verb(op::kTpStarted,
                    fake::VerbAnswer().field(tavrin::tp_started::kTpId, fake::ascii("TPID0001")));
}

// One remote section: the reply header, then the reply data with the right to send.
void script_reply(const Bytes& data, std::uint32_t offset = 0) {
  // The header has to arrive as a complete record without the right to send, because HUBWATCH
  // gives the section up otherwise. offset is where the section begins within the data of the
  // second record.
  fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().data(reply_header(0, 0, offset))
                                             .what_received(tavrin::wr::kDataComplete));
  // The right to send comes with the data, so that HUBWATCH can go on to the next request or to
  // DEALLOCATE.
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(data).what_received(tavrin::wr::kSend |
                                                                tavrin::wr::kDataComplete));
}

// Runs the program inside the test process with a fresh state each time, so nothing carries over
// from one run to the next. The return value is standard output; standard error is handed back
// only when err is given.
std::string run_program(int* status, std::string* err = nullptr) {
  auto program = std::make_unique<hubwatch::Hubwatch>();
  const auto output = tavrin::test::capture_output([&] { *status = hubwatch::run(*program); });
  if (err != nullptr) *err = output.err;
  return output.out;
}

const char kHeader[] =
    "HUBWATCH - sessions of the adjacent nodes on their links to this node\n"
    "Each gateway block shows one adjacent node, as its display server\n"
    "RDSPSRVR reports it, and the sessions on its link back to this node.\n"
    "Local node with the second display verb: full session layout.\n";

TEST(Run, ShowsTheSessionsOnTheLinkBackAndReportsAFailedAllocate) {
  fake::reset();
  // The links are handled from the last to the first, so the answers below have to be scripted for
  // NODEC before ENLU.
  script_local_display({link_entry("LINKENLU", "NET1.ENLU"), link_entry("LINKNODC", "NET1.NODEC")});
  // NET1.NODEC first (the reverse order of the links): two of its three sessions use the link.
  fake::script_verb(op::kAllocate, fake::VerbAnswer().host32(tavrin::allocate::kConvId, 7));
  // The partner's links come first: the entry whose adjacent node is NET1.NODEA supplies LINKBACK,
  // the link name by which the sessions of the next reply are chosen.
  script_reply(section_of({link_entry("LINKX", "NET1.OTHER"), link_entry("LINKBACK", "NET1.NODEA")}));
  // The second entry is on another link and is left out. Entries keep their place among all three,
  // so the ones shown are numbered 1 and 3.
  script_reply(section_of({session_entry("LINKBACK", 1), session_entry("LINKX", 2),
                           session_entry("LINKBACK", 3)}));
  fake::script_verb(op::kDeallocate, fake::VerbAnswer());
  // NET1.ENLU refuses the conversation.
  fake::script_verb(op::kAllocate,
                    fake::VerbAnswer().codes(tavrin::rc::kAllocationError, 4)
                        .be32(tavrin::allocate::kSenseData, 0x084C0000));

  // 99 is no status that run is expected to give, so the 0 checked below has to come from the run
  // itself.
  int status = 99;
  const std::string out = run_program(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake::problems(), "");
  EXPECT_EQ(out, tavrin::test::file_text(SAMPLE_REPORT_PATH));
  // A name with its network goes into the 17-byte EBCDIC field for qualified names. That call 0
  // holds NODEC also confirms the reverse order.
  EXPECT_EQ(fake::find_call("ALLOCATE", 0)->field(tavrin::allocate::kFqPartnerLuName, 17),
            fake::ebcdic("NET1.NODEC", 17));
  EXPECT_EQ(fake::find_call("DEALLOCATE", 1), nullptr);  // none after the refused ALLOCATE
}

// The run of one gateway whose conversation the case scripts after ALLOCATE.
struct GatewayCase {
  const char* name;
  // Called after the local display and ALLOCATE are scripted, so it adds only the answers from the
  // first receive on.
  std::function<void()> script;
  std::string report;  // what follows the header
  // The verbs expected after ALLOCATE, in order, with CONVERT left out.
  std::vector<std::string> calls_after_allocate;
  std::string error;  // the line on standard error, after "HUBWATCH: no gateway block for ENLU: "
};

TEST(Run, GivesTheSectionUpWhenTheRecordsDoNotArriveAsRequiredAndSaysWhy) {
  // The 8-byte section header and one link entry of 88 bytes make the 96 bytes that the offset
  // case names in its message.
  const Bytes partner_links = section_of({link_entry("LINKBACK", "NET1.NODEA")});
  // The verbs of a conversation given up at the link section: one request, two receives for header
  // and data, then DEALLOCATE. two_replies adds the session section's request, which is sent only
  // after the links were accepted.
  const std::vector<std::string> one_reply = {"SEND_DATA", "RECEIVE_AND_WAIT", "RECEIVE_AND_WAIT",
                                              "DEALLOCATE"};
  const std::vector<std::string> two_replies = {"SEND_DATA", "RECEIVE_AND_WAIT", "RECEIVE_AND_WAIT",
                                                "SEND_DATA", "RECEIVE_AND_WAIT", "RECEIVE_AND_WAIT",
                                                "DEALLOCATE"};
  const GatewayCase cases[] = {
      {"header with the right to send: no second receive", [] {
         // Both flags together are the X'0102' of the message. Since the right to send has already
         // come, HUBWATCH must not wait for a second record.
         fake::script_verb(op::kReceiveAndWait,
                           fake::VerbAnswer().data(reply_header(0, 0, 0))
                               .what_received(tavrin::wr::kSend | tavrin::wr::kDataComplete));
       }, "", {"SEND_DATA", "RECEIVE_AND_WAIT", "DEALLOCATE"},
       "section 5: the reply header came with what_received X'0102', not as a record alone"},
      {"a reply header of the wrong length", [] {
         fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().data(Bytes(4, 0))
                                                    .what_received(tavrin::wr::kDataComplete));
       }, "", {"SEND_DATA", "RECEIVE_AND_WAIT", "DEALLOCATE"},
       "section 5: a reply header of 4 bytes, not 10"},
      {"reply data without the right to send", [partner_links] {
         fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().data(reply_header(0, 0, 0))
                                                    .what_received(tavrin::wr::kDataComplete));
         // The data itself is good; only the missing send flag makes HUBWATCH give the section up.
         fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer().data(partner_links)
                                                    .what_received(tavrin::wr::kDataComplete));
       }, "", one_reply,
       "section 5: the reply data came with what_received X'0002', not as a record with the "
       "right to send"},
      {"a receive failure is reported, then DEALLOCATE", [] {
         // A failed verb is explained in the report, so standard error has to stay empty here; the
         // other cases are the reverse.
         fake::script_verb(op::kReceiveAndWait,
                           fake::VerbAnswer().codes(tavrin::rc::kAllocationError, 0x084B6031));
       },
       "RECEIVE_AND_WAIT verb failed\n  Allocation error: the partner's transaction program is "
       "not available now;\n  the request may be retried later (sense data 084B6031).\n"
       "End of verb failure report.\n",
       {"SEND_DATA", "RECEIVE_AND_WAIT", "DEALLOCATE"}, ""},
      {"a section offset outside the reply data", [partner_links] { script_reply(partner_links, 5000); },
       "", one_reply, "section 5: section offset 5000 lies outside the 96 bytes of reply data"},
      {"an entry count past the reply data", [partner_links] {
         // The count sits at offset 4 of the section header. With 3 in it, a second entry would
         // begin at 8 + 88 = 96, just past the end of the data.
         Bytes links = partner_links;
         put16(links, 4, 3);
         script_reply(links);
       }, "", one_reply, "section 5: its entries lead outside the reply data or are cut short"},
      {"the server's DISPLAY refused the section", [partner_links] {
         // The header carries the failure, yet the data record is still received before
         // DEALLOCATE, as one_reply requires.
         fake::script_verb(op::kReceiveAndWait,
                           fake::VerbAnswer().data(reply_header(0x0001, 0x1B5, 0))
                               .what_received(tavrin::wr::kDataComplete));
         fake::script_verb(op::kReceiveAndWait,
                           fake::VerbAnswer().data(partner_links).what_received(
                               tavrin::wr::kSend | tavrin::wr::kDataComplete));
       }, "", one_reply,
       "section 5: the display server's DISPLAY answered X'0001' X'000001B5'"},
      {"a partner link section without the local node", [] {
         // The section is well formed, but none of its entries names NET1.NODEA, so there is no
         // link name to choose sessions by and section 4 is not requested.
         script_reply(section_of({link_entry("LINKX", "NET1.OTHER")}));
       }, "", one_reply, "its links name no link to this node"},
      {"a session entry cut short", [partner_links] {
         script_reply(partner_links);
         Bytes sessions = section_of({session_entry("LINKBACK", 1)});
         // Header and entry make 8 + 184 = 192 bytes; 132 remain, so the entry still states a
         // length of 184 but has only 124 bytes.
         sessions.resize(sessions.size() - 60);
         script_reply(sessions);
       }, "", two_replies, "section 4: its entries lead outside the reply data or are cut short"},
  };
  for (const GatewayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the answers and calls of the case before, which would otherwise mix with this one's.
    fake::reset();
    script_local_display({link_entry("LINKENLU", "ENLU")});
    fake::script_verb(op::kAllocate, fake::VerbAnswer());
    c.script();
    int status = 99;
    std::string err;
    const std::string out = run_program(&status, &err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, kHeader + c.report);
    // The comparison is exact, so a case without an error text also proves that nothing was
    // written to standard error.
    EXPECT_EQ(err, c.error.empty() ? "" : "HUBWATCH: no gateway block for ENLU: " + c.error + "\n");
    std::vector<std::string> names;
    bool after = false;
    for (const std::string& name : fake::call_names()) {
      // CONVERT is the translation of names between character sets, not a step of the
      // conversation, so it is kept out of the sequence.
      if (after && name != "CONVERT") names.push_back(name);
      // Set after the push, so ALLOCATE itself is not listed and the names begin with the verb
      // behind it.
      after = after || name == "ALLOCATE";
    }
    EXPECT_EQ(names, c.calls_after_allocate);
    // ENLU comes without a network name, so it goes as an ASCII alias into the 8-byte field
    // instead of the qualified name.
    EXPECT_EQ(fake::find_call("ALLOCATE")->field(tavrin::allocate::kPartnerLuAlias, 8),
              fake::ascii("ENLU", 8));
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST(Run, EndsWith255AfterMessage2WhenTheNodeIsNotStarted) {
  fake::reset();
  // The very first verb fails. The run has to end with message 2 and neither start the report nor
  // issue another verb.
  fake::script_verb(op::kSecondDisplay, fake::VerbAnswer().codes(tavrin::rc::kNotLoaded));
  int status = 0;
  const std::string out = run_program(&status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "The local Tavrin node is not started, or APPC is not loaded.\n"
                 "Start the node (tavrinctl up) and run HUBWATCH again.\n");
  EXPECT_EQ(fake::call_names(), std::vector<std::string>{"SECOND_DISPLAY"});
}

TEST(Run, AnOlderNodeStepsDownOnceAndAShortLinkSectionEndsTheRun) {
  fake::reset();
  fake::script_verb(op::kSecondDisplay, fake::VerbAnswer().codes(tavrin::rc::kNotSupported));
  // The first DISPLAY is refused for asking too many sections; HUBWATCH then repeats it in the
  // older form, and the answers that follow use the 44-byte initial section.
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().codes(tavrin::rc::kParameterCheck, tavrin::rc::kTooManySections));
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(node_section("", "NODEA"))
                        .pointer_into_data(dp::section_pointer(44, 0), 0));
  // A section header with a count of 0 and no entries: there is no adjacent node to visit.
  fake::script_verb(fake::Entry::kAcsmgt, op::kDisplay,
                    fake::VerbAnswer().data(section_of({}))
                        .pointer_into_data(dp::section_pointer(44, 5), 0));
  int status = 99;
  const std::string out = run_program(&status);
  EXPECT_EQ(status, 0);
  // Taking the text from the last "Local node" to the end shows that the level line closes the
  // report, with no block after it.
  EXPECT_EQ(out.substr(out.rfind("Local node")), "Local node of the older kind: short session "
                                                 "layout, link field in hex.\n");
  // TP_STARTED is absent: without links the run ends before a transaction program is started.
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"SECOND_DISPLAY", "DISPLAY", "DISPLAY", "DISPLAY"}));
  // Call 0 is the refused one. Calls 1 and 2 both have to carry the older length and count, which
  // shows that the step down is kept for the link request and not tried anew.
  for (std::size_t i = 1; i < 3; ++i) {
    const fake::Call* call = fake::find_call("DISPLAY", i);
    EXPECT_EQ(tavrin::get_host32(call->block.data() + dp::kInitialSectionLength), 44u);
    EXPECT_EQ(tavrin::get_host32(call->block.data() + dp::kSectionCount), 9u);
  }
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
}  // namespace hubwatch_test
