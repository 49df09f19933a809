// CONVERT (entry ACSSVC, opcode 0x1A00): code conversion between ASCII and EBCDIC code page 037.
#pragma once

#include <cstddef>

namespace tavrin::convert {
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kDirection = 10;     // 1
inline constexpr std::size_t kCharacterSet = 11;  // 1
inline constexpr std::size_t kLength = 12;        // 2, host order
inline constexpr std::size_t kSource = 14;        // 4, far pointer
inline constexpr std::size_t kTarget = 18;        // 4, far pointer (may equal source)

inline constexpr unsigned char kAsciiToEbcdic = 0;
inline constexpr unsigned char kEbcdicToAscii = 1;
inline constexpr unsigned char kSetFull = 0;         // every character (TP names)
inline constexpr unsigned char kSetNetworkName = 1;  // A-Z 0-9 $ # @ and blank; no period
}  // namespace tavrin::convert
