// DISPLAY (opcode 0x1B00, entries APPC and ACSMGT): copies the node's configuration and state, as
// numbered sections, into a buffer the caller gives, and returns a far pointer to each section it
// was asked for. The block comes in two layouts, which differ only in how many sections they can
// ask for and so where the section pointers start: the current layout (52, 18 sections) and the
// older one (44, 9 sections). A node of the older kind answers the current layout with
// kParameterCheck / kTooManySections. This header holds the block only; the layout of the data in
// the buffer is under tavrin/display/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::display {

inline constexpr std::size_t kInitialSectionLength = 10;  // 4, host order: where the pointers start
inline constexpr std::size_t kBufferLength = 14;          // 4, host order: bytes the buffer holds
inline constexpr std::size_t kBufferPointer = 18;         // 4, far pointer to the data buffer
inline constexpr std::size_t kSectionCount = 22;          // 4, host order
inline constexpr std::size_t kSectionRequests = 34;       // 1 per section: 1 asks for that section

// Current layout: request bytes 34-51, section pointers 52-123 (the block ends with them).
inline constexpr std::uint32_t kNewInitialSectionLength = 52;
inline constexpr std::uint32_t kNewSectionCount = 18;
inline constexpr std::size_t kNewSize = 124;

// Older layout: request bytes 34-42, section pointers 44-79; the block is 114 bytes long.
inline constexpr std::uint32_t kOldInitialSectionLength = 44;
inline constexpr std::uint32_t kOldSectionCount = 9;
inline constexpr std::size_t kOldSize = 114;

inline constexpr unsigned char kRequested = 1;
inline constexpr unsigned char kNotRequested = 0;

// Section numbers.
inline constexpr unsigned kSectionNode = 0;       // the node's own names (display/node_section.h)
inline constexpr unsigned kSectionLus = 1;        // LUs, partners, modes (display/lu_entries.h)
inline constexpr unsigned kSectionSessions = 4;   // display/session_entry.h
inline constexpr unsigned kSectionLinks = 5;      // logical links (display/link_entry.h)
inline constexpr unsigned kSectionX25Links = 8;   // X.25 physical links (display/x25_link_entry.h)

// The request byte of section n.
constexpr std::size_t section_request(unsigned n) { return kSectionRequests + n; }

// The section pointer of section n (4 bytes, far pointer; null when the section is not returned).
constexpr std::size_t section_pointer(std::uint32_t initial_section_length, unsigned n) {
  return initial_section_length + 4 * std::size_t{n};
}

// The smallest block that holds every section pointer of a layout.
constexpr std::size_t required_size(std::uint32_t initial_section_length,
                                    std::uint32_t section_count) {
  return section_pointer(initial_section_length, section_count);
}

}  // namespace tavrin::display
