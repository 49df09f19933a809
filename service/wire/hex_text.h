// Bytes written as upper-case hexadecimal digits, two a byte, no separator: how ids (sessions,
// conversations, TPs) and data previews are shown in logs, status and traces.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrin::wire {

inline std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace tavrin::wire
