// Name fields of verb blocks and DISPLAY data as the node reads and writes them: EBCDIC or ASCII,
// blank-padded, fixed width. The one node folder every other may include; it includes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::node {

// The text of an EBCDIC field, converted with the full character set, trailing blanks and zero
// bytes removed.
std::string read_ebcdic_field(const std::uint8_t* field, std::size_t width);
// Writes text (cut to width) in EBCDIC, blank-filled.
void write_ebcdic_field(std::uint8_t* field, std::size_t width, const std::string& text);
// An ASCII field (aliases), trailing blanks and zero bytes removed.
std::string read_ascii_field(const std::uint8_t* field, std::size_t width);
void write_ascii_field(std::uint8_t* field, std::size_t width, const std::string& text);

}  // namespace tavrin::node
