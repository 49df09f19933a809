// The catalogue's rows against what programs and the node are known to rely on: the blocks, the
// calls' wire numbers, which verbs act on a conversation, which verbs and calls a stopped
// service refuses, and the longest buffers and texts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>

#include "tavrin/catalogue.h"
#include "tavrin/opcodes.h"

namespace {

using namespace tavrin;
namespace cat = tavrin::catalogue;

// The local protocol's numbers of calls are their places in the list; these are fixed.
static_assert(static_cast<int>(cat::CpicCall::kCMINIT) == 1);
static_assert(static_cast<int>(cat::CpicCall::kCMRCV) == 5);
static_assert(static_cast<int>(cat::CpicCall::kXCMDSI) == 32);
static_assert(static_cast<int>(cat::CpicCall::kCMTRTS) == 33);
static_assert(static_cast<int>(cat::CpicCall::kCMSCSP) == 39);
static_assert(cat::call(cat::CpicCall::kCMEPLN).name == "CMEPLN");
static_assert(cat::find_call(0) == nullptr &&
              cat::find_call(static_cast<std::uint16_t>(cat::CpicCall::kEnd)) == nullptr);
static_assert(cat::find_call(static_cast<std::uint16_t>(cat::CpicCall::kLast))->code ==
              cat::CpicCall::kLast);

TEST(Catalogue, OpcodesAndNamesAreEachTakenOnce) {
  std::set<std::uint16_t> opcodes;
  std::set<std::string_view> names;
  for (const cat::Verb& verb : cat::kVerbs) {
    EXPECT_TRUE(opcodes.insert(verb.opcode).second) << verb.name;
    EXPECT_TRUE(names.insert(verb.name).second) << verb.name;
    EXPECT_NE(verb.entries, 0) << verb.name;
    EXPECT_EQ(cat::find_verb(verb.opcode), &verb);
  }
  EXPECT_EQ(cat::find_verb(0x0200), nullptr);
  std::set<std::string_view> calls;
  for (const cat::Call& call : cat::kCalls) EXPECT_TRUE(calls.insert(call.name).second);
}

TEST(Catalogue, TheVerbsProgramsRelyOnHaveTheirOpcodesEntriesAndAreas) {
  struct Case {
    std::uint16_t opcode;
    std::string_view name;
    bool appc, acssvc, acsmgt;
  };
  const Case cases[] = {
      {0x0100, "ALLOCATE", true, false, false},
      {0x0B00, "RECEIVE_AND_WAIT", true, false, false},
      {0x1500, "CNOS", true, false, false},
      {0x1B00, "DISPLAY", true, false, true},
      {0x2900, "STOP_AM", true, false, false},
      {0x2C00, "DEACTIVATE_LOGICAL_LINK", true, false, false},
      {0x2E00, "DEACTIVATE_SESSION", true, false, false},
      {0x3C00, "SECOND_DISPLAY", true, false, false},
      {0x4600, "CONNECT_PHYSICAL_LINK", false, false, true},
      {0x4700, "DISCONNECT_PHYSICAL_LINK", false, false, true},
      {0x1A00, "CONVERT", false, true, false},
      {0x1F00, "LOG_MESSAGE", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cat::Verb* verb = cat::find_verb(c.opcode);
    ASSERT_NE(verb, nullptr);
    EXPECT_EQ(verb->name, c.name);
    EXPECT_EQ(cat::takes_entry(*verb, cat::VerbEntry::kAppc), c.appc);
    EXPECT_EQ(cat::takes_entry(*verb, cat::VerbEntry::kAcssvc), c.acssvc);
    EXPECT_EQ(cat::takes_entry(*verb, cat::VerbEntry::kAcsmgt), c.acsmgt);
  }
  // DISPLAY's results go into the buffer its block names: buffer_pointer, buffer_length bytes.
  for (std::uint16_t opcode : {op::kDisplay, op::kSecondDisplay}) {
    const cat::DataArea& area = cat::find_verb(opcode)->received;
    EXPECT_TRUE(area.present);
    EXPECT_EQ(area.pointer, display::kBufferPointer);
    EXPECT_EQ(area.length, display::kBufferLength);
    EXPECT_EQ(area.kind, cat::LengthKind::kHost32);
  }
}

// The verbs whose answers the entries' and the node's bookkeeping of a conversation follows, and
// those a stopped service refuses; every other verb is neither.
TEST(Catalogue, VerbKindsAndGates) {
  const std::set<std::string_view> on_conversation = {
      "SEND_DATA", "RECEIVE_AND_WAIT", "FLUSH", "CONFIRM", "CONFIRMED", "DEALLOCATE",
      "PREPARE_TO_RECEIVE", "REQUEST_TO_SEND", "SEND_ERROR"};
  const std::map<std::string_view, cat::Gate> gated = {{"TP_STARTED", cat::Gate::kAppc},
                                                       {"ALLOCATE", cat::Gate::kAppc},
                                                       {"RECEIVE_ALLOCATE", cat::Gate::kAppc},
                                                       {"LOG_MESSAGE", cat::Gate::kMsglog}};
  for (const cat::Verb& verb : cat::kVerbs) {
    SCOPED_TRACE(verb.name);
    EXPECT_EQ(verb.kind == cat::VerbKind::kConversation, on_conversation.count(verb.name) == 1);
    EXPECT_EQ(verb.kind == cat::VerbKind::kInProcess, verb.name == "CONVERT");
    const auto gate = gated.find(verb.name);
    EXPECT_EQ(verb.gate, gate == gated.end() ? cat::Gate::kNone : gate->second);
  }
}

// The calls a stopped service refuses, the one whose value only the node keeps, and the longest
// buffer of CMSEND and CMRCV, which the entries, the node and the fake all bound by.
TEST(Catalogue, CallKindsGatesAndLimits) {
  const std::map<std::string_view, cat::Gate> gated = {{"CMINIT", cat::Gate::kCpic},
                                                       {"CMACCP", cat::Gate::kCpic},
                                                       {"XCMSSI", cat::Gate::kSideInfo},
                                                       {"XCMESI", cat::Gate::kSideInfo},
                                                       {"XCMDSI", cat::Gate::kSideInfo}};
  for (const cat::Call& call : cat::kCalls) {
    SCOPED_TRACE(call.name);
    const auto gate = gated.find(call.name);
    EXPECT_EQ(call.gate, gate == gated.end() ? cat::Gate::kNone : gate->second);
    EXPECT_EQ(call.kind == cat::CallKind::kKeptByNode, call.name == "CMSCSP");
    EXPECT_EQ(call.kind == cat::CallKind::kSideInfo, call.name.front() == 'X');
  }
  EXPECT_EQ(cat::call(cat::CpicCall::kCMSEND).longest, 32767u);
  EXPECT_EQ(cat::call(cat::CpicCall::kCMRCV).longest, 32767u);
  EXPECT_EQ(cat::call(cat::CpicCall::kCMSPLN).longest, 17u);
  EXPECT_EQ(cat::call(cat::CpicCall::kCMSCSP).longest, 10u);
}

}  // namespace
