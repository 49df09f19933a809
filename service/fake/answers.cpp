// The answer builders, the call record's field reader and the text helpers.

#include <algorithm>

#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin_fake.h"

namespace fake {

// The width is a minimum, not a limit: ascii("AB", 4) gives "AB" and two blanks, while
// ascii("ABCDE", 4) keeps all 5 bytes.
Bytes ascii(std::string_view text, std::size_t width) {
  Bytes bytes(text.begin(), text.end());
  if (bytes.size() < width) bytes.resize(width, ' ');
  return bytes;
}

// Padding comes before conversion, so the blanks that fill the width are converted along with the
// text.
Bytes ebcdic(std::string_view text, std::size_t width) {
  Bytes bytes = ascii(text, width);
  for (std::uint8_t& byte : bytes) byte = tavrin::codepage::to_ebcdic(byte);
  return bytes;
}

const char* entry_name(Entry entry) {
  switch (entry) {
    case Entry::kAppc: return "APPC";
    case Entry::kAcssvc: return "ACSSVC";
    case Entry::kAcsmgt: return "ACSMGT";
    case Entry::kCpicDirect: return "CPI-C";
    case Entry::kCpicByReference: return "CPI-C by reference";
    case Entry::kRemoteQuery: return "remote query";
    case Entry::kX25: return "X.25";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default, so a
  // compiler can warn when a new one lacks a name.
  return "?";
}

VerbAnswer& VerbAnswer::codes(std::uint16_t primary_rc, std::uint32_t secondary_rc) {
  primary = primary_rc;
  secondary = secondary_rc;
  return *this;
}

// Entries are appended, so a second call with the same offset adds another entry instead of
// replacing the first.
VerbAnswer& VerbAnswer::field(std::size_t offset, Bytes bytes) {
  fields.emplace_back(offset, std::move(bytes));
  return *this;
}

VerbAnswer& VerbAnswer::be16(std::size_t offset, std::uint16_t value) {
  Bytes bytes(2);
  tavrin::put_be16(bytes.data(), value);
  return field(offset, std::move(bytes));
}

VerbAnswer& VerbAnswer::be32(std::size_t offset, std::uint32_t value) {
  Bytes bytes(4);
  tavrin::put_be32(bytes.data(), value);
  return field(offset, std::move(bytes));
}

// Uses the machine's own byte order, unlike be16: on a little-endian machine 0x1234 is stored as
// 34 12.
VerbAnswer& VerbAnswer::host16(std::size_t offset, std::uint16_t value) {
  Bytes bytes(2);
  tavrin::put_host16(bytes.data(), value);
  return field(offset, std::move(bytes));
}

VerbAnswer& VerbAnswer::host32(std::size_t offset, std::uint32_t value) {
  Bytes bytes(4);
  tavrin::put_host32(bytes.data(), value);
  return field(offset, std::move(bytes));
}

VerbAnswer& VerbAnswer::what_received(std::uint16_t value) {
  what_received_value = value;
  return *this;
}

VerbAnswer& VerbAnswer::data(Bytes bytes) {
  data_bytes = std::move(bytes);
  return *this;
}

// Only the two offsets are recorded and no address is formed, so this may be called before or
// after data().
VerbAnswer& VerbAnswer::pointer_into_data(std::size_t offset, std::size_t data_offset) {
  data_pointers.emplace_back(offset, data_offset);
  return *this;
}

CallAnswer& CallAnswer::rc(CM_INT32 value) {
  return_code = value;
  return *this;
}

// Reaches the program only in the by-reference form; the direct form drops it in result_of.
CallAnswer& CallAnswer::result(std::uint16_t value) {
  function_result = value;
  return *this;
}

CallAnswer& CallAnswer::conversation_id(Bytes id) { return out("conversation_ID", std::move(id)); }
CallAnswer& CallAnswer::data(Bytes buffer) { return out("buffer", std::move(buffer)); }
CallAnswer& CallAnswer::data_received(CM_INT32 value) { return out("data_received", value); }
// Needed only to report something other than the truth: without it, Receive answers the number of
// buffer bytes it placed.
CallAnswer& CallAnswer::received_length(CM_INT32 value) { return out("received_length", value); }
CallAnswer& CallAnswer::status_received(CM_INT32 value) { return out("status_received", value); }
CallAnswer& CallAnswer::request_to_send_received(CM_INT32 value) {
  return out("request_to_send_received", value);
}
CallAnswer& CallAnswer::side_info_entry(Bytes entry) {
  return out("side_info_entry", std::move(entry));
}

// Integers and bytes are kept in separate maps, and CallScope looks in just one of them for a
// given parameter, so a value given with the wrong type is not found. Naming a parameter again
// replaces its value.
CallAnswer& CallAnswer::out(std::string name, CM_INT32 value) {
  ints[std::move(name)] = value;
  return *this;
}

CallAnswer& CallAnswer::out(std::string name, Bytes value) {
  bytes[std::move(name)] = std::move(value);
  return *this;
}

Bytes Call::field(std::size_t offset, std::size_t width) const {
  if (offset >= block.size()) return {};
  // The result can be shorter than width: in a block of 10 bytes, offset 8 with width 4 ends at 10
  // and gives 2 bytes.
  const std::size_t end = std::min(block.size(), offset + width);
  return Bytes(block.begin() + static_cast<std::ptrdiff_t>(offset),
               block.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace fake
