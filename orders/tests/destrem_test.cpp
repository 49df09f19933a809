// destrem against the scripted fake: what it deletes and the lines of each result.

#include <gtest/gtest.h>

#include "destrem.h"
#include "blanks.h"
#include "program_output.h"
#include "tavrin_fake.h"

namespace orders::destrem {
namespace {

// This is a plain TEST without a fixture, so the loop itself has to reset the fake for every case.
TEST(Destrem, EndStepDecidesOnTheReturnCode) {
  const std::string failure = "DESTREM PROGRAM - FAILURE TO DELETE SIDE-INFO" + test::blanks(13);
  const std::string dashes(46, '-');
  struct Case {
    CM_INT32 rc;
    int exit_code;
    std::string out;
  };
  // Only CM_PROGRAM_PARAMETER_CHECK, shown as 24, adds the explanation between two rules of 46
  // dashes, the length of its longer text line. The other two failures, 20 and 25, end with the
  // failure line alone, and all three give exit code 1.
  const std::vector<Case> cases = {
      {CM_OK, 0, "SIDE INFO DELETED\nPROGRAM: DELETE SIDE EXECUTION COMPLETE\n"},
      {CM_PROGRAM_PARAMETER_CHECK, 1,
       failure + " RC= 000000024\n" + dashes + "\nTHIS ERROR CAN RESULT FROM RUNNING DESTREM\n" +
           "WHEN SIDE INFORMATION HAS ALREADY BEEN DELETED\n" + dashes + "\n"},
      {CM_PRODUCT_SPECIFIC_ERROR, 1, failure + " RC= 000000020\n"},
      {CM_PROGRAM_STATE_CHECK, 1, failure + " RC= 000000025\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rc);
    fake::reset();
    fake::script_call("XCMDSI", fake::CallAnswer().rc(c.rc));
    // A new output for each case keeps the lines of earlier cases out of the exact comparison.
    tavrin::test::ProgramOutput output;
    Program program;
    program.out = output.file();
    EXPECT_EQ(run(program), c.exit_code);
    EXPECT_EQ(output.text(), c.out);
    const fake::Call* del = fake::find_call("XCMDSI");
    // Ends the whole test when the call is absent, because the checks below go through the
    // pointer.
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->bytes.at("key"), fake::ascii("", 8));
    EXPECT_EQ(del->bytes.at("sym_dest_name"), fake::ascii("ACCTCHK "));
    EXPECT_EQ(fake::problems(), "");
  }
}

}  // namespace
}  // namespace orders::destrem
