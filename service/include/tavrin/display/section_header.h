// The framing every DISPLAY data section shares (all numbers host order): a section header at the
// section pointer, then its entries one after another, each reached from the one before by the
// entry's length. Section 0 is the exception: it has no header (node_section.h). Section 8 keeps
// its entry count elsewhere in its header (x25_section_header.h).
//
// The first-entry offset and every entry length are 4-byte fields. Some readers take the whole
// field, others only its low 2 bytes (a 16-bit read at the same offset, which on the little-endian
// hosts the suite runs on is the low half); the node keeps these values below 65536 so that both
// readings agree. Readers bounds-check every offset and length against the data they were given.
#pragma once

#include <cstddef>

namespace tavrin::display::section_header {
inline constexpr std::size_t kFirstEntryOffset = 0;  // 4: from the section start to its first entry
inline constexpr std::size_t kFirstEntryOffsetWidth = 4;
inline constexpr std::size_t kEntryCount = 4;        // 2: number of entries
inline constexpr std::size_t kSize = 6;
}  // namespace tavrin::display::section_header

namespace tavrin::display::entry {
inline constexpr std::size_t kLength = 0;  // 4: the entry's length, the offset to the next entry
inline constexpr std::size_t kLengthWidth = 4;
}  // namespace tavrin::display::entry
