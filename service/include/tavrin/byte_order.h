// Byte-order helpers for verb blocks and records.
//
// Verb blocks mix two orders: opcode, primary_rc, secondary_rc, what_received and sense data are
// stored most significant byte first (the "be" helpers); lengths, counts, offsets and far pointers
// are in host order (the "host" helpers). The by-reference CPI-C calls pass every integer most
// significant byte first. These helpers never check bounds: callers pass a field inside a block
// whose size they have already checked.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavrin {

inline void put_be16(std::uint8_t* field, std::uint16_t value) {
  field[0] = static_cast<std::uint8_t>(value >> 8);
  field[1] = static_cast<std::uint8_t>(value);
}

inline void put_be32(std::uint8_t* field, std::uint32_t value) {
  field[0] = static_cast<std::uint8_t>(value >> 24);
  field[1] = static_cast<std::uint8_t>(value >> 16);
  field[2] = static_cast<std::uint8_t>(value >> 8);
  field[3] = static_cast<std::uint8_t>(value);
}

inline std::uint16_t get_be16(const std::uint8_t* field) {
  return static_cast<std::uint16_t>((field[0] << 8) | field[1]);
}

inline std::uint32_t get_be32(const std::uint8_t* field) {
  return (std::uint32_t{field[0]} << 24) | (std::uint32_t{field[1]} << 16) |
         (std::uint32_t{field[2]} << 8) | std::uint32_t{field[3]};
}

inline void put_host16(std::uint8_t* field, std::uint16_t value) { std::memcpy(field, &value, 2); }
inline void put_host32(std::uint8_t* field, std::uint32_t value) { std::memcpy(field, &value, 4); }

inline std::uint16_t get_host16(const std::uint8_t* field) {
  std::uint16_t value;
  std::memcpy(&value, field, 2);
  return value;
}

inline std::uint32_t get_host32(const std::uint8_t* field) {
  std::uint32_t value;
  std::memcpy(&value, field, 4);
  return value;
}

// Little-endian fields (the message-log verb stores its message number and insert length so).
inline void put_le16(std::uint8_t* field, std::uint16_t value) {
  field[0] = static_cast<std::uint8_t>(value);
  field[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t get_le16(const std::uint8_t* field) {
  return static_cast<std::uint16_t>(field[0] | (field[1] << 8));
}

}  // namespace tavrin
