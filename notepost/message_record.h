// The message record: the one logical record a NOTEPOST sender sends to a NOTEPOST receiver over
// a basic conversation. Both ends are this program, so this layout is the whole agreement.
//
//   offset 0       2 bytes  LL, the record length, most significant byte first; it counts these
//                           two bytes, the text and the terminating zero byte
//   offset 2       LL - 3   the message words in command-line order, one blank between them, in
//                           the local code (not converted to EBCDIC)
//   offset LL - 1  1 byte   0x00
//
// A record with no words is the LL field alone, LL = 2, with no zero byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace notepost::record {
inline constexpr std::size_t kLl = 0;        // 2, most significant first
inline constexpr std::size_t kLlWidth = 2;
inline constexpr std::size_t kText = 2;      // the message text
inline constexpr std::size_t kMaxSize = 1024;  // largest LL, and the shared data buffer's size

inline constexpr std::uint8_t kWordSeparator = 0x20;
inline constexpr std::uint8_t kTerminator = 0x00;
}  // namespace notepost::record
