// The shared part with the catalogue bound in: every message text, the report routines' output on
// each stream, the call-name table and the exit status rule.

#include <gtest/gtest.h>

#include <string>

#include "docfetch.h"
#include "docvault.h"
#include "output_capture.h"
#include "transfer_common.h"
#include "zolvane/messages.h"

namespace {

using docxfer_test::capture_output;

// Captures the two streams while the shared routines run and compares them byte for byte, so a
// changed blank, line end or stream fails. The catalogue test reaches each message twice: through
// show_message for its text and through a direct lookup for its type, which show_message does not
// give. The error line in this record appears only when a message cannot be fetched, so no
// expectation here contains it.
const docxfer::Program kFetch{docfetch::kMessageErrorLine};

TEST(DocxferCatalogue, EveryMessageAsShown) {
  struct Case {
    std::uint16_t number;
    char type;
    std::string text;
  };
  const Case cases[] = {
      {1, 'I', "CPI-C Sample Server Program.\r\n"},
      {2, 'I', "CPI-C  Sample Requester Program.\r\n"},
      {3, 'I', "CPI-C  Sample Program Function Complete.\r\n"},
      {4, 'E', "Zolvane return code logged by CPI-C Sample Server = %1."},
      {5, 'I', "Bytes sent:\r\n"},
      {6, 'I', "Bytes received:\r\n"},
      {7, 'I', "Non-zero return code on Zolvane function call = "},
      {8, 'I', "File Error - Unable to Open.\r\n"},
      {9, 'I', "File Not Found.\r\n"},
      {10, 'I', "Unexpected Data Received. What_Received = "},
      {11, 'E', "Error - Data was not complete."},
      {12, 'E', "Error - Permission to send was not received."},
      {13, 'I', "          Verb Opcode = "},
      {14, 'E',
       "CPI-C Error logged by CPI-C Sample Server Prog. Verb %1     %2 = Conversation RC.\r\n"},
      {15, '1', "CPI-C ERROR. Return Code = "},
      {16, 'I', "             CPI-C Verb = "},
      {17, 'I', "CMINIT Failed.  Attempting to define new side info.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const auto output = capture_output([&] { docxfer::show_message(kFetch, c.number); });
    // The leading line feed comes from show_message, not from the catalogue. The %1 and %2 of
    // messages 4 and 14 stay as they are because show_message passes no inserts.
    EXPECT_EQ(output.out, "\n" + c.text);
    EXPECT_EQ(output.err, "");
    char type = 0;
    EXPECT_EQ(zolvane::message_type("APC.MSG", c.number, &type), 0);
    EXPECT_EQ(type, c.type);
  }
  // 18 is one past the last case, so a message added under that number fails here until the table
  // above covers it.
  zolvane::MessageInfo info;
  EXPECT_EQ(zolvane::message_info("APC.MSG", 18, &info), 317);
}

TEST(DocxferReports, EachPieceOnItsStream) {
  auto output = capture_output([] { docxfer::report_os_error(kFetch, 110); });
  EXPECT_EQ(output.out, "\nNon-zero return code on Zolvane function call = ");
  EXPECT_EQ(output.err, "110");

  // Messages 15 and 16 have no line end, so where both streams reach one place the number and the
  // name complete their lines, as in "Return Code = 00000017".
  output = capture_output([] { docxfer::report_cpic_error(kFetch, "CMALLC ", 17); });
  EXPECT_EQ(output.out, "\nCPI-C ERROR. Return Code = \n             CPI-C Verb = ");
  EXPECT_EQ(output.err, "00000017\nCMALLC \n");
}

TEST(DocxferReports, CallNameTable) {
  const char* const expected[] = {"CMACCP ", "CMALLC ", "CMCFMD ", "CMDEAL ", "CMINIT ",
                                  "CMRCV  ", "CMSCT  ", "CMSDT  ", "CMSED  ", "CMSEND ",
                                  "CMSERR ", "CMSLD  ", "CMSMN  ", "CMSPLN ", "CMSRC  ",
                                  "CMSRT  ", "CMSSL  ", "CMSST  ", "CMSTPN "};
  // Stops the test on a mismatch, since the loop would otherwise read past the end of expected.
  ASSERT_EQ(std::size(expected), docxfer::kCallNameCount);
  for (std::size_t i = 0; i < docxfer::kCallNameCount; ++i) {
    // Eight characters take in the terminating zero as well as the blank filling.
    EXPECT_EQ(std::string(docxfer::cpic_call_names[i], 8), std::string(expected[i], 8)) << i;
  }
}

}  // namespace
