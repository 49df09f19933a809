// DEACTIVATE_LOGICAL_LINK (opcode 0x2C00, entry APPC): takes a logical link to an adjacent node
// down, and with it the sessions it carries. Carries the management key. The link is named by the
// 12-byte link name field of its DISPLAY link entry (display/link_entry.h), copied whole.
#pragma once

#include <cstddef>

namespace tavrin::deactivate_logical_link {
inline constexpr std::size_t kSize = 55;
inline constexpr std::size_t kKey = 10;       // 8: management key; zero: none
inline constexpr std::size_t kKeyWidth = 8;
inline constexpr std::size_t kLinkName = 18;  // 12: the link name field, EBCDIC
inline constexpr std::size_t kLinkNameWidth = 12;
inline constexpr std::size_t kType = 30;      // 1

inline constexpr unsigned char kHard = 0;  // at once: sessions on the link fail
inline constexpr unsigned char kSoft = 1;  // after the sessions on the link have ended
}  // namespace tavrin::deactivate_logical_link
