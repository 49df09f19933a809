// An entry of DISPLAY section 8: one per X.25 physical link of the node, after the section's own
// header (x25_section_header.h). The entry length is a 4-byte field, of which some readers take the
// low 2 bytes (see section_header.h). Host order. The link name, kind byte and state byte are what
// the physical-link verbs (blocks/physical_link.h) and the programs that recover links rely on.
#pragma once

#include <cstddef>

namespace tavrin::display::x25_link_entry {
inline constexpr std::size_t kLength = 0;    // 4: offset to the next entry
inline constexpr std::size_t kLengthWidth = 4;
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
