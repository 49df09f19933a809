// The conversation rules as both the node and the programs' entries apply them: the set calls'
// answers, what a characteristics block may change, and the block's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpic_rules/conversation_rules.h"

namespace tavrin::cpic_rules {
namespace {

// The span borrows the string's memory. A temporary, as in bytes("LUB "), lives until the end of
// the full expression, which covers the call it is passed to; do not keep such a span in a
// variable.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The calls these rules answer follow from the catalogue's kinds and shapes.
TEST(ConversationRules, TheSetAndExtractCallsAreTheCataloguesCharacteristics) {
  enum Is { kSetValue, kSetText, kExtract, kNone };
  const struct {
    CpicCall call;
    Is is;
  } cases[] = {
      {CpicCall::kCMSCT, kSetValue},  {CpicCall::kCMSPTR, kSetValue}, {CpicCall::kCMSF, kSetValue},
      {CpicCall::kCMSCST, kSetValue}, {CpicCall::kCMSPLN, kSetText},  {CpicCall::kCMSLD, kSetText},
      {CpicCall::kCMSCSU, kSetText},  {CpicCall::kCMSCSP, kSetText},  {CpicCall::kCMECS, kExtract},
      {CpicCall::kCMEPLN, kExtract},  {CpicCall::kCMESUI, kExtract},  {CpicCall::kCMINIT, kNone},
      {CpicCall::kCMSEND, kNone},     {CpicCall::kCMSERR, kNone},     {CpicCall::kXCMSSI, kNone},
      {CpicCall::kXCMESI, kNone},
  };
  // Each call is put to all the predicates, so a call that fell into two groups would fail as
  // surely as one in the wrong group. The kNone rows must be turned down by each of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(catalogue::call(c.call).name);
    EXPECT_EQ(is_set_value_call(c.call), c.is == kSetValue);
    EXPECT_EQ(is_set_text_call(c.call), c.is == kSetText);
    EXPECT_EQ(is_extract_call(c.call), c.is == kExtract);
    // CMSCSP is a text call like the others and kept by the node besides, so it is checked apart
    // from the groups.
    EXPECT_EQ(is_kept_by_node(c.call), c.call == CpicCall::kCMSCSP);
  }
}

// One row for each answer a set call can give. The sync level is written straight into the
// characteristics, not set through CMSSL, so that a row can combine any level with an allocated
// conversation.
TEST(ConversationRules, SetCallsAnswerByStateRangeAndSyncLevel) {
  struct Case {
    const char* what;
    CpicCall call;
    CM_INT32 value;
    bool allocated;
    CM_INT32 sync_level;
    CM_INT32 expected;
  };
  const Case cases[] = {
      {"type before allocation", CpicCall::kCMSCT, CM_BASIC_CONVERSATION, false, CM_NONE, CM_OK},
      {"type after allocation", CpicCall::kCMSCT, CM_BASIC_CONVERSATION, true, CM_NONE,
       CM_PROGRAM_STATE_CHECK},
      {"type out of range", CpicCall::kCMSCT, 7, false, CM_NONE, CM_PROGRAM_PARAMETER_CHECK},
      {"sync level after allocation", CpicCall::kCMSSL, CM_CONFIRM, true, CM_NONE,
       CM_PROGRAM_STATE_CHECK},
      {"return control after allocation", CpicCall::kCMSRC, CM_IMMEDIATE, true, CM_NONE,
       CM_PROGRAM_STATE_CHECK},
      {"receive type in any state", CpicCall::kCMSRT, CM_RECEIVE_IMMEDIATE, true, CM_NONE, CM_OK},
      {"receive type out of range", CpicCall::kCMSRT, -1, true, CM_NONE,
       CM_PROGRAM_PARAMETER_CHECK},
      {"send and confirm without confirm", CpicCall::kCMSST, CM_SEND_AND_CONFIRM, true, CM_NONE,
       CM_PROGRAM_PARAMETER_CHECK},
      {"send and confirm with confirm", CpicCall::kCMSST, CM_SEND_AND_CONFIRM, true, CM_CONFIRM,
       CM_OK},
      {"send and flush", CpicCall::kCMSST, CM_SEND_AND_FLUSH, true, CM_NONE, CM_OK},
      {"deallocate confirm without confirm", CpicCall::kCMSDT, CM_DEALLOCATE_CONFIRM, true,
       CM_NONE, CM_PROGRAM_PARAMETER_CHECK},
      {"prepare to receive confirm without confirm", CpicCall::kCMSPTR,
       CM_PREP_TO_RECEIVE_CONFIRM, true, CM_NONE, CM_PROGRAM_PARAMETER_CHECK},
      {"error direction", CpicCall::kCMSED, CM_SEND_ERROR, true, CM_NONE, CM_OK},
      {"not a set call", CpicCall::kCMSEND, 0, true, CM_NONE, CM_PROGRAM_PARAMETER_CHECK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Characteristics traits;
    traits.sync_level = c.sync_level;
    const Characteristics before = traits;
    EXPECT_EQ(set_value(traits, c.call, c.value, c.allocated), c.expected);
    // A refused call must leave all the fields alone, not just the one it names, hence the
    // comparison of the whole struct.
    if (c.expected != CM_OK) EXPECT_EQ(traits, before);
  }
}

// Covers the rule from the side of the level. The table above covers the other side, where a
// confirming type is refused because the level is none.
TEST(ConversationRules, SyncLevelNoneIsRefusedWhileATypeAsksForConfirmation) {
  Characteristics traits;
  // This order is needed: with the level still at its default of none, CMSDT would refuse
  // CM_DEALLOCATE_CONFIRM.
  ASSERT_EQ(set_value(traits, CpicCall::kCMSSL, CM_CONFIRM, false), CM_OK);
  ASSERT_EQ(set_value(traits, CpicCall::kCMSDT, CM_DEALLOCATE_CONFIRM, false), CM_OK);
  EXPECT_EQ(set_value(traits, CpicCall::kCMSSL, CM_NONE, false), CM_PROGRAM_PARAMETER_CHECK);
  EXPECT_EQ(traits.sync_level, CM_CONFIRM);
}

TEST(ConversationRules, SetTextsKeepTrimmedNamesBeforeAllocationOnly) {
  Characteristics traits;
  const std::string mode = "#INTER  ";
  // The length counts the two trailing blanks, so 8 is checked against the limit before the
  // trimming leaves 6 characters.
  EXPECT_EQ(set_text(traits, CpicCall::kCMSMN, 8, bytes(mode), false), CM_OK);
  EXPECT_EQ(traits.mode, "#INTER");
  EXPECT_EQ(set_text(traits, CpicCall::kCMSMN, 9, bytes("#INTER   "), false),
            CM_PROGRAM_PARAMETER_CHECK);  // longer than a mode name
  // A name cannot be cleared with length 0, unlike a user ID; the length and the empty text agree
  // here, so it is the lower bound that refuses.
  EXPECT_EQ(set_text(traits, CpicCall::kCMSMN, 0, {}, false), CM_PROGRAM_PARAMETER_CHECK);
  EXPECT_EQ(set_text(traits, CpicCall::kCMSTPN, 3, bytes("ECHO"), false),
            CM_PROGRAM_PARAMETER_CHECK);  // length and text disagree
  // The length and text are valid, which leaves the allocation as the only reason for the refusal.
  EXPECT_EQ(set_text(traits, CpicCall::kCMSPLN, 4, bytes("LUB "), true), CM_PROGRAM_STATE_CHECK);
  EXPECT_EQ(set_text(traits, CpicCall::kCMSLD, 4, bytes("logs"), true), CM_OK);  // not kept
  // What the entries pass on: nothing for a length the call cannot take.
  const std::string long_name(70, 'T');
  // The 70 bytes are there, but the length is over the call's limit, so the result is empty and
  // not cut to the limit.
  EXPECT_TRUE(text_passed(CpicCall::kCMSTPN, 70, bytes(long_name).data()).empty());
  // With a length in range the span covers just that many bytes of the longer buffer.
  EXPECT_EQ(text_passed(CpicCall::kCMSTPN, 4, bytes(long_name).data()).size(), 4u);
}

// The state is passed through untouched, since the characteristics hold none; the other answers
// come from the fields set here.
TEST(ConversationRules, ExtractsTellTheCharacteristicsAndTheGivenState) {
  Characteristics traits;
  traits.partner = "NET1.ENLU";
  traits.sync_level = CM_CONFIRM;
  EXPECT_EQ(extract(traits, CpicCall::kCMECS, CM_SEND_STATE, 0).value, CM_SEND_STATE);
  EXPECT_EQ(extract(traits, CpicCall::kCMESL, 0, 0).value, CM_CONFIRM);
  // The name has 9 characters and the capacity is 4, so both the text and the reported length stop
  // at 4.
  const Extracted partner = extract(traits, CpicCall::kCMEPLN, 0, 4);
  EXPECT_EQ(partner.value, 4);
  EXPECT_EQ(std::string(partner.text.begin(), partner.text.end()), "NET1");
  // A set call is no extract call, so it falls to the default case and is refused.
  EXPECT_EQ(extract(traits, CpicCall::kCMSST, 0, 0).return_code, CM_PROGRAM_PARAMETER_CHECK);
}

// The fill and conversation security: CMSF only on a basic conversation, in any state; the
// security type, user ID and password before the allocation, the user ID and password only with
// CM_SECURITY_PROGRAM; the password is not kept here.
TEST(ConversationRules, FillAndSecurityFollowTheirRules) {
  struct Case {
    const char* what;
    CpicCall call;
    CM_INT32 value;  // the integer, or the text's length
    std::string text;
    bool allocated;
    CM_INT32 expected;
  };
  const Case cases[] = {
      {"fill on a mapped conversation", CpicCall::kCMSF, CM_FILL_BUFFER, "", false,
       CM_PROGRAM_PARAMETER_CHECK},
      {"security type after allocation", CpicCall::kCMSCST, CM_SECURITY_SAME, "", true,
       CM_PROGRAM_STATE_CHECK},
      {"security type out of range", CpicCall::kCMSCST, 3, "", false, CM_PROGRAM_PARAMETER_CHECK},
      {"user ID without security program", CpicCall::kCMSCSU, 5, "alice", false,
       CM_PROGRAM_PARAMETER_CHECK},
      {"password without security program", CpicCall::kCMSCSP, 6, "secret", false,
       CM_PROGRAM_PARAMETER_CHECK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Characteristics traits;
    // The defaults are a mapped conversation and CM_SECURITY_NONE, which is what makes the fill,
    // user ID and password rows fail.
    const Characteristics before = traits;
    // Each row holds one number for both kinds of call, and the predicate decides whether it is
    // passed as the integer or as the text's length.
    const CM_INT32 rc = is_set_value_call(c.call)
                            ? set_value(traits, c.call, c.value, c.allocated)
                            : set_text(traits, c.call, c.value, bytes(c.text), c.allocated);
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(traits, before);
  }

  // From here the steps build on one another: the basic type opens the way for the fill, and
  // CM_SECURITY_PROGRAM for the user ID and password.
  Characteristics traits;
  ASSERT_EQ(set_value(traits, CpicCall::kCMSCT, CM_BASIC_CONVERSATION, false), CM_OK);
  // Allocated is true on purpose, to show that the fill may still change then, while the type had
  // to be set before.
  EXPECT_EQ(set_value(traits, CpicCall::kCMSF, CM_FILL_BUFFER, true), CM_OK);
  EXPECT_EQ(traits.fill, CM_FILL_BUFFER);
  EXPECT_EQ(set_value(traits, CpicCall::kCMSF, 2, true), CM_PROGRAM_PARAMETER_CHECK);
  ASSERT_EQ(set_value(traits, CpicCall::kCMSCST, CM_SECURITY_PROGRAM, false), CM_OK);
  // Length and text agree at 11, so this is refused for being longer than a user ID may be.
  EXPECT_EQ(set_text(traits, CpicCall::kCMSCSU, 11, bytes("elevenchars"), false),
            CM_PROGRAM_PARAMETER_CHECK);
  EXPECT_EQ(set_text(traits, CpicCall::kCMSCSU, 5, bytes("alice"), false), CM_OK);
  EXPECT_EQ(set_text(traits, CpicCall::kCMSCSP, 6, bytes("secret"), false), CM_OK);
  // The refusal must also leave the earlier user ID in place, which the extract below confirms by
  // still finding "alice".
  EXPECT_EQ(set_text(traits, CpicCall::kCMSCSU, 3, bytes("bob"), true), CM_PROGRAM_STATE_CHECK);
  EXPECT_TRUE(is_kept_by_node(CpicCall::kCMSCSP));
  const Extracted user = extract(traits, CpicCall::kCMESUI, 0, 10);
  EXPECT_EQ(std::string(user.text.begin(), user.text.end()), "alice");
  // No other type keeps a user ID.
  ASSERT_EQ(set_value(traits, CpicCall::kCMSCST, CM_SECURITY_SAME, false), CM_OK);
  // Cleared by the change of type itself; no set call for the user ID came in between.
  EXPECT_TRUE(traits.user_id.empty());
}

TEST(ConversationRules, ABlockMayChangeOnlyWhatTheSetCallsCouldChange) {
  Characteristics now;
  now.partner = "NET1.ENLU";
  Characteristics next = now;
  next.send_type = CM_SEND_AND_FLUSH;
  // The send type may change at any time, and flushing asks for no confirmation, so the block
  // passes even when allocated.
  EXPECT_TRUE(may_follow(now, next, true));
  next.partner = "NET1.NODEC";
  EXPECT_FALSE(may_follow(now, next, true));   // fixed once allocated
  // The same pair of values passes before the allocation, which shows that the partner was the
  // reason for the refusal above.
  EXPECT_TRUE(may_follow(now, next, false));
  // Starts afresh from now before each change, so that each refusal has a single cause.
  next = now;
  next.send_type = CM_SEND_AND_CONFIRM;         // confirmation without sync level confirm
  EXPECT_FALSE(may_follow(now, next, false));
  next = now;
  next.receive_type = 9;
  EXPECT_FALSE(may_follow(now, next, false));
  next = now;
  // One character over what CMSTPN takes, and different from the current empty name, so the
  // exception for unchanged texts does not apply.
  next.tp_name = std::string(65, 'T');
  EXPECT_FALSE(may_follow(now, next, false));
}

// The fields set below differ from their defaults, so a field lost on the way, or swapped with one
// of another value, breaks the equality.
TEST(ConversationRules, BlocksGoBackAndForthAndMalformedOnesAreRefused) {
  Characteristics traits;
  traits.partner = "NET1.ENLU";
  traits.mode = "#INTER";
  traits.tp_name = "DOCVAULT";
  traits.send_type = CM_SEND_AND_FLUSH;
  traits.fill = CM_FILL_BUFFER;
  traits.security_type = CM_SECURITY_PROGRAM;
  traits.user_id = "alice";
  const auto block = encode(traits);
  EXPECT_EQ(decode(block), traits);
  auto longer = block;
  // All fields still read well from this block; only the check for leftover bytes can refuse it.
  longer.push_back(0);
  EXPECT_FALSE(decode(longer).has_value());
  // The user ID comes last in the block, so a missing byte cuts "alice" short and its read fails.
  EXPECT_FALSE(decode(std::span(block).first(block.size() - 1)).has_value());
  auto other_format = block;
  other_format[0] = 1;  // the format before the fill, the security type and the user ID
  EXPECT_FALSE(decode(other_format).has_value());
  // An empty block fails at once, as there is no format byte to read.
  EXPECT_FALSE(decode({}).has_value());
}

}  // namespace
}  // namespace tavrin::cpic_rules
