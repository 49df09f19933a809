// destadd against the scripted fake: the entry it defines, the read-back it shows, its failures.

#include <gtest/gtest.h>

#include "destadd.h"
#include "blanks.h"
#include "program_output.h"
#include "tavrin_fake.h"

namespace orders::destadd {
namespace {

using test::blanks;

// A 124-byte entry, integers most significant byte first.
fake::Bytes entry(const std::string& name, const std::string& lu, const std::string& tp,
                  const std::string& mode) {
  // The parts add up to 8 + 17 + 3 + 4 + 64 + 8 + 4 + 16 = 124 bytes. That puts the LU name at
  // offset 8, the TP name at 32 and the mode name at 96, so changing one width moves every field
  // behind it.
  const fake::Bytes zero = {0, 0, 0, 0};
  fake::Bytes e = fake::ascii(name, 8);
  for (const fake::Bytes& part :
       {fake::ascii(lu, 17), fake::ascii("", 3), zero, fake::ascii(tp, 64), fake::ascii(mode, 8),
        zero, fake::ascii("", 16)}) {
    e.insert(e.end(), part.begin(), part.end());
  }
  return e;
}

// Returns the output even when the exit code is wrong, so the caller's comparison also reports the
// lines. ASSERT_EQ could not stand here, since it needs a function that returns void.
std::string run_with(int expected_exit) {
  tavrin::test::ProgramOutput output;
  Program program;
  program.out = output.file();
  EXPECT_EQ(run(program), expected_exit);
  return output.text();
}

class DestaddTest : public testing::Test {
 protected:
  // Scripted answers and recorded calls belong to the fake, not to the fixture, so they have to be
  // cleared before each test.
  void SetUp() override { fake::reset(); }
};

TEST_F(DestaddTest, DefinesTheEntryAndShowsWhatTheServiceGivesBack) {
  // The shown fields come from the entry XCMESI returns, not from the one the program defined.
  fake::script_call("XCMESI", fake::CallAnswer().side_info_entry(
                                  entry("ACCTCHK", "NET1.OTHERLU", "OTHERTP", "#BATCH")));
  // The names are shown at full field width: OTHERTP is 7 characters plus 57 blanks for 64,
  // NET1.OTHERLU 12 plus 5 for 17, and #BATCH 6 plus 2 for 8.
  EXPECT_EQ(run_with(0),
            "SIDE-INFO CREATED\n"
            "EXTRACTING NEWLY DEFINED SIDE INFORMATION\n" +
                std::string(25, '-') + "\nSIDE INFORMATION OBTAINED\n" + std::string(25, '-') +
                "\nPARTNER TP NAME = OTHERTP" + blanks(57) +
                "\nPARTNER LU NAME = NET1.OTHERLU" + blanks(5) +
                "\nMODE NAME       = #BATCH" + blanks(2) +
                "\nPROGRAM: DESTADD EXECUTION COMPLETE\n");

  // The scripted read-back names a different LU, TP and mode from those expected here, so a
  // program that showed its own entry would fail the output check above, and one that defined the
  // wrong entry fails here.
  const fake::Call* define = fake::find_call("XCMSSI");
  ASSERT_NE(define, nullptr);
  EXPECT_EQ(define->bytes.at("key"), fake::ascii("", 8));
  EXPECT_EQ(define->ints.at("side_info_entry_length"), 124);
  EXPECT_EQ(define->bytes.at("side_info_entry"), entry("ACCTCHK", "NET1.ENLU", "ACCTCHK", "#INTER"));
  const fake::Call* extract = fake::find_call("XCMESI");
  ASSERT_NE(extract, nullptr);
  EXPECT_EQ(extract->ints.at("entry_number"), 0);
  EXPECT_EQ(extract->bytes.at("sym_dest_name"), fake::ascii("ACCTCHK "));
  EXPECT_EQ(extract->ints.at("side_info_entry_length"), 124);
  EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"XCMSSI", "XCMESI"}));
  EXPECT_EQ(fake::problems(), "");
}

// The message text has 27 characters, so 13 blanks fill it to 40 before " RC= ". The call list
// proves that XCMESI is not tried once the definition has failed.
TEST_F(DestaddTest, FailedDefinitionEndsBeforeTheReadBack) {
  fake::script_call("XCMSSI", fake::CallAnswer().rc(CM_PROGRAM_PARAMETER_CHECK));
  EXPECT_EQ(run_with(1), "DESTADD PROGRAM - FAILURE TO CREATE SIDE-INFO" + blanks(13) +
                             " RC= 000000024\n");
  EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"XCMSSI"}));
  EXPECT_EQ(fake::problems(), "");
}

// XCMSSI is left unscripted and succeeds, which is why the created line still comes first. The run
// then stops before the dashed heading, and the 32-character message takes 8 blanks.
TEST_F(DestaddTest, FailedReadBackShowsNoEntryLines) {
  fake::script_call("XCMESI", fake::CallAnswer().rc(CM_PRODUCT_SPECIFIC_ERROR));
  EXPECT_EQ(run_with(1),
            "SIDE-INFO CREATED\n"
            "EXTRACTING NEWLY DEFINED SIDE INFORMATION\n"
            "DESTADD PROGRAM - FAILURE DURING SIDE-INFO DISPLAY" +
                blanks(8) + " RC= 000000020\n");
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
}  // namespace orders::destadd
