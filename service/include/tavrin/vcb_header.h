// The header every verb control block starts with, whatever its entry or opcode.
#pragma once

#include <cstddef>

namespace tavrin::vcb {

inline constexpr std::size_t kOpcode = 0;       // 2 bytes, most significant first
inline constexpr std::size_t kOpext = 2;        // 1 byte: 0 basic form, 1 mapped form
inline constexpr std::size_t kReserved = 3;     // 1 byte
inline constexpr std::size_t kPrimaryRc = 4;    // 2 bytes, most significant first
inline constexpr std::size_t kSecondaryRc = 6;  // 4 bytes, most significant first
inline constexpr std::size_t kHeaderSize = 10;

inline constexpr unsigned char kOpextBasic = 0;
inline constexpr unsigned char kOpextMapped = 1;

}  // namespace tavrin::vcb
