/*
 * Answers the fake's questions about a verb from the shared catalogue, adding a printable name for
 * unknown opcodes and a mapping from the fake's entries to the catalogue's.
 */
#include "verb_table.h"

#include <cstdio>

#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/opcodes.h"

namespace fake::detail {

const VerbInfo* find_verb_info(std::uint16_t opcode) {
  return tavrin::catalogue::find_verb(opcode);
}

std::string verb_name(std::uint16_t opcode) {
  if (const VerbInfo* info = find_verb_info(opcode)) return std::string(info->name);
  // Opcode 0x3C01, which has no row, gives "opcode 0x3C01": 13 characters and a terminator, the
  // same length for every 16-bit value.
  char text[32];
  std::snprintf(text, sizeof text, "opcode 0x%04X", opcode);
  return text;
}

bool takes_entry(const VerbInfo& info, Entry entry) {
  using tavrin::catalogue::VerbEntry;
  switch (entry) {
    case Entry::kAppc: return tavrin::catalogue::takes_entry(info, VerbEntry::kAppc);
    case Entry::kAcssvc: return tavrin::catalogue::takes_entry(info, VerbEntry::kAcssvc);
    case Entry::kAcsmgt: return tavrin::catalogue::takes_entry(info, VerbEntry::kAcsmgt);
    // No catalogue verb is taken through these entries, whatever its row says.
    case Entry::kCpicDirect:
    case Entry::kCpicByReference:
    case Entry::kRemoteQuery:
    case Entry::kX25: return false;
  }
  // Reached only by a value not listed above; with no default, compilers can warn of an unhandled
  // enumerator.
  return false;
}

std::optional<std::size_t> what_received_field(const VerbInfo& info) {
  // The field is two bytes, most significant first, so it is written with put_be16, not
  // put_host16.
  if (info.opcode == tavrin::op::kReceiveAndWait) return tavrin::receive_and_wait::kWhatReceived;
  return std::nullopt;
}

}  // namespace fake::detail
