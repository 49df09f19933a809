// DISPLAY section 8: one entry per X.25 physical link of the node. Its section header differs from
// the others (section_header.h): the entry count is at offset 6; the two bytes at offset 4 are
// reserved and zero. Entry lengths are 4 bytes, of which some readers take the low 2.
#pragma once

#include <cstddef>

namespace tavrin::display::x25_section_header {
inline constexpr std::size_t kFirstEntryOffset = 0;  // 4: from the section start to its first entry
inline constexpr std::size_t kFirstEntryOffsetWidth = 4;
inline constexpr std::size_t kReserved = 4;          // 2, zero
inline constexpr std::size_t kEntryCount = 6;        // 2: number of entries
inline constexpr std::size_t kSize = 8;
}  // namespace tavrin::display::x25_section_header

namespace tavrin::display::x25_link_entry {
inline constexpr std::size_t kLength = 0;    // 4: offset to the next entry
inline constexpr std::size_t kLinkName = 4;  // 8, EBCDIC, blank-filled: names the link in the
inline constexpr std::size_t kLinkNameWidth = 8;  // physical-link verbs
inline constexpr std::size_t kKind = 75;     // 1: how the line is brought up
inline constexpr std::size_t kState = 76;    // 1
inline constexpr std::size_t kFixedSize = 77;  // the node writes at least these bytes

// kKind
inline constexpr unsigned char kKindLeased = 0;   // a permanent line: connecting takes it up
inline constexpr unsigned char kKindAnswer = 1;   // a switched line the network calls in on
inline constexpr unsigned char kKindCallOut = 2;  // a switched line this node calls out on:
                                                  // connect it with the dial flag set
// kState
inline constexpr unsigned char kStateDisconnected = 0;  // taken down on purpose
inline constexpr unsigned char kStateConnected = 1;
inline constexpr unsigned char kStateAdapterFailed = 2;  // down since its adapter failed
inline constexpr unsigned char kStateConnectFailed = 3;  // the last connect did not complete
}  // namespace tavrin::display::x25_link_entry
