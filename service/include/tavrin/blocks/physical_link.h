// The physical-link verbs (entry ACSMGT): connect (opcode 0x4600) and disconnect (opcode 0x4700)
// an X.25 physical link, named by the 8-byte link name of its DISPLAY X.25 link entry
// (display/x25_link_entry.h), copied unchanged. Both carry the management key at the offset every
// management verb has it; zero when the caller has none.
#pragma once

#include <cstddef>

namespace tavrin::disconnect_physical_link {  // opcode 0x4700
inline constexpr std::size_t kSize = 34;
inline constexpr std::size_t kKey = 10;       // 8; zero: none
inline constexpr std::size_t kKeyWidth = 8;
inline constexpr std::size_t kLinkName = 26;  // 8, EBCDIC, as the X.25 link entry has it
inline constexpr std::size_t kLinkNameWidth = 8;
}  // namespace tavrin::disconnect_physical_link

namespace tavrin::connect_physical_link {  // opcode 0x4600
inline constexpr std::size_t kSize = 35;
inline constexpr std::size_t kKey = 10;       // 8; zero: none
inline constexpr std::size_t kKeyWidth = 8;
inline constexpr std::size_t kLinkName = 26;  // 8, EBCDIC, as the X.25 link entry has it
inline constexpr std::size_t kLinkNameWidth = 8;
inline constexpr std::size_t kDial = 34;      // 1

inline constexpr unsigned char kDialNo = 0;   // take the line up and wait for the network
inline constexpr unsigned char kDialYes = 1;  // place the call: for a kKindCallOut link
}  // namespace tavrin::connect_physical_link
