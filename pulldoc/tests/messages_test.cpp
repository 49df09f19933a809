// The APX catalogue as PULLDOC shows it, the fallback for a number it lacks, and the two error
// reports with their exact output on each stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capture.h"
#include "messages.h"
#include "tavrin/return_codes.h"

namespace {

using pulldoc_test::capture;
namespace rc = tavrin::rc;

// Pins the text of messages 1 to 19, so a change to any of them in the catalogue shows up here.
// The %1 to %3 marks are expected unreplaced, because show_message takes a number and no values to
// insert. Texts such as 10 and 12 have no line end, so that a value can follow on the same line.
TEST(Messages, CatalogueTextsAreShownAfterANewLine) {
  struct Case {
    std::uint16_t number;
    std::string text;
  };
  const Case cases[] = {
      {1, "APPC Sample Server Program.\r\n"},
      {2, "APPC Sample Requester Program.\r\n"},
      {3, "APPC Sample Program Function Complete.\r\n"},
      {4, "Zolvane return code logged by APPC Sample Server = %1."},
      {5, "APPC Sample Server - verb %1, primary RC %2, secondary RC %3.\r\n"},
      {6, "\r\n"},
      {7, "Bytes sent:\r\n"},
      {8, "Bytes received:\r\n"},
      {9, "The Sample Server program has logged an APPC Error."},
      {10, "  Primary Return Code = "},
      {11, "Secondary Return Code = "},
      {12, "Non-zero return code on Zolvane function call = "},
      {13, "File Error - Unable to Open.\r\n"},
      {14, "File Not Found.\r\n"},
      {15, "Unexpected Data Received. What_Received = "},
      {16, "Error - Data was not complete."},
      {17, "Error - Permission to send was not received."},
      {18, "          Verb Opcode = "},
      {19, "       SNA Sense Data = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const auto streams = capture([&] { pulldoc::show_message(c.number); });
    EXPECT_EQ(streams.out, "\n" + c.text);
    EXPECT_EQ(streams.err, "");
  }
}

// 0 and 20 lie just outside the catalogue's range of 1 to 19, and 1234 fills all four digits of
// the number field. Nothing may reach standard output.
TEST(Messages, ANumberTheCatalogueLacksGivesTheFallbackLinesAndGoesOn) {
  for (std::uint16_t number : {0, 20, 1234}) {
    SCOPED_TRACE(number);
    const auto streams = capture([&] { pulldoc::show_message(number); });
    EXPECT_EQ(streams.out, "");
    char expected[160];
    // The message number is decimal and padded with zeros: 20 is expected as 0020.
    std::snprintf(expected, sizeof expected,
                  "\nAPPC Sample Program Error: Unable to process message file"
                  "\nDosGetMessage return code = 0317, message number = %04u",
                  static_cast<unsigned>(number));
    EXPECT_EQ(streams.err, expected);
  }
}

// The sentence and its number are split over the two streams, and the number comes in plain
// decimal with neither padding nor a line end.
TEST(Messages, OsErrorTextGoesToStandardOutputAndItsNumberToStandardError) {
  const auto streams = capture([] { pulldoc::report_os_error(110); });
  EXPECT_EQ(streams.out, "\nNon-zero return code on Zolvane function call = ");
  EXPECT_EQ(streams.err, "110");
}

// Compares the whole report for ordinary and fatal codes. Ordinary ones must give an empty Ending,
// and the three fatal ones their explanation and 1.
TEST(Messages, VerbErrorReport) {
  struct Case {
    const char* what;
    std::uint16_t opcode;
    std::uint16_t primary;
    std::uint32_t secondary;
    std::uint32_t sense;
    std::string out;
    pulldoc::Ending ending;
  };
  // Shared by the first two cases, so that they differ only in the sense data line. The primary
  // code and opcode take four hexadecimal digits and the secondary code eight, so 4 appears as
  // 00000004.
  const std::string codes_0003 =
      "\n  Primary Return Code = 0003"
      "\nSecondary Return Code = 00000004"
      "\n          Verb Opcode = 0100";
  const Case cases[] = {
      {"allocation failure without sense data", 0x0100, rc::kAllocationError, 4, 0, codes_0003,
       std::nullopt},
      {"with sense data", 0x0100, rc::kAllocationError, 4, 0x10086021,
       codes_0003 + "\n       SNA Sense Data = 10086021", std::nullopt},
      {"receive error", 0x0B00, rc::kProgramErrorNoTrunc, 0, 0,
       "\n  Primary Return Code = 000C"
       "\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 0B00",
       std::nullopt},
      {"not started", 0x1400, rc::kNotStarted, 0, 0,
       "\n  Primary Return Code = F012"
       "\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 1400"
       "\n\tTavrin is not started\n",
       1},
      {"not loaded", 0x1400, rc::kNotLoaded, 0x12345678, 0,
       "\n  Primary Return Code = F004"
       "\nSecondary Return Code = 12345678"
       "\n          Verb Opcode = 1400"
       "\n\tEither the Tavrin is not started\n\tor APPC is not loaded.\n",
       1},
      {"abended", 0x1A00, rc::kAppcAbended, 0, 0,
       "\n  Primary Return Code = F003"
       "\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 1A00"
       "\n\tAPPC has ABENDED.\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set from inside the lambda through its reference capture, since capture returns only the two
    // streams.
    pulldoc::Ending ending;
    const auto streams = capture(
        [&] { ending = pulldoc::report_verb_error(c.opcode, c.primary, c.secondary, c.sense); });
    EXPECT_EQ(streams.out, c.out);
    EXPECT_EQ(streams.err, "");
    EXPECT_EQ(ending, c.ending);
  }
}

}  // namespace
