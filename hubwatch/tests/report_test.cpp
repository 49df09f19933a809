// The report formatter: the label column, entry numbers and indentation, cut and two-line labels,
// the field printers, and session entries as a table of (entry fields, expected lines).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "fixture.h"
#include "report.h"

namespace hubwatch_test {
namespace {

std::string shown(std::function<void()> body) { return tavrin::test::capture_output(body).out; }
// Values start at column 45, counted from 0. A line longer than 45 characters must not be passed,
// since the unsigned subtraction would wrap and the string constructor would throw.
std::string pad(const std::string& line) { return line + std::string(45 - line.size(), ' '); }

TEST(Label, EntryNumberIndentsTheLabelsAndTheValueStartsAtColumn45) {
  Loaded loaded;
  hubwatch::Hubwatch& program = *loaded;
  // Labels are writable arrays and not literals, because the printers may shorten a label in
  // place.
  char first[] = "Session ID";
  char next[] = "LU alias";
  const std::string out = shown([&] {
    // The entry number starts a new line and sets the indent to its own width: "12>" is 3
    // characters. The first label follows it directly, and the next one gets 3 blanks instead.
    hubwatch::print_entry_number(program, 12);
    hubwatch::print_unsigned_field(program, first, 1);
    hubwatch::print_unsigned_field(program, next, 2);
  });
  EXPECT_EQ(out, "\n" + pad("12>Session ID") + "1\n" + pad("   LU alias") + "2\n");
  EXPECT_EQ(program.report.indent, 3);
}

TEST(Label, ALongLabelIsCutInPlaceForTheRestOfTheRun) {
  Loaded loaded;
  hubwatch::Hubwatch& program = *loaded;
  char label[] = "A label of fifty characters, too long for its line";
  ASSERT_EQ(std::strlen(label), 50u);
  // With an indent of 2, the label has 45 - 2 - 1 = 42 characters, as one blank must stay before
  // the value. The cut changes the caller's array, so a later print of the same label is short
  // even with a smaller indent.
  program.report.indent = 2;
  const std::string out = shown([&] { hubwatch::print_unsigned_field(program, label, 9); });
  EXPECT_EQ(std::string(label), std::string("A label of fifty characters, too long for ").substr(0, 42));
  EXPECT_EQ(out, "  " + std::string(label) + " 9\n");
}

TEST(Counter, ShowsEvery64BitValueExactly) {
  Loaded loaded;
  // The values lie where a conversion in parts would go wrong: 4294967296 has a low half of zero,
  // 4294967295 has a high half of zero, and 10000000000000000000 is too large for a signed 64-bit
  // number and has only zeros after its first digit.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"}, {4294967296ull, "4294967296"}, {4294967295ull, "4294967295"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {10000000000000000000ull, "10000000000000000000"}};
  for (const auto& [value, digits] : cases) {
    char label[] = "Data bytes sent";
    std::uint8_t field[8];
    // The field is handed over as raw bytes, in the order in which this machine stores the number.
    std::memcpy(field, &value, 8);
    EXPECT_EQ(shown([&] { hubwatch::print_counter_field(*loaded, label, field); }),
              pad("Data bytes sent") + digits + "\n");
  }
}

// One session entry, changed by a case, printed alone after entry number 7.
struct EntryCase {
  const char* name;
  bool second_display_available;
  std::function<void(Bytes&)> change;
  std::vector<std::string> expected;  // the lines that must appear, in order
  std::vector<std::string> absent;    // lines (label starts) that must not
};

TEST(SessionEntry, PrintsItsRowsUnderTheirConditions) {
  const EntryCase cases[] = {
      {"long form of an LU-LU session", true, [](Bytes&) {},
       {"\n7>Session ID" + std::string(33, ' ') + "X'0F1E2D3C4B5A6905'",
        pad("  Mode name") + "#INTER", pad("  Link name") + "LINKBACK",
        pad("  Session type") + "LU-LU session", pad("  Pacing type") + "Adaptive",
        pad("  Control RUs received") + "4"},
       {}},
      {"the short form stops after the profile", true,
       [](Bytes& e) { put32(e, 0, 134); e.resize(134); },
       {pad("  Function management profile") + "FM profile 19"}, {"  Pacing type"}},
      {"an SSCP-LU session has no counters", true, [](Bytes& e) { e[65] = 1; },
       {pad("  Session type") + "SSCP-LU session"}, {"  Pacing type"}},
      {"older local node: link field in hex, nothing after the state", false, [](Bytes&) {},
       {pad("  Link name (hexadecimal)") + "X'D3C9D5D2C2C1C3D240404040'",
        pad("  Session state") + "Active"},
       {"  Procedure correlation ID"}},
      {"a link field of zeros shows in hex", true,
       [](Bytes& e) { std::memset(e.data() + 50, 0, 12); },
       {pad("  Link name") + "X'" + std::string(24, '0') + "'"}, {}},
      {"values without a text of their own", true,
       [](Bytes& e) { e[66] = 9; e[132] = 4; e[134] = 5; },
       {pad("  Session state") + "Undefined value 9", pad("  Function management profile") +
        "Undefined value 4", pad("  Pacing type") + "Undefined value 5"}, {}},
      {"a blank ASCII field shows an empty value", true,
       [](Bytes& e) { put(e, 20, fake::ascii("", 8)); }, {pad("  LU alias") + "\n"}, {}},
      {"a partner's control characters show as '?'", true,
       [](Bytes& e) {
         put(e, 20, Bytes{'A', 0x1B, '[', '2', 'J', '\n', 0x7F, 'B'});
         // EBCDIC 0x27 is the escape, 0x25 the line feed
         put(e, 36, Bytes{0x7B, 0x27, 0xC1, 0x25, 0xC2, 0x40, 0x40, 0x40});
       },
       {pad("  LU alias") + "A?[2J??B\n", pad("  Mode name") + "#?A?B\n"}, {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Loaded loaded;
    hubwatch::Hubwatch& program = *loaded;
    program.second_display_available = c.second_display_available;
    Bytes entry = session_entry("LINKBACK", 5);
    c.change(entry);
    std::memcpy(program.buffer.data, entry.data(), entry.size());
    const std::string out = shown([&] {
      hubwatch::print_entry_number(program, 7);
      hubwatch::print_session_entry(program, program.buffer.data);
    });
    std::size_t at = 0;
    for (const std::string& line : c.expected) {
      const std::size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing: [" << line << "] in\n" << out;
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& line : c.absent) EXPECT_EQ(out.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace hubwatch_test
