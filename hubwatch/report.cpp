/*
 * Prints the gateway block: a heading, then the partner's session entries that lie on the given
 * link, as labelled lines through write_guarded. write_gateway_block calls show_sessions, which
 * picks the entries and has print_session_entry lay out their fields. The field printers begin
 * with print_label, which aligns the values by the indent that print_entry_number leaves in
 * program.report. Printing edits labels and fields in place, so anything needed again in its first
 * form must be copied before. The entries must have passed section_entries with
 * session_entry_needs, because no length is checked here again.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "apd_messages.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/session_entry.h"
#include "verbs.h"

namespace hubwatch {
namespace {

namespace se = tavrin::display::session_entry;

// Serves both as the padding byte and as the lower limit of EBCDIC text: the codes below it are
// control characters.
constexpr std::uint8_t kEbcdicBlank = 0x40;
constexpr char kBoxLine[] = "+----------------------------------------------------+\n";

// print_label cuts this text to length for the indent and for the gap before the value; a text
// shorter than the asked length simply gives fewer characters.
const char* filler(Hubwatch& program) { return slot_text(program.catalogue, apd::kFiller); }

// A partner's bytes as the terminal gets them: up to the first zero byte, every control character
// (an escape, a line end, a backspace, ...) shown as '?', so that every value stays on its line
// and no display server drives the user's terminal.
std::string shown_text(const char* text, std::size_t length) {
  std::string shown;
  for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
    // Where char is signed, 0xE9 would be negative and pass for a control character; as an
    // unsigned byte it is kept.
    const auto byte = static_cast<unsigned char>(text[i]);
    shown += byte < 0x20 || byte == 0x7F ? '?' : text[i];
  }
  return shown;
}

char* label_of(Hubwatch& program, unsigned number) {
  char* slot = program.catalogue.slot(number);
  // print_label writes into the label it gets, so the fallback must be writable and outlive this
  // call; it is emptied again on each use.
  static char empty[1];
  empty[0] = '\0';
  return slot == nullptr ? empty : slot;
}

// An enumerated value: its own text, or message 75 with the value.
struct ValueText {
  unsigned value;
  unsigned number;
};

// N is taken from the braced list at the call, so a row can be added there without keeping a
// count. The first row with the value wins.
template <std::size_t N>
void print_enumeration(Hubwatch& program, unsigned label, std::uint8_t value,
                       const ValueText (&texts)[N]) {
  print_label(program, label_of(program, label));
  for (const ValueText& text : texts) {
    if (text.value == value) {
      show_message(program.catalogue, text.number);
      return;
    }
  }
  write_number_message(program.catalogue, slot_text(program.catalogue, apd::kUnknownValue), value);
}

}  // namespace

void print_entry_number(Hubwatch& program, unsigned n) {
  const int written = write_guarded(program.catalogue, "\n%u>", n);
  // The count includes the line end, which takes no column: entry 12 writes "\n12>", 4 characters,
  // and gives an indent of 3.
  program.report.indent = written - 1;
  program.report.at_entry_start = true;
}

// Writes the label and then fills up to kLabelColumn, where the value starts. With an indent of 3,
// a 10-character label counts 13 right after an entry number, and 14 on a later line, where a
// blank follows it. The rest of the column is fill.
void print_label(Hubwatch& program, char* label) {
  ReportState& report = program.report;
  const Catalogue& catalogue = program.catalogue;
  const char* fill = filler(program);
  // While output is off the counts are -1; the arithmetic then has no visible effect, but the
  // label is never cut outside its text.
  const int indent = std::max(report.indent, 0);

  char* second_line = nullptr;
  char remembered = '\0';
  // A label may hold two lines. The first byte of the second is swapped for a zero, so that length
  // and output stop after the line end: "Sent\nbytes" becomes "Sent\n" with 'b' remembered.
  if (char* newline = std::strchr(label, '\n'); newline != nullptr) {
    second_line = newline + 1;
    remembered = *second_line;
    *second_line = '\0';
  }
  const int length = static_cast<int>(std::strlen(label));
  if (length + indent > kLongestLabelLine) {
    // An indent of 3 leaves kLongestLabelLine - 3 characters; the lower limit of 0 keeps the index
    // from going in front of the label.
    label[std::max(kLongestLabelLine - indent, 0)] = '\0';
    second_line = nullptr;  // cut: one line from now on
  }

  int count = 0;
  // The entry number already fills the indent on this line, so no fill is written and its width is
  // only added to the count. Clearing the flag makes the next label start with the fill.
  if (report.at_entry_start) {
    count = write_guarded(catalogue, "%s", label) + report.indent;
    report.at_entry_start = false;
  } else {
    count = write_guarded(catalogue, "%.*s%s ", report.indent, fill, label);
  }
  // The remembered byte goes back before printing; without it the second line would come out empty
  // and the label would stay cut for its next use.
  if (second_line != nullptr) {
    *second_line = remembered;
    count = write_guarded(catalogue, "%.*s%s ", report.indent + 1, fill, second_line) + 1;
  }
  // A second line longer than the column gets no fill (a negative precision would print it all).
  write_guarded(catalogue, "%.*s", std::max(kLabelColumn - count, 0), fill);
}

void print_text_field(Hubwatch& program, char* label, std::uint8_t* field, std::size_t width) {
  print_label(program, label);
  // The field needs no zero byte at its end, since the length bounds everything. Trailing blanks
  // are overwritten with zeros in the field itself, and an all-blank field prints as an empty
  // value.
  std::size_t length = width;
  while (length > 0 && field[length - 1] == ' ') field[--length] = '\0';
  const std::string shown = shown_text(reinterpret_cast<const char*>(field), length);
  write_guarded(program.catalogue, "%s\n", shown.c_str());
}

void print_ebcdic_field(Hubwatch& program, char* label, std::uint8_t* field, std::size_t width) {
  // A first byte below 0x40 means the field is not text, so it is shown in hex without its
  // trailing blanks: 00 1A 40 40 gives X'001A'. A width of 0 skips this test and prints an empty
  // value.
  if (width > 0 && field[0] < kEbcdicBlank) {
    std::size_t count = width;
    while (count > 0 && field[count - 1] == kEbcdicBlank) --count;
    print_hex_field(program, label, field, count);
    return;
  }
  // The conversion overwrites the field, so printing the same field again would convert bytes that
  // are ASCII already.
  convert_to_ascii(program.buffer, field, width);
  print_text_field(program, label, field, width);
}

void print_hex_field(Hubwatch& program, char* label, const std::uint8_t* bytes,
                     std::size_t count) {
  print_label(program, label);
  // The value is put together first and written in one call. A count of 0 gives X''.
  std::string value = "X'";
  for (std::size_t i = 0; i < count; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    value += digits;
  }
  value += "'\n";
  write_guarded(program.catalogue, "%s", value.c_str());
}

void print_unsigned_field(Hubwatch& program, char* label, unsigned value) {
  print_label(program, label);
  write_guarded(program.catalogue, "%u\n", value);
}

void print_hex_byte_field(Hubwatch& program, char* label, std::uint8_t value) {
  print_label(program, label);
  write_guarded(program.catalogue, "X'%02X'\n", static_cast<unsigned>(value));
}

void print_hex_long_field(Hubwatch& program, char* label, std::uint32_t value) {
  print_label(program, label);
  write_guarded(program.catalogue, "X'%08lX'\n", static_cast<unsigned long>(value));
}

void print_counter_field(Hubwatch& program, char* label, const std::uint8_t* field) {
  print_label(program, label);
  std::uint64_t value;
  // Copied because the field may not be aligned for a 64-bit read; the bytes are taken in the
  // machine's own order.
  std::memcpy(&value, field, sizeof value);
  // Digits are taken off the low end until the rest fits in 32 bits.
  char digits[21];
  std::size_t first = sizeof digits - 1;
  digits[first] = '\0';
  // For 5000000000 one pass stores '0' and leaves 500000000, which fits in 32 bits, so %lu and %s
  // together print 5000000000. Zeros inside the number survive because each digit is stored as a
  // character. The largest 64-bit value has 20 digits, so the array cannot run over.
  while ((value >> 32) != 0) {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  write_guarded(program.catalogue, "%lu%s\n", static_cast<unsigned long>(value), digits + first);
}

std::size_t session_entry_needs(bool second_display_available, const std::uint8_t* entry,
                                std::size_t room) {
  // These limits end at the last fixed field print_session_entry reads at each display level. A
  // field printed beyond them needs a higher limit here.
  constexpr std::size_t kCommon = se::kSessionState + 1;
  constexpr std::size_t kCurrent = se::kFmProfile + 1;
  if (!second_display_available) return kCommon;
  // The length and type bytes read below may lie outside a shorter entry. Answering more than the
  // room marks it as cut short without touching them.
  if (room < kCurrent) return kCurrent;
  // The CP name's length comes from the entry and can be up to 255, so the name may reach past the
  // fixed fields.
  std::size_t needs =
      std::max(kCurrent, se::kPcidCpName + std::size_t{entry[se::kPcidCpNameLength]});
  // The same condition decides in print_session_entry whether pacing type and counters are
  // printed; the two must change together.
  if (tavrin::get_host32(entry + se::kLength) != se::kShortSize &&
      entry[se::kSessionType] == se::kTypeLuLu) {
    needs = std::max(needs, se::kLongSize);
  }
  return needs;
}

void show_sessions(Hubwatch& program, const std::uint8_t* link_name, const Section& section,
                   const std::vector<std::size_t>& entries) {
  // The link name is compared up to and including its first zero byte, or over all 12 bytes.
  const std::uint8_t* zero = std::find(link_name, link_name + kLinkNameWidth, 0);
  // A name of two bytes and a zero is compared over 3 bytes, so a longer name with the same start
  // does not match and bytes behind the zero do not matter.
  const std::size_t compared =
      zero == link_name + kLinkNameWidth ? kLinkNameWidth : (zero - link_name) + 1;
  unsigned number = 0;
  for (const std::size_t offset : entries) {
    // Skipped entries are counted too, so the number is the position in the section: matches at
    // places 2 and 5 print as "2>" and "5>".
    ++number;
    std::uint8_t* entry = section.data + offset;
    // Compared before printing, because print_session_entry may convert the entry's link name in
    // place.
    if (std::memcmp(entry + se::kLinkName, link_name, compared) != 0) continue;
    print_entry_number(program, number);
    print_session_entry(program, entry);
  }
}

void print_session_entry(Hubwatch& program, std::uint8_t* e) {
  namespace a = apd;
  auto label = [&](unsigned number) { return label_of(program, number); };

  print_hex_field(program, label(a::kLabelSessionId), e + se::kSessionId, se::kSessionIdWidth);
  print_hex_long_field(program, label(a::kLabelConversationId),
                       tavrin::get_host32(e + se::kConversationId));
  // The two aliases are printed without conversion, unlike the mode name and the names further
  // down.
  print_text_field(program, label(a::kLabelLuAlias), e + se::kLuAlias, se::kLuAliasWidth);
  print_text_field(program, label(a::kLabelPartnerLuAlias), e + se::kPartnerLuAlias,
                   se::kPartnerLuAliasWidth);
  print_ebcdic_field(program, label(a::kLabelModeName), e + se::kModeName, se::kModeNameWidth);
  print_unsigned_field(program, label(a::kLabelSendRuSize), tavrin::get_host16(e + se::kSendRuSize));
  print_unsigned_field(program, label(a::kLabelReceiveRuSize),
                       tavrin::get_host16(e + se::kReceiveRuSize));
  print_unsigned_field(program, label(a::kLabelSendPacing), e[se::kSendPacing]);
  print_unsigned_field(program, label(a::kLabelReceivePacing), e[se::kReceivePacing]);
  if (program.second_display_available) {
    print_ebcdic_field(program, label(a::kLabelLinkName), e + se::kLinkName, se::kLinkNameWidth);
  } else {
    print_hex_field(program, label(a::kLabelLinkHex), e + se::kLinkName, se::kLinkNameWidth);
  }
  print_hex_byte_field(program, label(a::kLabelDestinationAddress), e[se::kDestinationAddress]);
  print_hex_byte_field(program, label(a::kLabelOriginAddress), e[se::kOriginAddress]);
  print_label(program, label(a::kLabelAddressAssignor));
  write_guarded(program.catalogue, "B'%u'\n", static_cast<unsigned>(e[se::kAddressAssignor]));
  print_enumeration(program, a::kLabelSessionType, e[se::kSessionType],
                    {{se::kTypeSscpPu, a::kTypeSscpPu},
                     {se::kTypeSscpLu, a::kTypeSscpLu},
                     {se::kTypeLuLu, a::kTypeLuLu}});
  print_enumeration(program, a::kLabelSessionState, e[se::kSessionState],
                    {{se::kStateBinding, a::kStateBinding},
                     {se::kStateActive, a::kStateActive},
                     {se::kStateUnbinding, a::kStateUnbinding}});
  // At the older display level the entry was checked only up to the session state, so nothing
  // beyond it may be read.
  if (!program.second_display_available) return;

  print_hex_field(program, label(a::kLabelPcid), e + se::kPcid, se::kPcidWidth);
  // The width comes from the entry itself; session_entry_needs has made sure that many bytes are
  // there.
  print_ebcdic_field(program, label(a::kLabelPcidCpName), e + se::kPcidCpName,
                     e[se::kPcidCpNameLength]);
  print_hex_field(program, label(a::kLabelSessionCorrelator), e + se::kSessionCorrelator,
                  se::kSessionCorrelatorWidth);
  print_ebcdic_field(program, label(a::kLabelFqLuName), e + se::kFqLuName, se::kFqLuNameWidth);
  print_ebcdic_field(program, label(a::kLabelFqPartnerLuName), e + se::kFqPartnerLuName,
                     se::kFqPartnerLuNameWidth);
  print_enumeration(program, a::kLabelFmProfile, e[se::kFmProfile],
                    {{se::kFmProfileNone, a::kFmProfileNone},
                     {se::kFmProfile18, a::kFmProfile18},
                     {se::kFmProfile19, a::kFmProfile19}});
  // Short entries and sessions other than LU-LU were not checked for the fields below, so they end
  // here.
  if (tavrin::get_host32(e + se::kLength) == se::kShortSize ||
      e[se::kSessionType] != se::kTypeLuLu) {
    return;
  }
  print_enumeration(program, a::kLabelPacingType, e[se::kPacingType],
                    {{se::kPacingFixed, a::kPacingFixed}, {se::kPacingAdaptive, a::kPacingAdaptive}});
  // Pairs each label with the offset of its 8-byte counter; the order of the rows is the order of
  // the lines.
  const std::pair<unsigned, std::size_t> counters[] = {
      {a::kLabelDataBytesSent, se::kDataBytesSent},
      {a::kLabelDataBytesReceived, se::kDataBytesReceived},
      {a::kLabelDataRusSent, se::kDataRusSent},
      {a::kLabelDataRusReceived, se::kDataRusReceived},
      {a::kLabelControlRusSent, se::kControlRusSent},
      {a::kLabelControlRusReceived, se::kControlRusReceived}};
  for (const auto& [number, offset] : counters) {
    print_counter_field(program, label(number), e + offset);
  }
}

void write_gateway_block(Hubwatch& program, const char* adjacent_node_name,
                         const std::uint8_t* local_node_name, const std::uint8_t* link_name,
                         const Section& sessions, const std::vector<std::size_t>& entries) {
  // Arrays rather than pointers to literals, because print_label may write into its label.
  char gateway_label[] = "GATEWAY";
  char local_label[] = "Local Name";
  char link_label[] = "Link Name";
  // print_ebcdic_field converts in place. Without the copy the caller's node name would turn to
  // ASCII, and find_link_name would match nothing for the next node.
  std::array<std::uint8_t, kNodeNameWidth> local_copy;
  std::memcpy(local_copy.data(), local_node_name, kNodeNameWidth);
  // show_sessions below still compares the EBCDIC link name with the entries, so only this copy is
  // converted.
  std::array<std::uint8_t, kLinkNameWidth> link_copy;
  std::memcpy(link_copy.data(), link_name, kLinkNameWidth);

  write_guarded(program.catalogue, "%s", kBoxLine);
  // The heading takes its indent from the last entry number printed, which may belong to the
  // previous block; before any entry it is 0.
  print_label(program, gateway_label);
  const std::string adjacent = shown_text(adjacent_node_name, std::strlen(adjacent_node_name));
  write_guarded(program.catalogue, "%s\n", adjacent.c_str());
  print_ebcdic_field(program, local_label, local_copy.data(), local_copy.size());
  print_ebcdic_field(program, link_label, link_copy.data(), link_copy.size());
  show_sessions(program, link_name, sessions, entries);
  write_guarded(program.catalogue, "\n\n\n");
}

}  // namespace hubwatch
