// SEND_DATA (opcode 0x0F00): sends data, and with some send types a status after it.
#pragma once

#include <cstddef>

namespace tavrin::send_data {
inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kTpId = 10;         // 8
inline constexpr std::size_t kConvId = 18;       // 4
inline constexpr std::size_t kRtsReceived = 22;  // 1, returned: the partner asked to send
inline constexpr std::size_t kDataLength = 24;   // 2, host order
inline constexpr std::size_t kDataPointer = 26;  // 4, far pointer
inline constexpr std::size_t kSendType = 30;     // 1

inline constexpr unsigned char kBufferData = 0;           // only placed in the send buffer
inline constexpr unsigned char kSendAndFlush = 1;         // sent now
inline constexpr unsigned char kSendAndConfirm = 2;       // sent, then confirm (waits for CONFIRMED)
inline constexpr unsigned char kSendAndPrepToReceive = 3; // sent, then the partner sends (sync level)
inline constexpr unsigned char kSendAndPrepToReceiveFlush = 4;  // the same, no confirmation
inline constexpr unsigned char kSendAndDeallocFlush = 5;  // sent, then the conversation ends
inline constexpr unsigned char kSendAndDeallocSync = 6;   // sent, deallocated at the sync level
inline constexpr unsigned char kSendAndDeallocAbend = 7;  // sent, then ended abnormally
}  // namespace tavrin::send_data
