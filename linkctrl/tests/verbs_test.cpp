// LINKCTRL's verbs against the fake: the whole block each one passes, and the result line, text
// and result of every outcome row of its table.

#include <gtest/gtest.h>

#include <functional>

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

// An alias as the verbs take it: 8 bytes of ASCII filled up with blanks. std::copy does not check
// the size of the target, so the bytes made here must not be longer than Name.
Name name(const std::string& text) {
  Name field{};
  const fake::Bytes bytes = fake::ascii(text, 8);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}
// The same field in EBCDIC, used for mode names. Passing a mode through name() would compile just
// as well but put the wrong bytes in the block.
Name ebcdic_name(const std::string& text) {
  Name field{};
  const fake::Bytes bytes = fake::ebcdic(text, 8);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}
// Link names have their own type and layout, so they cannot be mixed up with the aliases.
LinkName link_name(const std::string& text) {
  LinkName field{};
  const fake::Bytes bytes = test::link_name_field(text);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}

// A block of size bytes with the opcode and the key, the rest zero, for the expected blocks.
fake::Bytes block_with_key(std::size_t size, std::uint16_t opcode, std::size_t key_at,
                           const fake::Bytes& key) {
  // Everything starts at zero and the tests set only the fields a verb should fill. Comparing
  // whole blocks then also shows that the verb leaves no stray bytes anywhere else.
  fake::Bytes block(size, 0);
  // The opcode is in the first two bytes of every block, high byte first.
  tavrin::put_be16(block.data(), opcode);
  test::put(block, key_at, key);
  return block;
}

// These tests call the verbs directly and not through run_linkctrl, so the fixture itself sets up
// what a verb needs in Linkctrl: the output, the key and the DISPLAY buffer.
class VerbTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    program_.out = output_.file();
    // Given in lower case; build_key turns it into the MGMTKEY1 held in kKey. With exactly 8
    // characters nothing is cut or filled up.
    program_.key = build_key({"mgmtkey1"});
    ASSERT_FALSE(common::allocate_shared_buffer(kDisplayBufferSize, program_.display_buffer));
  }
  // Frees the segment that SetUp allocated, since no run_linkctrl is there to release it.
  void TearDown() override { DosFreeSeg(program_.display_buffer.pointer.selector); }

  std::string out() const { return output_.text(); }

  const fake::Bytes kKey = fake::ascii("MGMTKEY1");
  tavrin::test::ProgramOutput output_;
  Linkctrl program_;
};

TEST_F(VerbTest, EachVerbPassesItsWholeBlock) {
  // The four verbs are called in a fixed order, and the checks below pick their blocks by that
  // order, from calls()[0] to calls()[3].
  EXPECT_EQ(stop_am(program_), Result::kOk);
  EXPECT_EQ(cnos(program_, name("NODEA"), name("ENLU")), Result::kOk);
  EXPECT_EQ(deactivate_session(program_, name("NODEA"), name("ENLU"), ebcdic_name("#INTER")),
            Result::kOk);
  EXPECT_EQ(deactivate_logical_link(program_, link_name("TOENLU")), Result::kOk);
  // Fatal, because the indexes used from here on are valid only if all four calls were recorded.
  ASSERT_EQ(fake::calls().size(), 4u);

  fake::Bytes stop = block_with_key(tavrin::stop_am::kSize, op::kStopAm, tavrin::stop_am::kKey, kKey);
  EXPECT_EQ(fake::calls()[0].block, stop);

  namespace c = tavrin::cnos;
  fake::Bytes cnos_block = block_with_key(c::kSize, op::kCnos, c::kKey, kKey);
  test::put(cnos_block, c::kLuAlias, fake::ascii("NODEA", 8));
  test::put(cnos_block, c::kPartnerLuAlias, fake::ascii("ENLU", 8));
  // The flag bytes are counted from the lowest bit, so bits 0 and 1 together are 0x01 + 0x02 =
  // 0x03.
  cnos_block[c::kModeFlags] = 0x03;   // bits 0 and 1
  cnos_block[c::kDrainFlags] = 0x03;  // bits 0 and 1, bit 2 clear
  EXPECT_EQ(fake::calls()[1].block, cnos_block);

  namespace s = tavrin::deactivate_session;
  fake::Bytes session = block_with_key(s::kSize, op::kDeactivateSession, s::kKey, kKey);
  test::put(session, s::kLuAlias, fake::ascii("NODEA", 8));
  test::put(session, s::kPartnerLuAlias, fake::ascii("ENLU", 8));
  // Only the mode name is EBCDIC here; the aliases before it are ASCII.
  test::put(session, s::kModeName, fake::ebcdic("#INTER", 8));
  EXPECT_EQ(fake::calls()[2].block, session);

  namespace l = tavrin::deactivate_logical_link;
  fake::Bytes link = block_with_key(l::kSize, op::kDeactivateLogicalLink, l::kKey, kKey);
  test::put(link, l::kLinkName, test::link_name_field("TOENLU"));
  // The one field besides opcode, key and name that is not zero. It goes with the type(SOFT) in
  // the verb's success text.
  link[l::kType] = 1;
  EXPECT_EQ(fake::calls()[3].block, link);
  EXPECT_EQ(fake::problems(), "");
}

