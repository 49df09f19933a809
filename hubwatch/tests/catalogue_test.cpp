// The catalogue: the compiled APD.MSG against the capacities and conversions HUBWATCH relies on,
// unescaping with and without DBCS lead bytes, and the output switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture.h"
#include "zolvane/messages.h"

namespace hubwatch_test {
namespace {

using hubwatch::apd::Argument;

// The printf conversions of a text ("%%" not counted).
std::vector<std::string> conversions(const std::string& text) {
  std::vector<std::string> found;
  // Each conversion runs from its percent sign over flags, width and length to the type letter:
  // for %08lX the inner scan skips 08l and stops at X. A single percent sign at the end of a text
  // is recorded too, so a text meant to have no argument fails on it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') { ++i; continue; }
    std::size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.hlL", text[j]) != nullptr) ++j;
    found.push_back(text.substr(i, j - i + 1));
    i = j;
  }
  return found;
}

TEST(CompiledFile, HoldsEveryNumberAndEveryShownTextFitsItsSlotWithItsConversion) {
  auto program = std::make_unique<hubwatch::Hubwatch>();
  hubwatch::Catalogue& catalogue = program->catalogue;
  hubwatch::load_catalogue(catalogue);
  ASSERT_TRUE(catalogue.output_on) << "a number of 0-642 but 599 is missing from APD.MSG";
  char buffer[500];
  std::uint16_t length = 0;
  // The one gap in the numbering: looking it up fails with 317, yet loading must leave the output
  // switch on.
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, sizeof buffer, 599, "APD.MSG", &length), 317);

  for (const hubwatch::apd::Shown& shown : hubwatch::apd::kShown) {
    SCOPED_TRACE("message " + std::to_string(shown.number));
    // The whole text as retrieved, before it is cut to its slot.
    const std::string text = hubwatch::get_message(catalogue, shown.number);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), hubwatch::apd::capacity(shown.number));
    const std::vector<std::string> found = conversions(text);
    switch (shown.argument) {
      case Argument::kNone: EXPECT_TRUE(found.empty()); break;
      case Argument::kUnsigned16:
      case Argument::kUnsignedValue:
        // Comparing the whole list demands exactly one conversion of exactly this form; a second
        // one would be shown literally by write_number_message.
        EXPECT_EQ(found, std::vector<std::string>{"%u"});
        break;
      case Argument::kUnsigned32: EXPECT_EQ(found, std::vector<std::string>{"%lu"}); break;
    }
  }
  // print_label takes its padding from this text, up to 45 characters; a shorter filler would
  // leave values short of their column.
  EXPECT_GE(std::strlen(catalogue.slot(hubwatch::apd::kFiller)), 45u);
  // This label takes the two-line path of print_label, which depends on the newline surviving the
  // load.
  EXPECT_NE(std::strchr(catalogue.slot(hubwatch::apd::kLabelPcidCpName), '\n'), nullptr);
}

struct EscapeCase {
  const char* name;
  std::string stored;
  std::string shown;
};

TEST(Unescape, TurnsTheEscapesOfAStoredText) {
  // The stored texts hold a real backslash followed by a letter, as in the message file; the
  // doubled backslashes are only C++ spelling.
  const EscapeCase cases[] = {
      {"newline", "two\\nlines", "two\nlines"},
      {"backslash", "a\\\\b", "a\\b"},
      {"continued line", "joined \\\r\nhere", "joined here"},
      {"unknown escape dropped", "a\\qb", "ab"},
      {"backslash at the end", "end\\", "end"},
  };
  for (const EscapeCase& c : cases) {
    auto program = std::make_unique<hubwatch::Hubwatch>();
    std::string text = c.stored;
    hubwatch::unescape_message(program->catalogue, text.data(), text.size());
    // Unescaping works in place and can only shorten these texts, so the result is read up to its
    // zero byte and not by the string's old size.
    EXPECT_EQ(std::string(text.c_str()), c.shown) << c.name;
  }
}

TEST(Unescape, LeavesTheSecondByteOfADbcsCharacterAlone) {
  ::setenv("ZOLVANE_CODEPAGE", "932", 1);
  auto program = std::make_unique<hubwatch::Hubwatch>();
  // In code page 932, 0x81 is a lead byte, so the backslash after it is the second half of a
  // character and stays, and the n after it is plain text. The next backslash stands alone and
  // turns into a newline with its n.
  std::string text = "\x81\\n\\n";
  hubwatch::unescape_message(program->catalogue, text.data(), text.size());
  ::unsetenv("ZOLVANE_CODEPAGE");
  EXPECT_EQ(std::string(text.c_str()), "\x81\\" "n\n");
}

TEST(OutputSwitch, AMissingFileSilencesEveryGuardedWrite) {
  auto program = std::make_unique<hubwatch::Hubwatch>();
  program->catalogue.file_name = "/nonexistent/APD.MSG";
  hubwatch::load_catalogue(program->catalogue);
  EXPECT_FALSE(program->catalogue.output_on);
  const std::string out = tavrin::test::capture_output([&] {
    // The -1 of a suppressed write is also what the report's column arithmetic has to cope with.
    EXPECT_EQ(hubwatch::write_guarded(program->catalogue, "text\n"), -1);
  }).out;
  EXPECT_EQ(out, "");
}

TEST(NumberMessage, FillsOneIntegerConversionAndShowsAnyOtherLiterally) {
  // Nothing is loaded, since the texts are passed in and the output switch starts on.
  hubwatch::Catalogue catalogue;
  auto shown = [&](const char* text, std::uint64_t value) {
    return tavrin::test::capture_output(
               [&] { hubwatch::write_number_message(catalogue, text, value); }).out;
  };
  EXPECT_EQ(shown("code %u.\n", 8), "code 8.\n");
  EXPECT_EQ(shown("%08lX %%", 0x1B5), "000001B5 %");
  // Only the first integer conversion takes the value. The %s and %n before it and the second %u
  // come out as written, so a text cannot make the writer fetch arguments that were not passed.
  EXPECT_EQ(shown("%s and %n %u %u", 3), "%s and %n 3 %u");
}

}  // namespace
}  // namespace hubwatch_test
