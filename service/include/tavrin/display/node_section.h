// DISPLAY section 0: the local node's own names, read directly at the section pointer (no section
// header, no entries). Names are EBCDIC, blank-filled with 0x40; a node without a network ID has
// eight blanks there. The fully qualified node name is the network ID, the EBCDIC period 0x4B and
// the node name.
#pragma once

#include <cstddef>

namespace tavrin::display::node_section {
inline constexpr std::size_t kNetworkId = 2;  // 8, EBCDIC
inline constexpr std::size_t kNetworkIdWidth = 8;
inline constexpr std::size_t kNodeName = 10;  // 8, EBCDIC
inline constexpr std::size_t kNodeNameWidth = 8;
inline constexpr std::size_t kSize = 18;      // the node writes at least these bytes
}  // namespace tavrin::display::node_section
