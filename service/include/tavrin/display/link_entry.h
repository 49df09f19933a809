// DISPLAY section 5: one entry per logical link to an adjacent node. The 12-byte link name field
// is the link's 8-byte name (EBCDIC, blank-filled) and the 4 bytes after it, which the node fills
// with 0x40; readers compare, copy and show it as a whole, and DEACTIVATE_LOGICAL_LINK takes it
// unchanged. A session entry (session_entry.h) names its link with the same 12 bytes.
#pragma once

#include <cstddef>

namespace tavrin::display::link_entry {
inline constexpr std::size_t kLength = 0;                // 4: offset to the next link entry
inline constexpr std::size_t kLinkName = 4;              // 12, EBCDIC
inline constexpr std::size_t kLinkNameWidth = 12;
inline constexpr std::size_t kAdjacentNodeName = 68;     // 17, EBCDIC: network ID, 0x4B, node name,
inline constexpr std::size_t kAdjacentNodeNameWidth = 17;  // blank-filled
inline constexpr std::size_t kState = 85;                // 1, values below (this node's own)
inline constexpr std::size_t kFixedSize = 86;            // the node writes at least these bytes

// kState
inline constexpr unsigned char kStateInactive = 0;  // configured, not connected now
inline constexpr unsigned char kStateActive = 1;
}  // namespace tavrin::display::link_entry
