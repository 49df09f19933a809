// The section header of DISPLAY section 8, the X.25 physical links (entries in x25_link_entry.h).
// It differs from the header the other sections share (section_header.h): the entry count is at
// offset 6, and the two bytes at offset 4 are reserved and zero. The first-entry offset is a
// 4-byte field of which some readers take the low 2 bytes (see section_header.h). Host order.
#pragma once

#include <cstddef>

namespace tavrin::display::x25_section_header {
inline constexpr std::size_t kFirstEntryOffset = 0;  // 4: from the section start to its first entry
inline constexpr std::size_t kFirstEntryOffsetWidth = 4;
inline constexpr std::size_t kReserved = 4;          // 2, zero
inline constexpr std::size_t kEntryCount = 6;        // 2: number of entries
inline constexpr std::size_t kEntryCountWidth = 2;
inline constexpr std::size_t kSize = 8;
}  // namespace tavrin::display::x25_section_header
