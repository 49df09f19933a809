// The catalogue's rows against what programs and the node are known to rely on: the blocks, the
// calls' wire numbers, which verbs act on a conversation, which verbs and calls a stopped
// service refuses, and the longest buffers and texts.
#include <gtest/gtest.h>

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
    // insert reports false in second when the value was already in the set, so the failure names
    // the later row of a duplicate pair.
    EXPECT_TRUE(opcodes.insert(verb.opcode).second) << verb.name;
    EXPECT_TRUE(names.insert(verb.name).second) << verb.name;
    EXPECT_NE(verb.entries, 0) << verb.name;
    // The addresses are compared, so the lookup must return this very row and not a copy or
    // another row with equal contents.
    EXPECT_EQ(cat::find_verb(verb.opcode), &verb);
  }
  EXPECT_EQ(cat::find_verb(0x0200), nullptr);
  std::set<std::string_view> calls;
  for (const cat::Call& call : cat::kCalls) EXPECT_TRUE(calls.insert(call.name).second);
}

TEST(Catalogue, TheVerbsProgramsRelyOnHaveTheirOpcodesEntriesAndAreas) {
  // Each flag states whether the entry takes the verb, so a false is checked as strictly as a
  // true. DISPLAY is the one case here that two entries take.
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
    // The lines below dereference verb, so a missing row has to end the test here.
    ASSERT_NE(verb, nullptr);
    EXPECT_EQ(verb->name, c.name);
    EXPECT_EQ(cat::takes_entry(*verb, cat::VerbEntry::kAppc), c.appc);
    EXPECT_EQ(cat::takes_entry(*verb, cat::VerbEntry::kAcssvc), c.acssvc);
    EXPECT_EQ(cat::takes_entry(*verb, cat::VerbEntry::kAcsmgt), c.acsmgt);
  }
  // DISPLAY's results go into the buffer its block names: buffer_pointer, buffer_length bytes.
  for (std::uint16_t opcode : {op::kDisplay, op::kSecondDisplay}) {
    // Both verbs are held to the same display offsets, so code that finds the buffer of one block
    // also works on the other.
    const cat::DataArea& area = cat::find_verb(opcode)->received;
    EXPECT_TRUE(area.present);
    EXPECT_EQ(area.pointer, display::kBufferPointer);
    EXPECT_EQ(area.length, display::kBufferLength);
    EXPECT_EQ(area.kind, cat::LengthKind::kHost32);
  }
}

const cat::Verb* verb_named(std::string_view name) {
  for (const cat::Verb& verb : cat::kVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

const cat::Call* call_named(std::string_view name) {
  for (const cat::Call& call : cat::kCalls) {
    if (call.name == name) return &call;
  }
  return nullptr;
}

// What the entries and the node treat alike by kind, and refuse while a service is stopped: the
// verbs whose answers the bookkeeping of a conversation follows (and GET_ATTRIBUTES, which it
// does not), the program's verbs that start work of APPC, the one performed in the program's
// process.
TEST(Catalogue, VerbKindsAndGates) {
  using K = cat::VerbKind;
  using G = cat::Gate;
  const struct {
    std::string_view name;
    cat::VerbKind kind;
    cat::Gate gate;
  } cases[] = {
      {"SEND_DATA", K::kConversation, G::kNone},
      {"RECEIVE_AND_WAIT", K::kConversation, G::kNone},
      {"FLUSH", K::kConversation, G::kNone},
      {"CONFIRM", K::kConversation, G::kNone},
      {"CONFIRMED", K::kConversation, G::kNone},
      {"DEALLOCATE", K::kConversation, G::kNone},
      {"PREPARE_TO_RECEIVE", K::kConversation, G::kNone},
      {"REQUEST_TO_SEND", K::kConversation, G::kNone},
      {"SEND_ERROR", K::kConversation, G::kNone},
      {"GET_ATTRIBUTES", K::kProgram, G::kNone},
      {"TP_ENDED", K::kProgram, G::kNone},
      {"TP_STARTED", K::kProgram, G::kAppc},
      {"ALLOCATE", K::kProgram, G::kAppc},
      {"RECEIVE_ALLOCATE", K::kProgram, G::kAppc},
      {"DISPLAY", K::kOperator, G::kNone},
      {"CNOS", K::kOperator, G::kNone},
      {"CONNECT_PHYSICAL_LINK", K::kOperator, G::kNone},
      {"LOG_MESSAGE", K::kService, G::kMsglog},
      {"CONVERT", K::kInProcess, G::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cat::Verb* verb = verb_named(c.name);
    ASSERT_NE(verb, nullptr);
    EXPECT_EQ(verb->kind, c.kind);
    EXPECT_EQ(verb->gate, c.gate);
  }
}

// The calls a stopped service refuses, the one whose value only the node keeps, and the longest
// buffers and texts, which the entries, the node and the fake all bound by.
TEST(Catalogue, CallKindsGatesAndLimits) {
  using K = cat::CallKind;
  using G = cat::Gate;
  const struct {
    std::string_view name;
    cat::CallKind kind;
    cat::Gate gate;
    std::size_t longest;
  } cases[] = {
      {"CMINIT", K::kConversation, G::kCpic, 0},
      {"CMACCP", K::kConversation, G::kCpic, 0},
      {"CMALLC", K::kConversation, G::kNone, 0},
      {"CMSEND", K::kConversation, G::kNone, 32767},
      {"CMRCV", K::kConversation, G::kNone, 32767},
      {"CMTRTS", K::kConversation, G::kNone, 0},
      {"CMSCT", K::kCharacteristic, G::kNone, 0},
      {"CMSPLN", K::kCharacteristic, G::kNone, 17},
      {"CMSTPN", K::kCharacteristic, G::kNone, 64},
      {"CMSCSU", K::kCharacteristic, G::kNone, 10},
      {"CMEMN", K::kCharacteristic, G::kNone, 8},
      {"CMSCSP", K::kKeptByNode, G::kNone, 10},
      {"XCMSSI", K::kSideInfo, G::kSideInfo, 0},
      {"XCMESI", K::kSideInfo, G::kSideInfo, 0},
      {"XCMDSI", K::kSideInfo, G::kSideInfo, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cat::Call* call = call_named(c.name);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, c.kind);
    EXPECT_EQ(call->gate, c.gate);
    EXPECT_EQ(call->longest, c.longest);
  }
}

}  // namespace
