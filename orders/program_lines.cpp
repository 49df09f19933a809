/*
 * Builds the fixed-width fields and the output lines of the order programs. Text given to
 * show_line goes through its byte form, so both forms mask and flush alike; failure_line returns a
 * string without a newline, which show_line adds.
 */
#include "program_lines.h"

#include <algorithm>
#include <cinttypes>

#include "tavrin/byte_order.h"

namespace orders {

std::array<unsigned char, 4> int_field(std::uint32_t value) {
  std::array<unsigned char, 4> field{};
  tavrin::put_be32(field.data(), value);
  return field;
}

void fill_text(unsigned char* field, std::string_view text, std::size_t width) {
  const std::size_t n = std::min(text.size(), width);
  std::copy_n(text.data(), n, field);
  std::fill(field + n, field + width, static_cast<unsigned char>(' '));
}

void show_line(std::FILE* out, const unsigned char* bytes, std::size_t length) {
  std::string line(reinterpret_cast<const char*>(bytes), length);
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // The test needs the unsigned value: where char is signed, a byte such as 0xE9 is negative and
    // would pass as below 0x20.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void show_line(std::FILE* out, std::string_view text) {
  show_line(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string failure_line(std::string_view prefix, const TerminationMessage& message,
                         std::uint32_t return_code) {
  char digits[16];
  // Nine digits is a minimum width, so 24 gives 000000024; the largest 32-bit value has ten digits
  // and still fits.
  std::snprintf(digits, sizeof digits, "%09" PRIu32, return_code);
  std::string line(prefix);
  line += message.text();
  line += " RC= ";
  line += digits;
  return line;
}

}  // namespace orders
