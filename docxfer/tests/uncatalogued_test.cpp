// With no catalogue bound in and no APC.MSG to be found: show_message writes its two lines on
// standard error, each program with its own first line, and the reports and both programs still
// show their numbers, names and counts and end with the same codes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "docfetch.h"
#include "docvault.h"
#include "output_capture.h"
#include "tavrin_fake.h"

namespace {

namespace fs = std::filesystem;
using docxfer_test::capture_output;
using fake::CallAnswer;

// Builds the text expected on standard error for one message that cannot be fetched, and the tests
// join such pieces in the order the messages are issued. The lookup code is fixed at 2, so
// failure(line, 7) ends in "return code = 0002, message number = 0007" with no line end. The first
// test calls the shared routines directly; the second runs both programs against scripted CPI-C
// answers and checks that missing texts change neither the counts nor the ending codes. A result
// longer than 127 characters would be cut.
std::string failure(const char* first_line, int number) {
  char text[128];
  std::snprintf(text, sizeof text, "%s\nDosGetMessage return code = 0002, message number = %04d",
                first_line, number);
  return text;
}

TEST(DocxferUncatalogued, ShowMessageAndReportsOfBothPrograms) {
  const docxfer::Program fetch{docfetch::kMessageErrorLine};
  const docxfer::Program vault{docvault::kMessageErrorLine};
  auto output = capture_output([&] { docxfer::show_message(fetch, 2); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, failure("\nAPPC Sample Program Error: Unable to process message file", 2));

  output = capture_output([&] { docxfer::report_os_error(vault, 110); });
  EXPECT_EQ(output.out, "");
  // The code follows the failure text directly, so the output ends in "message number = 0007110":
  // message 7, then 110.
  EXPECT_EQ(output.err,
            failure("\nCPI-C Sample Program Error: Unable to process message file", 7) + "110");

  output = capture_output([&] { docxfer::report_cpic_error(fetch, "CMINIT ", 24); });
  const char* line = "\nAPPC Sample Program Error: Unable to process message file";
  EXPECT_EQ(output.err, failure(line, 15) + "00000024\n" + failure(line, 16) + "CMINIT \n");
}

TEST(DocxferUncatalogued, ProgramsKeepTheirCountsAndCodes) {
  const fs::path dir = fs::path(testing::TempDir()) / ("uncat." + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string local = (dir / "local").string();
  const char* fetch_line = "\nAPPC Sample Program Error: Unable to process message file";

  fake::reset();
  // One receive brings all five bytes together with the partner's deallocation, so the file is
  // complete after it and the count shown is 5.
  fake::script_call("CMRCV", CallAnswer()
                                 .data(fake::ascii("hello"))
                                 .data_received(CM_COMPLETE_DATA_RECEIVED)
                                 .status_received(CM_CONFIRM_DEALLOC_RECEIVED));
  long code = -1;
  auto output = capture_output([&] { code = docfetch::run_docfetch({"remote", local}); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output.out, "5\r\n");
  EXPECT_EQ(output.err, failure(fetch_line, 2) + failure(fetch_line, 6) + failure(fetch_line, 3));

  fake::reset();
  // This answer to the first receive makes the program show message 9 in place of 3 and end with
  // 1; messages 2 and 6 still come first.
  fake::script_call("CMRCV", CallAnswer().rc(CM_PROGRAM_ERROR_NO_TRUNC));
  output = capture_output([&] { code = docfetch::run_docfetch({"remote", local}); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output.err, failure(fetch_line, 2) + failure(fetch_line, 6) + failure(fetch_line, 9));

  fake::reset();
  fake::script_call("CMACCP", CallAnswer().rc(CM_PROGRAM_STATE_CHECK));
  output = capture_output([&] { code = docvault::run_docvault(nullptr); });
  const char* vault_line = "\nCPI-C Sample Program Error: Unable to process message file";
  // The ending code is the failed call's own return code, the same 25 that the report shows as
  // 00000025.
  EXPECT_EQ(code, 25);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, failure(vault_line, 1) + failure(vault_line, 15) + "00000025\n" +
                            failure(vault_line, 16) + "CMACCP \n");
  EXPECT_EQ(fake::problems(), "");
  fs::remove_all(dir);
}

}  // namespace
