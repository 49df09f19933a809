// Reading the X.25 event record that the event-wait entry stores at the start of LINKMEND's event
// area (layout in tavrin/x25.h): the event code and qualifier of its information block, reached
// through the block offset at offset 4 of the area. Every read stays inside the bytes the entry
// says it stored; a record too short for what it points at holds no event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace linkmend {

struct X25Event {
  std::uint32_t code = 0;
  std::uint32_t qualifier = 0;
};

// The event of the record in the first stored bytes of area, or nothing when the record, or the
// information block its offset names, does not lie wholly inside them.
std::optional<X25Event> read_x25_event(const std::uint8_t* area, std::size_t stored);

// Code 23 with qualifier 2: an adapter failed and its links are down.
bool is_adapter_failure(const X25Event& event);

}  // namespace linkmend
