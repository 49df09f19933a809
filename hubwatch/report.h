// The report: labelled values one per line, every value after the label column; the gateway
// block of one adjacent node and the session entries of its link. Labels are catalogue slots (cut
// in place when too long for their indentation) or the block's own literals. Everything is
// written through the guarded writer; fields are read, and converted or cut, in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display_data.h"
#include "hubwatch.h"

namespace hubwatch {

inline constexpr int kLabelColumn = 45;
inline constexpr int kLongestLabelLine = kLabelColumn - 1;

// "\n%u>" with n; the entry's labels are indented by the characters it took.
void print_entry_number(Hubwatch& program, unsigned n);

// The label, then fill up to the label column. A label holding a newline is shown on two lines,
// the second indented by one more character. A label too long for the indentation is cut in place
// to kLongestLabelLine - indent characters and stays so.
void print_label(Hubwatch& program, char* label);

// The field printers: print_label, then the value and its newline. Field bytes belong to the
// caller and may be changed in place (trailing blanks cut, EBCDIC converted). A text value shows
// every control character as '?', so that no partner's bytes drive the terminal.
void print_text_field(Hubwatch& program, char* label, std::uint8_t* field, std::size_t width);
void print_ebcdic_field(Hubwatch& program, char* label, std::uint8_t* field, std::size_t width);
void print_hex_field(Hubwatch& program, char* label, const std::uint8_t* bytes, std::size_t count);
void print_unsigned_field(Hubwatch& program, char* label, unsigned value);
void print_hex_byte_field(Hubwatch& program, char* label, std::uint8_t value);
void print_hex_long_field(Hubwatch& program, char* label, std::uint32_t value);
void print_counter_field(Hubwatch& program, char* label, const std::uint8_t* field);

// How many bytes from its start print_session_entry reads of an entry, given what is there.
std::size_t session_entry_needs(bool second_display_available, const std::uint8_t* entry,
                                std::size_t room);

// The session entries of a section whose link name field matches the link name, numbered by
// their place among all entries. entries are offsets from section.data, checked with
// session_entry_needs (display_data.h).
void show_sessions(Hubwatch& program, const std::uint8_t* link_name, const Section& section,
                   const std::vector<std::size_t>& entries);

void print_session_entry(Hubwatch& program, std::uint8_t* entry);

// The gateway block of one adjacent node: box line, the three names, its sessions on the link,
// three newlines.
void write_gateway_block(Hubwatch& program, const char* adjacent_node_name,
                         const std::uint8_t* local_node_name, const std::uint8_t* link_name,
                         const Section& sessions, const std::vector<std::size_t>& entries);

}  // namespace hubwatch
