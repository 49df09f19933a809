// What the fake knows of each verb: its name, the entries that take it, and the far pointers in
// its block that name data the program gives (sent) or an area the answer fills (received), each
// with the field that gives its length. Offsets come from the block headers of tavrin/blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tavrin_fake.h"

namespace fake::detail {

enum class LengthKind { kHost16, kLe16, kHost32 };

struct DataArea {
  std::size_t pointer = 0;  // offset of the far pointer
  std::size_t length = 0;   // offset of the length field
  LengthKind kind = LengthKind::kHost16;
};

struct VerbInfo {
  std::uint16_t opcode = 0;
  const char* name = "";
  bool on_appc = false;
  bool on_acssvc = false;
  bool on_acsmgt = false;
  std::optional<DataArea> sent;
  std::optional<DataArea> received;
  std::optional<std::size_t> received_count;  // set to the bytes placed (RECEIVE_AND_WAIT)
  std::optional<std::size_t> what_received;
};

// nullptr for an opcode the fake does not know.
const VerbInfo* find_verb_info(std::uint16_t opcode);
std::string verb_name(std::uint16_t opcode);
bool takes_entry(const VerbInfo& info, Entry entry);

// The end of the area's fields in the block: a block shorter than this cannot hold them.
std::size_t area_end(const DataArea& area);
// The length the block gives the area; the caller has checked area_end against the block.
std::size_t area_length(const std::uint8_t* block, const DataArea& area);

}  // namespace fake::detail
