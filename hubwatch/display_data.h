// DISPLAY data as HUBWATCH reads it, local or from a partner: one section inside a span of
// received bytes, walked through a bounds-checked cursor. A section whose header, first-entry
// offset, entry count or entry lengths lead outside the span, or whose entries are too short for
// the fields their reader takes, is taken as missing; nothing is ever read outside the span.
// Offsets and lengths are read as their low 2 bytes (section_header.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace hubwatch {

struct Section {
  std::uint8_t* data = nullptr;  // the received bytes (inside the working buffer)
  std::size_t size = 0;          // how many there are
  std::size_t start = 0;         // where the section begins, from data
  std::uint8_t* begin() const { return data + start; }
};

// A section that starts at start and has at least count bytes there, or nothing.
std::optional<Section> section_at(std::uint8_t* data, std::size_t size, std::size_t start,
                                  std::size_t count);

// How many bytes from an entry's start its reader reads; given the bytes available from there
// (room, at least 2), it reads only within them. More than room means the entry is cut short.
using EntryNeeds = std::function<std::size_t(const std::uint8_t* entry, std::size_t room)>;

// The offsets (from data) of the section's entries in walking order, or nothing when the section
// is missing as described above. An entry count of 0 gives an empty list.
std::optional<std::vector<std::size_t>> section_entries(const Section& section,
                                                        const EntryNeeds& needs);

}  // namespace hubwatch
