/*
 * Converts name fields between fixed-width bytes and strings: both readers share one trimming
 * step, and both writers fill the whole width, adding no terminator.
 */
#include "ebcdic_fields.h"

#include <algorithm>

#include "tavrin/codepage.h"

namespace tavrin::node {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

std::string read_ebcdic_field(const std::uint8_t* field, std::size_t width) {
  std::string text;
  text.reserve(width);
  for (std::size_t i = 0; i < width; ++i) {
    // A zero byte bypasses the code page so that it stays '\0' and trimming can drop it at the
    // end.
    text.push_back(field[i] == 0 ? '\0' : static_cast<char>(codepage::to_host(field[i])));
  }
  return trimmed(std::move(text));
}

void write_ebcdic_field(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    // The padding is a host blank converted like the text: "AB" in width 4 gives the EBCDIC bytes
    // of "AB" and two blanks.
    const auto c = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
    field[i] = codepage::to_ebcdic(c);
  }
}

std::string read_ascii_field(const std::uint8_t* field, std::size_t width) {
  return trimmed(std::string(reinterpret_cast<const char*>(field), width));
}

void write_ascii_field(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
  }
}

}  // namespace tavrin::node
