// The catalogue against what programs include: each CPI-C call's declaration in both call-form
// headers has the parameter list of its row (checked when this file compiles), and the rows say
// what the blocks and the calls' wire numbers are known to be.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <type_traits>

#include "tavrin/catalogue.h"
#include "tavrin/cpic/by_reference.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/opcodes.h"

namespace {

using namespace tavrin;
namespace cat = tavrin::catalogue;

#define TAVRIN_CHECK_DECLARATIONS(NAME, Shape, ...)                                             \
  static_assert(std::is_same_v<decltype(cpic::direct::NAME),                                    \
                               cat::Signatures<cpic_form::Direct>::Shape>,                      \
                "cpic::direct::" #NAME " differs from its catalogue row");                      \
  static_assert(std::is_same_v<decltype(cpic::by_reference::NAME),                              \
                               cat::Signatures<cpic_form::ByReference>::Shape>,                 \
                "cpic::by_reference::" #NAME " differs from its catalogue row");
TAVRIN_CPIC_CALLS(TAVRIN_CHECK_DECLARATIONS)
#undef TAVRIN_CHECK_DECLARATIONS

// The local protocol's numbers of calls are their places in the list; these are fixed.
static_assert(static_cast<int>(cat::CpicCall::kCMINIT) == 1);
static_assert(static_cast<int>(cat::CpicCall::kCMRCV) == 5);
static_assert(static_cast<int>(cat::CpicCall::kXCMDSI) == 32);
static_assert(static_cast<int>(cat::CpicCall::kCMTRTS) == 33);
static_assert(static_cast<int>(cat::CpicCall::kCMSCSP) == 39);
static_assert(cat::CpicCall::kLast == cat::CpicCall::kCMSCSP);
static_assert(cat::call(cat::CpicCall::kCMEPLN).name == "CMEPLN");
static_assert(cat::find_call(0) == nullptr && cat::find_call(40) == nullptr);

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

}  // namespace
