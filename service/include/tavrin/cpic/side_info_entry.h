// The 124-byte side-information entry of XCMSSI and XCMESI. Character fields are blank-padded;
// the two integers are 4 bytes in the byte order of the call form that carries the entry.
#pragma once

#include <cstddef>

namespace tavrin::side_info {
inline constexpr std::size_t kSize = 124;
inline constexpr std::size_t kSymDestName = 0;     // 8
inline constexpr std::size_t kSymDestNameWidth = 8;
inline constexpr std::size_t kPartnerLuName = 8;   // 17, network-qualified, ASCII
inline constexpr std::size_t kPartnerLuNameWidth = 17;
inline constexpr std::size_t kReserved = 25;       // 3
inline constexpr std::size_t kTpNameType = 28;     // 4
inline constexpr std::size_t kTpName = 32;         // 64, ASCII
inline constexpr std::size_t kTpNameWidth = 64;
inline constexpr std::size_t kModeName = 96;       // 8, ASCII
inline constexpr std::size_t kModeNameWidth = 8;
inline constexpr std::size_t kSecurityType = 104;  // 4
inline constexpr std::size_t kUserId = 108;        // 8
inline constexpr std::size_t kUserIdWidth = 8;
inline constexpr std::size_t kPassword = 116;      // 8
inline constexpr std::size_t kPasswordWidth = 8;
inline constexpr std::size_t kKeyWidth = 8;
}  // namespace tavrin::side_info
