// What the fake knows of each verb: its catalogue row (tavrin/catalogue.h: name, entries, the
// data area it sends and the one its answer fills), and the one field besides, RECEIVE_AND_WAIT's
// what_received, that an answer may set by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tavrin/catalogue.h"
#include "tavrin_fake.h"

namespace fake::detail {

using VerbInfo = tavrin::catalogue::Verb;
using DataArea = tavrin::catalogue::DataArea;
using tavrin::catalogue::area_end;
using tavrin::catalogue::area_length;

// nullptr for an opcode the fake does not know.
const VerbInfo* find_verb_info(std::uint16_t opcode);
std::string verb_name(std::uint16_t opcode);
bool takes_entry(const VerbInfo& info, Entry entry);
// The offset of the verb's what_received field, if it has one.
std::optional<std::size_t> what_received_field(const VerbInfo& info);

}  // namespace fake::detail