// Every row of every verb's outcome table, and the codes next to them that fall to the verb's
// last row.
TEST_F(VerbTest, OutcomesShowTheResultLineAndTheirText) {
  const std::string unexpected = "The preceding return code was unexpected.\n";
  // The label ends in two blanks and the line format adds one more, which gives the three blanks
  // before the codes.
  const std::string cnos_label = std::string("CNOS: LU=") + "NODEA   " + " PLU=" + "ENLU    " + "  ";
  // Ties a verb's opcode, for scripting its answer, to the start of its result line and a call
  // with fixed arguments, so that one loop can run the rows of all four verbs.
  struct Verb {
    std::uint16_t opcode;
    std::string label;
    std::function<Result(Linkctrl&)> issue;
  };
  const Verb kStopAm{op::kStopAm, "STOP_AM:", [](Linkctrl& p) { return stop_am(p); }};
  const Verb kCnos{op::kCnos, cnos_label,
                   [](Linkctrl& p) { return cnos(p, name("NODEA"), name("ENLU")); }};
  const Verb kSession{op::kDeactivateSession, "DEACTIVATE_SESSION:", [](Linkctrl& p) {
                        return deactivate_session(p, name("NODEA"), name("ENLU"),
                                                  ebcdic_name("#INTER"));
                      }};
  const Verb kLink{op::kDeactivateLogicalLink, "DEACTIVATE_LOGICAL_LINK:",
                   [](Linkctrl& p) { return deactivate_logical_link(p, link_name("TOENLU")); }};
  struct Case {
    // A reference, so the four Verb objects above must live as long as the table.
    const Verb& verb;
    std::uint16_t primary;
    std::uint32_t secondary;
    std::string text;
    Result result;
  };
  const Result ok = Result::kOk;
  const Result failed = Result::kFailed;
  // Some rows depend on the primary code alone: STOP_AM with 0000 succeeds even with secondary
  // 0x12345678. Others need both codes: a link accepts 0001 with 0x50F and 0002 with 0x50D, but
  // fails when the two are swapped. The same code can also differ by verb: a bad key has its own
  // text only for STOP_AM, and 0x157 is an invalid name for a session but unexpected for CNOS.
  const std::vector<Case> cases = {
      {kStopAm, rc::kOk, 0, "Attach Manager stopped.\n", ok},
      {kStopAm, rc::kOk, 0x12345678, "Attach Manager stopped.\n", ok},
      {kStopAm, rc::kStateCheck, 0x508, "Attach Manager was not active.\n", ok},
      {kStopAm, rc::kStateCheck, 0x50D, unexpected, failed},
      {kStopAm, rc::kBadKey, 0, "The Key supplied on the command line was invalid.\n", failed},
      {kStopAm, rc::kNotLoaded, 0, "APPC is not started, or the Tavrin is not active.\n", failed},
      {kStopAm, rc::kNotStarted, 0, unexpected, failed},
      {kStopAm, rc::kNotSupported, 0, unexpected, failed},
      {kCnos, rc::kOk, 0, "CNOS completed successfully.\n", ok},
      {kCnos, rc::kParameterCheck, 0x3, "LU alias or partner LU alias was invalid.\n", failed},
      {kCnos, rc::kParameterCheck, 0x15B, "LU alias or partner LU alias was invalid.\n", failed},
      {kCnos, rc::kParameterCheck, 0x157, unexpected, failed},
      {kCnos, rc::kCnosPending, 0x99, "CNOS rejected - previous CNOS still outstanding.\n", failed},
      {kCnos, rc::kCnosRejected, 0, "CNOS rejected by partner.\n", failed},
      {kCnos, rc::kAllocationError, 0x4,
       "CNOS rejected - Allocation Failure No retry.  See the error log for details.\n", failed},
      {kCnos, rc::kAllocationError, 0x5, unexpected, failed},
      {kCnos, rc::kBadKey, 0, unexpected, failed},
      {kSession, rc::kOk, 0, "All active sessions were successfully deactivated.\n", ok},
      {kSession, rc::kParameterCheck, 0x3,
       "LU alias, partner LU alias, or mode name was invalid.\n", failed},
      {kSession, rc::kParameterCheck, 0x15B,
       "LU alias, partner LU alias, or mode name was invalid.\n", failed},
      {kSession, rc::kParameterCheck, 0x157,
       "LU alias, partner LU alias, or mode name was invalid.\n", failed},
      {kSession, rc::kParameterCheck, 0x18, unexpected, failed},
      {kSession, rc::kBadKey, 0, unexpected, failed},
      {kLink, rc::kOk, 0, "Link deactivated, type(SOFT)\n", ok},
      {kLink, rc::kParameterCheck, 0x50F, "Link was already deactivated.\n", ok},
      {kLink, rc::kStateCheck, 0x50D, "Link deactivation was already in progress.\n", ok},
      {kLink, rc::kParameterCheck, 0x50D, unexpected, failed},
      {kLink, rc::kStateCheck, 0x50F, unexpected, failed},
      {kLink, rc::kNotLoaded, 0, unexpected, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb.label + " " + std::to_string(c.primary) + "/" +
                 std::to_string(c.secondary));
    fake::reset();
    tavrin::test::ProgramOutput output;
    // The verbs now write to this case's output, so each comparison sees one verb's text only. The
    // fixture's out() gets nothing in this test.
    program_.out = output.file();
    fake::script_verb(c.verb.opcode, fake::VerbAnswer().codes(c.primary, c.secondary));
    EXPECT_EQ(c.verb.issue(program_), c.result);
    // The longest line is the one for CNOS: a label of 32 characters and 16 more for the codes and
    // line break, 48 in all.
    char line[96];
    std::snprintf(line, sizeof line, "%s %04X, %08X\n", c.verb.label.c_str(), c.primary,
                  c.secondary);
    // The result line comes first and the text of the outcome follows it, with nothing before,
    // between or after.
    EXPECT_EQ(output.text(), line + c.text);
    EXPECT_EQ(fake::problems(), "");
  }
}

// The CNOS result line shows each alias as the 8 bytes DISPLAY gave, up to a zero byte.
TEST_F(VerbTest, CnosLineShowsTheAliasesAsEightCharacters) {
  // One alias uses all 8 bytes and has no zero byte to end it, so the output must stop by count.
  // The other has a zero byte after "A" and is shown without blanks to fill it, so the codes move
  // to the left.
  Name short_alias{};
  short_alias[0] = 'A';
  EXPECT_EQ(cnos(program_, name("LONGALIA"), short_alias), Result::kOk);
  EXPECT_EQ(out(), "CNOS: LU=LONGALIA PLU=A   0000, 00000000\nCNOS completed successfully.\n");
}

}  // namespace
}  // namespace linkctrl
