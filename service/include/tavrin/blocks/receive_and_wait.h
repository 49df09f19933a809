// RECEIVE_AND_WAIT (opcode 0x0B00): waits for data or a status from the partner. In send state
// it first flushes what is buffered and hands the permission to send to the partner.
#pragma once

#include <cstddef>

namespace tavrin::receive_and_wait {
inline constexpr std::size_t kSize = 41;
inline constexpr std::size_t kTpId = 10;            // 8
inline constexpr std::size_t kConvId = 18;          // 4
inline constexpr std::size_t kWhatReceived = 22;    // 2, returned, most significant first
inline constexpr std::size_t kStatusWithData = 24;  // 1: 1 a status after the data comes with it
inline constexpr std::size_t kFill = 25;            // 1: basic only; 0 by buffer, 1 by record
inline constexpr std::size_t kRtsReceived = 26;     // 1, returned
inline constexpr std::size_t kMaxLength = 28;       // 2, host order
inline constexpr std::size_t kDataLength = 30;      // 2, returned, host order
inline constexpr std::size_t kDataPointer = 32;     // 4, far pointer

inline constexpr unsigned char kFillBuffer = 0;
inline constexpr unsigned char kFillLl = 1;
}  // namespace tavrin::receive_and_wait
